#pragma once
// What the window keeps between starts: its size and position, the entry mode and the folders the file dialogs
// last chose. Kept in the options folder as window.ini (UTF-8: it holds paths), written whole like every setting.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <string>

#include "listing/entry_mode.h"

namespace tallowin {

struct AppContext;
class MainWindow;

// run directory + "/options/window.ini"
std::string WindowStatePath(const std::string& runDirectory);

struct WindowState {
    QByteArray geometry;  // QWidget::saveGeometry; empty: the designed size
    EntryMode mode = EntryMode::Single;
    std::string packageFolder;
    std::string listFolder;
};

// A missing or unreadable file reads as the defaults.
WindowState ReadWindowState(const std::string& path);
// False with a one-line reason when the file could not be written.
bool WriteWindowState(const std::string& path, const WindowState& state, std::string* error = nullptr);

// Restores the state into the window and keeps the file up to date: at once when the mode or a folder changes,
// shortly after the window was moved or resized, and when it is hidden or the keeper goes.
class WindowStateKeeper final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowStateKeeper)

public:
    WindowStateKeeper(MainWindow& window, AppContext& context, QObject* parent = nullptr);
    ~WindowStateKeeper() override;

    // Reads the file into the window and the context; from then on changes are saved.
    void Restore();
    // Writes the file now; nothing before Restore (a window that never showed has nothing worth keeping).
    void Save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow& window_;
    AppContext& context_;
    QTimer* moved_;
    bool restored_ = false;
    bool failureLogged_ = false;
};

}  // namespace tallowin
