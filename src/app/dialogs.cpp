/*
 * Qt-backed message boxes and file dialogs, each run modally with exec over parent_ and with
 * Chinese button texts, plus helpers that pick the folder a file dialog starts in and give the
 * folder of a chosen file.
 */
#include "app/dialogs.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "platform.h"

namespace tallowin {

// Tries the last folder, then the desktop, then the home folder: a last folder deleted since the
// previous start falls through to the desktop.
QString StartFolder(const std::string& lastFolder) {
    for (const std::string& folder : {lastFolder, DesktopDirectory()}) {
        if (!folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir())
            return QString::fromStdString(folder);
    }
    return QDir::homePath();
}

// Turns a chosen file into its containing folder as an absolute path.
std::string FolderOf(const QString& file) {
    return QFileInfo(file).absolutePath().toStdString();
}

void QtDialogs::Message(const QString& title, const QString& text, MessageIcon icon, const QString& details) {
    QMessageBox box(parent_);
    // An empty title falls back to kDefaultMessageTitle.
    box.setWindowTitle(title.isEmpty() ? kDefaultMessageTitle : title);
    box.setText(text);
    if (!details.isEmpty())
        box.setDetailedText(details);
    switch (icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

QString QtDialogs::SaveFile(const QString& filter, const QString& defaultSuffix, const QString& startFolder) {
    QFileDialog dialog(parent_, QString(), startFolder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // A cancelled dialog or one with nothing selected gives an empty string, which means no
    // choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::OpenFile(const QString& filter, const QString& startFolder) {
    QFileDialog dialog(parent_, QString(), startFolder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

Answer QtDialogs::Question(const QString& title, const QString& text, bool withCancel) {
    QMessageBox box(parent_);
    box.setWindowTitle(title.isEmpty() ? kDefaultMessageTitle : title);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    box.setStandardButtons(buttons);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    if (withCancel)
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            // Closing the box without a button, such as with Escape, gives neither Yes nor No;
            // that counts as Cancel when it was offered, otherwise as No.
            return withCancel ? Answer::Cancel : Answer::No;
    }
}

}  // namespace tallowin
