#pragma once
// Every message box and file dialog of the window goes through this interface, so tests can answer them.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>

namespace tallowin {

// The title of message boxes that name none.
inline const QString kDefaultMessageTitle = QStringLiteral("Tallowin");

enum class MessageIcon { None, Information, Warning, Critical };
enum class Answer { Yes, No, Cancel };

// Where a file dialog opens: `lastFolder` when it still exists, else the desktop, else the home folder.
QString StartFolder(const std::string& lastFolder);
// The folder of a file a dialog returned, to open the next dialog of its kind in.
std::string FolderOf(const QString& file);

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An empty title shows kDefaultMessageTitle. `details`, when given, sits behind the box's details button.
    virtual void Message(const QString& title, const QString& text, MessageIcon icon = MessageIcon::Information,
                         const QString& details = {}) = 0;
    // `filter` as "宝贝列表文件(*.txt)"; `defaultSuffix` without the dot; the dialog opens in `startFolder`. ""
    // when cancelled.
    virtual QString SaveFile(const QString& filter, const QString& defaultSuffix, const QString& startFolder) = 0;
    // An existing file, or "" when cancelled.
    virtual QString OpenFile(const QString& filter, const QString& startFolder) = 0;
    // Yes/No, and Cancel too when `withCancel`.
    virtual Answer Question(const QString& title, const QString& text, bool withCancel) = 0;
};

// Standard Qt message boxes and file dialogs, modal to the parent window when one is set.
class QtDialogs final : public Dialogs {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Message(const QString& title, const QString& text, MessageIcon icon, const QString& details) override;
    QString SaveFile(const QString& filter, const QString& defaultSuffix, const QString& startFolder) override;
    QString OpenFile(const QString& filter, const QString& startFolder) override;
    Answer Question(const QString& title, const QString& text, bool withCancel) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace tallowin
