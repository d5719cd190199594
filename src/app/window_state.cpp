/*
 * Keeps the window's geometry, entry mode and two dialog folders in an INI file in the options
 * folder. ReadWindowState and WriteWindowState convert between that file and a WindowState;
 * WindowStateKeeper ties them to a MainWindow and an AppContext. Restore must run first: it loads
 * the file into the window and the context, sets restored_ and installs context_.stateChanged.
 * Until then Save, the delay timer and the event filter do nothing, so a keeper that never
 * restored never writes the file.
 */
#include "app/window_state.h"

#include <QEvent>
#include <filesystem>

#include "app/app_context.h"
#include "app/main_window.h"
#include "file_write.h"
#include "platform.h"
#include "settings/ini_file.h"
#include "settings/options_file.h"
#include "web/text.h"

namespace tallowin {
namespace {

constexpr std::string_view kWindowSection = "window";
constexpr std::string_view kFoldersSection = "folders";
// Saving waits this long after the last move or resize, so that dragging the window writes the file once.
constexpr int kMovedSaveDelayMs = 1000;

}  // namespace

std::string WindowStatePath(const std::string& runDirectory) {
    return OptionsFolderPath(runDirectory) + "/window.ini";
}

WindowState ReadWindowState(const std::string& path) {
    WindowState state;
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return state;
    const IniDocument file = IniDocument::Parse(bytes);
    // Geometry is stored as base64. A missing key gives an empty string, which decodes to empty
    // geometry, and Restore then keeps the designed size.
    state.geometry = QByteArray::fromBase64(QByteArray::fromStdString(file.Get(kWindowSection, "geometry")));
    const std::string mode = file.Get(kWindowSection, "mode");
    // Only a text that matches one of the three known modes is taken. Anything else, a missing key
    // included, keeps the default Single.
    for (const EntryMode known : {EntryMode::Single, EntryMode::List, EntryMode::Shop}) {
        if (mode == EntryModeText(known))
            state.mode = known;
    }
    state.packageFolder = file.Get(kFoldersSection, "package");
    state.listFolder = file.Get(kFoldersSection, "list");
    return state;
}

bool WriteWindowState(const std::string& path, const WindowState& state, std::string* error) {
    std::error_code ignored;  // a folder that cannot be made shows as the write's failure
    std::filesystem::create_directories(FilePath(path).parent_path(), ignored);
    IniDocument file;
    file.Set(kWindowSection, "geometry", state.geometry.toBase64().toStdString());
    file.Set(kWindowSection, "mode", EntryModeText(state.mode));
    file.Set(kFoldersSection, "package", state.packageFolder);
    file.Set(kFoldersSection, "list", state.listFolder);
    // The document is built fresh on each write, so any keys of the file other than these four are
    // dropped.
    return WriteFileAtomically(path, file.Text(), error);
}

WindowStateKeeper::WindowStateKeeper(MainWindow& window, AppContext& context, QObject* parent)
    : QObject(parent), window_(window), context_(context), moved_(new QTimer(this)) {
    moved_->setSingleShot(true);
    moved_->setInterval(kMovedSaveDelayMs);
    connect(moved_, &QTimer::timeout, this, &WindowStateKeeper::Save);
    // From here on, moves, resizes and hides of the window reach eventFilter, but it ignores them
    // until Restore has run.
    window_.installEventFilter(this);
}

WindowStateKeeper::~WindowStateKeeper() {
    Save();
    // Removes the callback that captures this keeper, so that later state changes in the context
    // do not call into a destroyed keeper.
    if (context_.stateChanged)
        context_.stateChanged = nullptr;
}

void WindowStateKeeper::Restore() {
    const WindowState state = ReadWindowState(WindowStatePath(context_.runDirectory));
    if (!state.geometry.isEmpty())
        window_.restoreGeometry(state.geometry);
    if (state.mode != context_.entryMode)
        window_.ChooseCommand(state.mode == EntryMode::List ? 2 : state.mode == EntryMode::Shop ? 3 : 1);
    context_.packageFolder = state.packageFolder;
    context_.listFolder = state.listFolder;
    // Set only after the geometry and mode have been applied, so the move and resize events they
    // cause are ignored by the filter, and the mode change happens before stateChanged can save.
    restored_ = true;
    context_.stateChanged = [this] { Save(); };
}

void WindowStateKeeper::Save() {
    if (!restored_)
        return;
    // Cancels a pending delayed save, because this write already covers it.
    moved_->stop();
    WindowState state;
    state.geometry = window_.saveGeometry();
    state.mode = context_.entryMode;
    state.packageFolder = context_.packageFolder;
    state.listFolder = context_.listFolder;
    std::string error;
    // A successful write returns here. After the first failure has been logged, later failures
    // also return silently.
    if (WriteWindowState(WindowStatePath(context_.runDirectory), state, &error) || failureLogged_)
        return;
    // Said once: a read-only options folder would otherwise repeat it on every move.
    failureLogged_ = true;
    if (context_.appendLog)
        context_.appendLog(NowText() + " 窗口设置没有保存：" + error + "\r\n");
}

bool WindowStateKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && restored_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                // Restarting the single-shot timer on every event means a drag saves once, one
                // second after its last move.
                moved_->start();
                break;
            case QEvent::Hide:
                // Hiding saves at once rather than waiting for the timer.
                Save();
                break;
            default:
                break;
        }
    }
    // The event is never consumed, so the window still handles it.
    return QObject::eventFilter(watched, event);
}

}  // namespace tallowin
