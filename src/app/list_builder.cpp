#include "app/list_builder.h"

#include <QGridLayout>
#include <QPushButton>
#include <algorithm>
#include <set>

#include "app/address_box.h"
#include "app/app_context.h"
#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/page_range_window.h"
#include "library/copied_library.h"
#include "listing/address_analysis.h"
#include "run/library_run.h"
#include "web/text.h"

namespace tallowin {

// Runs on the command's thread; everything it reports is queued to the window's thread. The row count it
// answers counts the rows still on their way, so the command's log lines name the list as it will be.
class ListBuilder::Host final : public ListingHost {
public:
    explicit Host(ListBuilder& owner) : owner_(owner) {}

    void AppendLog(const std::string& line) override {
        Post([this, line] { owner_.window_.AppendLog(line); });
    }

    void AddRow(const ItemRow& row) override {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        Post([this, row] {
            {
                std::lock_guard lock(mutex_);
                --pending_;
                ++listed_;
            }
            owner_.window_.itemList()->AppendRow(row);
        });
    }

    int RowCount() const override {
        std::lock_guard lock(mutex_);
        return listed_ + pending_;
    }

    bool Listed(const std::string& itemNumber) const override {
        std::lock_guard lock(mutex_);
        return numbers_.count(itemNumber) != 0;
    }

    // The item numbers of the list as a command begins (on the window's thread).
    void SetListedNumbers(std::set<std::string> numbers) {
        std::lock_guard lock(mutex_);
        numbers_ = std::move(numbers);
    }

    void AskPageRange(int lastPage, std::shared_ptr<PageRangeReply> reply) override {
        Post([this, lastPage, reply] { owner_.ShowPageRange(lastPage, reply); });
    }

    // The list changed on the window's thread (rows appended, deleted or cleared).
    void ListChanged(int count) {
        std::lock_guard lock(mutex_);
        listed_ = count;
    }

private:
    template <typename Call>
    void Post(Call call) {
        QMetaObject::invokeMethod(&owner_, std::move(call), Qt::QueuedConnection);
    }

    ListBuilder& owner_;
    mutable std::mutex mutex_;
    int listed_ = 0;
    int pending_ = 0;
    std::set<std::string> numbers_;
};

ListBuilder::ListBuilder(MainWindow& window, AppContext& context, QObject* parent)
    : QObject(parent), window_(window), context_(context), host_(std::make_unique<Host>(*this)) {
    PlaceStopButton();
    host_->ListChanged(window_.itemList()->RowCount());
    connect(window_.itemList(), &ItemListView::rowCountChanged, this, [this](int count) { host_->ListChanged(count); });
    connect(&window_, &MainWindow::addToListClicked, this, &ListBuilder::AddToList);
    connect(stopButton_, &QPushButton::clicked, this, &ListBuilder::Stop);
}

ListBuilder::~ListBuilder() {
    runner_.RequestStop();
    runner_.Join();
}

void ListBuilder::PlaceStopButton() {
    QPushButton* add = window_.addToListButton();
    stopButton_ = new QPushButton(QStringLiteral("停止添加"), add->parentWidget());
    stopButton_->setObjectName(QStringLiteral("stopAddingButton"));
    stopButton_->setAutoDefault(false);
    stopButton_->setEnabled(false);
    // Beside "添加到列表" in the address row.
    const auto grids = add->parentWidget()->findChildren<QGridLayout*>();
    for (QGridLayout* grid : grids) {
        const int index = grid->indexOf(add);
        if (index < 0)
            continue;
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(stopButton_, row, column + columnSpan);
        return;
    }
    stopButton_->hide();
}

void ListBuilder::AddToList() {
    if (running_)
        return;
    const std::string box = window_.addressBox()->Text();
    if (Trim(box).empty())
        return;
    if (context_.entryMode == EntryMode::Single)
        context_.pastedAddresses = AddressesToResolve(box, context_.pastedAddresses);
    AddToListRequest request{box, context_.entryMode, context_.pastedAddresses};
    ListingSettings settings{context_.endpoints, timeoutSeconds_};
    firstNewRow_ = window_.itemList()->RowCount();
    std::set<std::string> numbers;
    for (const ItemRow& row : window_.itemList()->Rows())
        numbers.insert(row.id);
    host_->SetListedNumbers(std::move(numbers));
    const bool started = runner_.Start(std::move(request), std::move(settings), *host_, [this] {
        QMetaObject::invokeMethod(this, &ListBuilder::OnFinished, Qt::QueuedConnection);
    });
    if (!started)
        return;
    // The button, disabled while it works, would hand the focus on to the save-path box with its text selected,
    // where the seller's next paste (the next item address) would replace the package's path.
    if (window_.addToListButton()->hasFocus())
        window_.addressBox()->setFocus(Qt::OtherFocusReason);
    SetControls(true);
}

void ListBuilder::Stop() {
    if (!running_)
        return;
    stopButton_->setEnabled(false);
    runner_.RequestStop();
}

void ListBuilder::ShowPageRange(int lastPage, std::shared_ptr<PageRangeReply> reply) {
    if (rangeWindow_)
        rangeWindow_->Dismiss();
    auto* range = new PageRangeWindow(lastPage, &window_);
    range->setAttribute(Qt::WA_DeleteOnClose);
    connect(range, &PageRangeWindow::rangeChosen, this, [reply](int first, int last) { reply->Answer({first, last}); });
    // A window closed any other way (the command stopped) leaves the question unanswered.
    connect(range, &QDialog::finished, this, [reply] { reply->Withdraw(); });
    rangeWindow_ = range;
    range->open();
}

void ListBuilder::OnFinished() {
    runner_.Join();
    if (rangeWindow_)
        rangeWindow_->Dismiss();
    SetControls(false);
    // Ready for the next paste, which replaces the address just added.
    if (window_.addressBox()->hasFocus())
        window_.addressBox()->selectAll();
    LogNewRows();
    emit finished();
}

void ListBuilder::LogNewRows() {
    // Rows from a shop or a list page: how many of them the library has never seen.
    if (context_.entryMode == EntryMode::Single || !context_.library || !context_.library->Available())
        return;
    const std::vector<long long>& copiedAt = window_.itemList()->CopiedAt();
    const int first = std::min(firstNewRow_, static_cast<int>(copiedAt.size()));
    const int added = static_cast<int>(copiedAt.size()) - first;
    if (added <= 0)
        return;
    const int fresh = static_cast<int>(std::count(copiedAt.begin() + first, copiedAt.end(), 0LL));
    window_.AppendLog(NowText() + NewRowsMessage(fresh, added));
}

void ListBuilder::SetControls(bool running) {
    running_ = running;
    window_.addToListButton()->setEnabled(!running);
    window_.startRunButton()->setEnabled(!running);
    stopButton_->setEnabled(running);
}

}  // namespace tallowin
