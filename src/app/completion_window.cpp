#include "app/completion_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "app/failed_items_window.h"
#include "run/run_host.h"
#include "settings/endpoints.h"

namespace tallowin {

CompletionWindow::CompletionWindow(const RunReport& report, const Endpoints& endpoints, Opener opener, Say say,
                                   QWidget* parent)
    : QDialog(parent), opener_(std::move(opener)), say_(std::move(say)) {
    setObjectName(QStringLiteral("completionWindow"));
    const bool stopped = report.end == RunEnd::StoppedWithPackage;
    setWindowTitle(stopped ? QStringLiteral("复制已停止！") : QStringLiteral("复制完成！"));
    setModal(false);

    heading_ = new QLabel(stopped ? QStringLiteral("复制已经停止：\n") : QStringLiteral("复制已经完成：\n"), this);
    heading_->setObjectName(QStringLiteral("headingLabel"));
    totalLabel_ = new QLabel(QStringLiteral("下载总数： %1").arg(report.itemTotal), this);
    successLabel_ = new QLabel(QStringLiteral("成功下载： %1").arg(report.recordCount), this);
    failureLabel_ = new QLabel(QStringLiteral("下载失败： %1").arg(report.failedCount), this);
    whyFailedButton_ = new QPushButton(QStringLiteral("点击查看为什么会失败！"), this);
    openFolderButton_ = new QPushButton(QStringLiteral("打开生成数据包的文件夹"), this);
    uploadHelpButton_ = new QPushButton(QStringLiteral("查看上传教程及解决上传中的问题"), this);
    whyFailedButton_->setVisible(report.failedCount != 0);
    outcomes_ = report.outcomes;
    if (std::any_of(outcomes_.begin(), outcomes_.end(), [](const ItemOutcome& item) { return !item.Written(); })) {
        // The count keeps its text; a click on it lists the failed items.
        failureLabel_->setCursor(Qt::PointingHandCursor);
        failureLabel_->setToolTip(QStringLiteral("点击查看失败的宝贝及原因"));
        QFont underlined = failureLabel_->font();
        underlined.setUnderline(true);
        failureLabel_->setFont(underlined);
        failureLabel_->installEventFilter(this);
    }

    auto* totals = new QGridLayout;
    totals->addWidget(heading_, 0, 0, 1, 2);
    totals->addWidget(totalLabel_, 1, 0);
    totals->addWidget(successLabel_, 2, 0);
    totals->addWidget(failureLabel_, 3, 0);
    totals->addWidget(whyFailedButton_, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(totals);
    layout->addWidget(openFolderButton_);
    layout->addWidget(uploadHelpButton_);

    QStringList layoutLines;
    for (const std::string& line : report.layoutLines)
        layoutLines << QString::fromStdString(line);
    layoutLabel_ = new QLabel(layoutLines.join(QStringLiteral("\n")), this);
    layoutLabel_->setObjectName(QStringLiteral("layoutLabel"));
    layoutLabel_->setWordWrap(true);
    layoutLabel_->setVisible(!layoutLines.isEmpty());
    layout->addWidget(layoutLabel_);
    // The designed 390 x 182, or more when the rows shown need it: nothing may be cut off.
    if (layoutLines.isEmpty()) {
        setFixedSize(sizeHint().expandedTo(QSize(390, 182)));
    } else {
        setMinimumWidth(520);
    }

    const std::string folder = report.outputFolder;
    const std::string failureHelp = endpoints.FailureHelpUrl;
    const std::string uploadHelp = endpoints.HelpPageUrl;
    connect(openFolderButton_, &QPushButton::clicked, this,
            [this, folder] { Open(folder, QStringLiteral("数据包所在的文件夹")); });
    connect(whyFailedButton_, &QPushButton::clicked, this,
            [this, failureHelp] { Open(failureHelp, QStringLiteral("失败原因的说明页")); });
    connect(uploadHelpButton_, &QPushButton::clicked, this,
            [this, uploadHelp] { Open(uploadHelp, QStringLiteral("上传教程")); });
}

FailedItemsWindow* CompletionWindow::OpenFailedItems() {
    if (std::none_of(outcomes_.begin(), outcomes_.end(), [](const ItemOutcome& item) { return !item.Written(); }))
        return nullptr;
    auto* window = new FailedItemsWindow(outcomes_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

bool CompletionWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == failureLabel_ && event->type() == QEvent::MouseButtonRelease) {
        OpenFailedItems();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CompletionWindow::Open(const std::string& target, const QString& what) {
    if (target.empty() || !opener_)
        return;
    std::string error;
    if (opener_(target, &error) || !say_)
        return;
    say_(QStringLiteral("无法打开%1 %2：%3")
             .arg(what, QString::fromStdString(target),
                  error.empty() ? QStringLiteral("没有可以打开它的默认程序") : QString::fromStdString(error)));
}

}  // namespace tallowin
