#pragma once
// The notification-area icon: double click brings the main window back, the right button shows "系统菜单".
// QSystemTrayIcon adds the icon again by itself when the desktop shell restarts.

#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tallowin {

class TrayIcon final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    // `window` gives the icon and the tip; `systemMenu` is shown on the right button.
    TrayIcon(QWidget& window, QMenu& systemMenu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a notification area at all.
    static bool Available();
    void Show();
    QString ToolTip() const;
    // A running collection's short progress as the tip; an empty text gives the window's title back.
    void SetRunTip(const QString& text);

signals:
    void restoreRequested();

private:
    QSystemTrayIcon* icon_;
    QString idleTip_;
};

}  // namespace tallowin
