/*
 * Builds the non-modal report shown after a run from a RunReport: a title and heading chosen by
 * how the run ended, the counts, notes on GBK substitutions and missing fields, a table of failed
 * pictures, and three link buttons. A click on the failure or incomplete count is caught by this
 * dialog's eventFilter and opens a FailedItemsWindow over a copy of the outcomes. The retry button
 * disables itself and emits retryPicturesClicked with the package's CSV path; the owner later
 * hands the result to ShowPictureRetry, which enables it again and refills the table. Folders and
 * help pages open through the given opener on a BackgroundWork thread, and only a failure comes
 * back, through `say`.
 */
#include "app/completion_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/background_work.h"
#include "app/failed_items_window.h"
#include "app/qt_text.h"
#include "run/picture_retry.h"
#include "run/run_host.h"
#include "settings/endpoints.h"

namespace tallowin {
namespace {

// An outcome belongs in the failed-items list when it was not written, or when it was written but
// marked incomplete; OpenFailedItems uses this to decide whether there is anything to show.
bool Listed(const ItemOutcome& item) {
    return !item.Written() || item.reason == ItemReason::Incomplete;
}

// Only labels passed here get the hand cursor, the underline and this dialog's event filter, so a
// count with nothing behind it never opens an empty list.
void MakeClickable(QLabel* label, QObject* filter) {
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(QStringLiteral("点击查看失败的宝贝及原因"));
    QFont underlined = label->font();
    underlined.setUnderline(true);
    label->setFont(underlined);
    label->installEventFilter(filter);
}

}  // namespace

CompletionWindow::CompletionWindow(const RunReport& report, const Endpoints& endpoints, Opener opener, Say say,
                                   QWidget* parent)
    : QDialog(parent), opener_(std::move(opener)), say_(std::move(say)), opening_(new BackgroundWork(this)) {
    setObjectName(QStringLiteral("completionWindow"));
    // A stopped run wins over a recovered one for both the title and the heading, so a stopped
    // report that is also recovered still reads as stopped.
    const bool stopped = report.end == RunEnd::StoppedWithPackage;
    setWindowTitle(stopped            ? QStringLiteral("复制已停止！")
                   : report.recovered ? QStringLiteral("数据包已恢复！")
                                      : QStringLiteral("复制完成！"));
    setModal(false);

    heading_ = new QLabel(stopped            ? QStringLiteral("复制已经停止：\n")
                          : report.recovered ? QStringLiteral("已用恢复的宝贝生成数据包：\n")
                                             : QStringLiteral("复制已经完成：\n"),
                          this);
    heading_->setObjectName(QStringLiteral("headingLabel"));
    totalLabel_ = new QLabel(QStringLiteral("下载总数： %1").arg(report.itemTotal), this);
    // Incomplete items are taken out of recordCount for the success figure: 10 records with 2
    // incomplete show 成功下载 8 and 信息不完整 2.
    const auto incomplete = std::count_if(report.outcomes.begin(), report.outcomes.end(), [](const ItemOutcome& item) {
        return item.reason == ItemReason::Incomplete;
    });
    successLabel_ = new QLabel(QStringLiteral("成功下载： %1").arg(report.recordCount - incomplete), this);
    incompleteLabel_ = new QLabel(QStringLiteral("信息不完整： %1").arg(incomplete), this);
    incompleteLabel_->setObjectName(QStringLiteral("incompleteLabel"));
    incompleteLabel_->setVisible(incomplete != 0);
    // A recovered run's other rows were never finished: put back into the list, not failed.
    failureLabel_ = new QLabel((!report.recovered         ? QStringLiteral("下载失败： %1")
                                : report.rowsPutBack != 0 ? QStringLiteral("没有采集完，已放回列表： %1")
                                                          : QStringLiteral("没有采集完： %1"))
                                   .arg(report.failedCount),
                               this);
    whyFailedButton_ = new QPushButton(QStringLiteral("点击查看为什么会失败！"), this);
    openFolderButton_ = new QPushButton(QStringLiteral("打开生成数据包的文件夹"), this);
    uploadHelpButton_ = new QPushButton(QStringLiteral("查看上传教程及解决上传中的问题"), this);
    // The help page on failures is offered only for a normal run; a recovered run's unfinished
    // rows are not treated as failures.
    whyFailedButton_->setVisible(report.failedCount != 0 && !report.recovered);
    // Kept as a copy because the failed-items window can be opened long after the constructor's
    // report reference is gone.
    outcomes_ = report.outcomes;
    // The counts keep their text; a click on one lists the failed and incomplete items.
    if (std::any_of(outcomes_.begin(), outcomes_.end(), [](const ItemOutcome& item) { return !item.Written(); }))
        MakeClickable(failureLabel_, this);
    // Either label opens the same list, which holds both the unwritten and the incomplete items.
    if (incomplete != 0)
        MakeClickable(incompleteLabel_, this);

    // The why-failed button sits in row 4 beside the failure count; the heading spans both
    // columns.
    auto* totals = new QGridLayout;
    totals->addWidget(heading_, 0, 0, 1, 2);
    totals->addWidget(totalLabel_, 1, 0);
    totals->addWidget(successLabel_, 2, 0);
    totals->addWidget(incompleteLabel_, 3, 0);
    totals->addWidget(failureLabel_, 4, 0);
    totals->addWidget(whyFailedButton_, 4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(totals);
    layout->addWidget(openFolderButton_);
    layout->addWidget(uploadHelpButton_);

    // Only the log said so before: a seller checks these titles before uploading.
    gbkLabel_ = new QLabel(QStringLiteral("GBK不能表示的字符已改成“?”：%1 个标题，%2 个其他值")
                               .arg(report.nonGbkTitles)
                               .arg(report.nonGbkValues),
                           this);
    gbkLabel_->setObjectName(QStringLiteral("gbkLabel"));
    gbkLabel_->setWordWrap(true);
    // Shown only when at least one title or other value had a character replaced.
    gbkLabel_->setVisible(report.nonGbkTitles + report.nonGbkValues != 0);
    layout->addWidget(gbkLabel_);

    QStringList layoutLines;
    for (const std::string& line : report.layoutLines)
        layoutLines << QString::fromStdString(line);
    // One line per report entry; with no lines the label stays hidden.
    layoutLabel_ = new QLabel(layoutLines.join(QStringLiteral("\n")), this);
    layoutLabel_->setObjectName(QStringLiteral("layoutLabel"));
    layoutLabel_->setWordWrap(true);
    layoutLabel_->setVisible(!layoutLines.isEmpty());
    layout->addWidget(layoutLabel_);

    picturesLabel_ = new QLabel(this);
    picturesLabel_->setObjectName(QStringLiteral("picturesLabel"));
    picturesTable_ = new QTableWidget(this);
    picturesTable_->setObjectName(QStringLiteral("failedPicturesTable"));
    const QStringList headers = {QStringLiteral("宝贝ID"), QStringLiteral("图片"), QStringLiteral("地址"),
                                 QStringLiteral("原因")};
    picturesTable_->setColumnCount(static_cast<int>(headers.size()));
    picturesTable_->setHorizontalHeaderLabels(headers);
    picturesTable_->verticalHeader()->setVisible(false);
    picturesTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    picturesTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    retryPicturesButton_ = new QPushButton(QStringLiteral("重新下载失败的图片"), this);
    retryPicturesButton_->setObjectName(QStringLiteral("retryPicturesButton"));
    layout->addWidget(picturesLabel_);
    layout->addWidget(picturesTable_, 1);
    layout->addWidget(retryPicturesButton_);
    // Sets the table's rows and the visibility of the label, the table and the retry button;
    // ShowPictureRetry calls it again with what still failed.
    ShowFailedPictures(report.failedPictures);
    // Captured by value now, since `report` is a reference that the click handler must not depend
    // on.
    const QString csvPath = Q(report.csvPath);
    connect(retryPicturesButton_, &QPushButton::clicked, this, [this, csvPath] {
        // Disabling before emitting stops a second retry from starting while one is under way;
        // ShowPictureRetry restores the text and the enabled state.
        retryPicturesButton_->setEnabled(false);
        retryPicturesButton_->setText(QStringLiteral("正在重新下载失败的图片……"));
        emit retryPicturesClicked(csvPath);
    });

    // The designed 390 x 182, or more when the rows shown need it: nothing may be cut off.
    if (!report.failedPictures.empty()) {
        // With the pictures table the dialog stays resizable at no less than 640 x 420; with only
        // the counts it is fixed at no less than 390 x 182; with notes it only gets a minimum
        // width of 520 for the wrapped text.
        resize(sizeHint().expandedTo(QSize(640, 420)));
    } else if (layoutLines.isEmpty() && gbkLabel_->isHidden()) {
        setFixedSize(sizeHint().expandedTo(QSize(390, 182)));
    } else {
        setMinimumWidth(520);
    }

    // Copies, because `report` and `endpoints` are references the button handlers cannot rely on
    // later.
    const std::string folder = report.outputFolder;
    const std::string failureHelp = endpoints.FailureHelpUrl;
    const std::string uploadHelp = endpoints.HelpPageUrl;
    // Open does nothing for an empty target, so an empty help address leaves its button inert.
    connect(openFolderButton_, &QPushButton::clicked, this,
            [this, folder] { Open(folder, QStringLiteral("数据包所在的文件夹")); });
    connect(whyFailedButton_, &QPushButton::clicked, this,
            [this, failureHelp] { Open(failureHelp, QStringLiteral("失败原因的说明页")); });
    connect(uploadHelpButton_, &QPushButton::clicked, this,
            [this, uploadHelp] { Open(uploadHelp, QStringLiteral("上传教程")); });
}

void CompletionWindow::ShowFailedPictures(const std::vector<FailedPicture>& pictures) {
    // Clearing first lets a retry's result replace the whole list instead of appending to it.
    picturesTable_->setRowCount(0);
    int retryable = 0;
    for (const FailedPicture& picture : pictures) {
        const int row = picturesTable_->rowCount();
        picturesTable_->insertRow(row);
        // The item number cell carries the item's title as its tooltip.
        auto* item = new QTableWidgetItem(Q(picture.itemNumber));
        item->setToolTip(Q(picture.title));
        picturesTable_->setItem(row, 0, item);
        picturesTable_->setItem(row, 1, new QTableWidgetItem(Q(std::string(PictureKindText(picture.kind)))));
        picturesTable_->setItem(row, 2, new QTableWidgetItem(Q(picture.address)));
        // A picture past the size limit has no place in its record to come back to.
        picturesTable_->setItem(
            row, 3,
            new QTableWidgetItem(Q(picture.reason) +
                                 (picture.Retryable() ? QString() : QStringLiteral("（不能重新下载）"))));
        // The button shows only if at least one row can be fetched again: three failed pictures of
        // which none is retryable show a count of 3 but no button.
        retryable += picture.Retryable() ? 1 : 0;
    }
    picturesTable_->resizeColumnsToContents();
    // The address column takes the spare width; the other columns fit their contents.
    picturesTable_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    picturesLabel_->setText(QStringLiteral("图片下载失败： %1").arg(pictures.size()));
    picturesLabel_->setVisible(!pictures.empty());
    picturesTable_->setVisible(!pictures.empty());
    retryPicturesButton_->setVisible(retryable != 0);
}

void CompletionWindow::ShowPictureRetry(const PictureRetryResult& result) {
    retryPicturesButton_->setText(QStringLiteral("重新下载失败的图片"));
    retryPicturesButton_->setEnabled(true);
    // A retry that did not finish leaves the table as it was; the button is usable again and the
    // error goes to `say` when one is set.
    if (!result.done) {
        if (say_)
            say_(QStringLiteral("重新下载失败的图片没有完成：%1").arg(Q(result.error)));
        return;
    }
    ShowFailedPictures(result.stillFailed);
    // ShowFailedPictures hid the label for an empty list; it is shown again here with the all-done
    // text.
    if (result.stillFailed.empty()) {
        picturesLabel_->setText(QStringLiteral("失败的图片已全部重新下载"));
        picturesLabel_->setVisible(true);
    }
}

FailedItemsWindow* CompletionWindow::OpenFailedItems() {
    if (std::none_of(outcomes_.begin(), outcomes_.end(), Listed))
        return nullptr;
    auto* window = new FailedItemsWindow(outcomes_, this);
    // Deleted when closed; as a child of this dialog it also goes when the dialog goes.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

bool CompletionWindow::eventFilter(QObject* watched, QEvent* event) {
    // The release is consumed so the label does nothing else with it; every other event goes on to
    // QDialog.
    if ((watched == failureLabel_ || watched == incompleteLabel_) && event->type() == QEvent::MouseButtonRelease) {
        OpenFailedItems();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CompletionWindow::Open(const std::string& target, const QString& what) {
    if (target.empty() || !opener_)
        return;
    // The system's opener may take half a second to say it found no program: it runs on a thread, and only a
    // failure comes back, as a message.
    opening_->Start([this, opener = opener_, target, what](const std::atomic<bool>&) -> std::function<void()> {
        std::string error;
        // Success returns an empty end, so nothing is shown.
        if (opener(target, &error))
            return {};
        // With no reason given by the opener, the message falls back to saying there is no default
        // program for the target.
        return [this, target, what, error] {
            if (!say_)
                return;
            say_(QStringLiteral("无法打开%1 %2：%3")
                     .arg(what, QString::fromStdString(target),
                          error.empty() ? QStringLiteral("没有可以打开它的默认程序") : QString::fromStdString(error)));
        };
    });
}

}  // namespace tallowin
