#include "app/item_list_commands.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "app/app_context.h"
#include "app/background_work.h"
#include "app/dialogs.h"
#include "app/item_list_view.h"
#include "app/qt_text.h"
#include "library/copied_library.h"
#include "listing/list_file.h"
#include "listing/workbook.h"
#include "platform.h"
#include "run/library_run.h"
#include "web/text.h"

namespace tallowin {
namespace {
const QString kPromptTitle = QStringLiteral("提示");
}  // namespace

ItemListCommands::ItemListCommands(ItemListView& list, AppContext& context, QObject* parent)
    : QObject(parent), list_(list), context_(context), opening_(new BackgroundWork(this)) {}

void ItemListCommands::CopyTitle() {
    const int row = list_.CurrentRow();
    if (row < 0)
        return;
    QGuiApplication::clipboard()->setText(Q(list_.Rows()[static_cast<std::size_t>(row)].title));
}

void ItemListCommands::CopyAddress() {
    const int row = list_.CurrentRow();
    if (row < 0)
        return;
    QGuiApplication::clipboard()->setText(Q(list_.Rows()[static_cast<std::size_t>(row)].address));
}

void ItemListCommands::OpenInBrowser() {
    const int row = list_.CurrentRow();
    if (row < 0)
        return;
    QString address = Q(list_.Rows()[static_cast<std::size_t>(row)].address).trimmed();
    // Rows of the program's own may lack the scheme; the request layer reads them as http, and so does this.
    if (address.startsWith(QLatin1String("//")))
        address.prepend(QLatin1String("http:"));
    else if (!address.isEmpty() && !address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("http://"));
    // A row may come from an imported file: only web addresses go to the browser, never a local file or program.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        context_.dialogs->Message(kPromptTitle, QStringLiteral("宝贝地址不是网页地址：") + address,
                                  MessageIcon::Warning);
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        context_.dialogs->Message(kPromptTitle, QStringLiteral("无法打开浏览器：没有找到默认的网页浏览器。"),
                                  MessageIcon::Warning);
    }
}

void ItemListCommands::RememberListFolder(const QString& file) {
    context_.listFolder = FolderOf(file);
    if (context_.stateChanged)
        context_.stateChanged();
}

void ItemListCommands::ExportList() {
    if (list_.RowCount() == 0)
        return;
    const QString path =
        context_.dialogs->SaveFile(Q(kListFileFilter), QStringLiteral("txt"), StartFolder(context_.listFolder));
    if (path.isEmpty())
        return;
    RememberListFolder(path);
    std::string error;
    if (!WriteListFile(path.toStdString(), list_.Rows(), &error)) {
        context_.dialogs->Message(kPromptTitle, QStringLiteral("宝贝列表导出失败：") + Q(error), MessageIcon::Warning);
        return;
    }
    context_.dialogs->Message(QString(), Q(kListExportedMessage));
}

void ItemListCommands::ImportList() {
    const QString path = context_.dialogs->OpenFile(Q(kListFileFilter), StartFolder(context_.listFolder));
    if (path.isEmpty())
        return;
    RememberListFolder(path);
    std::vector<ItemRow> rows;
    std::string error;
    int skipped = 0;
    if (!ReadListFile(path.toStdString(), rows, &error, &skipped)) {
        // The list stays as it was: a file that cannot be read must not cost the user the rows already there.
        context_.dialogs->Message(kPromptTitle, QStringLiteral("宝贝列表导入失败：") + Q(error), MessageIcon::Warning);
        return;
    }
    if (skipped > 0 && context_.appendLog)
        context_.appendLog(NowText() + SkippedLinesMessage(skipped));
    if (rows.empty()) {
        // A file without a single row is most likely no list at all: the rows already there stay.
        context_.dialogs->Message(kPromptTitle, QStringLiteral("文件中没有宝贝列表行，列表没有改变：") + path,
                                  MessageIcon::Warning);
        return;
    }
    list_.ReplaceRows(rows);
    context_.dialogs->Message(Q(kListImportedTitle), Q(kListImportedMessage));
}

void ItemListCommands::KeepNewItems() {
    if (!context_.library || !context_.library->Available()) {
        context_.dialogs->Message(kPromptTitle, QStringLiteral("已采集宝贝库无法使用，不知道哪些宝贝是新的"),
                                  MessageIcon::Warning);
        return;
    }
    const int rows = list_.RowCount();
    list_.RefreshCopiedMarks();
    const std::vector<int> copied = list_.CopiedRows();
    list_.DeleteRows(copied);
    if (context_.appendLog) {
        context_.appendLog(NowText() + " 只保留新宝贝：删除了 " + std::to_string(copied.size()) +
                           " 个采集过的宝贝，列表中还有 " + std::to_string(rows - static_cast<int>(copied.size())) +
                           " 个宝贝\r\n");
    }
}

void ItemListCommands::OpenInSpreadsheet() {
    const std::string path = WorkbookPath(context_.runDirectory);
    const std::string writeError = WriteWorkbook(path, list_.Rows());
    if (!writeError.empty()) {
        context_.dialogs->Message(kPromptTitle, Q(writeError), MessageIcon::Warning);
        return;
    }
    // The system's opener may take half a second to say it found no program: the window does not wait for it.
    opening_->Start([this, path](const std::atomic<bool>&) -> std::function<void()> {
        std::string openError;
        if (OpenWithDefaultProgram(path, &openError))
            return {};
        return [this, path, openError] {
            context_.dialogs->Message(
                kPromptTitle,
                QStringLiteral("表格已保存到 %1，但没有找到打开它的默认程序（%2）。").arg(Q(path), Q(openError)),
                MessageIcon::Warning);
        };
    });
}

}  // namespace tallowin
