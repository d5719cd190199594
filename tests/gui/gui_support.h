#pragma once
// Shared by the window tests: dialogs that answer from a script, and a main window on a temporary run directory.

#include <sqlite3.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "support.h"

namespace gui_testing {

class ScriptedDialogs final : public tallowin::Dialogs {
public:
    struct Shown {
        QString title;
        QString text;
        QString details;
    };

    void Message(const QString& title, const QString& text, tallowin::MessageIcon, const QString& details) override {
        messages.push_back({title, text, details});
    }
    QString SaveFile(const QString& filter, const QString& defaultSuffix, const QString& startFolder) override {
        fileFilters << filter;
        suffixes << defaultSuffix;
        startFolders << startFolder;
        return Next(saveAnswers);
    }
    QString OpenFile(const QString& filter, const QString& startFolder) override {
        fileFilters << filter;
        startFolders << startFolder;
        return Next(openAnswers);
    }
    tallowin::Answer Question(const QString& title, const QString& text, bool) override {
        messages.push_back({title, text, {}});
        // A real box runs the event loop while it waits for the user.
        if (whileAsking)
            whileAsking();
        if (questionAnswers.empty())
            return tallowin::Answer::Cancel;
        const tallowin::Answer answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }

    QString LastText() const { return messages.empty() ? QString() : messages.back().text; }
    QString LastTitle() const { return messages.empty() ? QString() : messages.back().title; }

    std::vector<Shown> messages;
    std::deque<QString> saveAnswers;  // "" answers like a cancelled dialog
    std::deque<QString> openAnswers;
    std::deque<tallowin::Answer> questionAnswers;
    QStringList fileFilters;
    QStringList suffixes;
    QStringList startFolders;
    std::function<void()> whileAsking;

private:
    static QString Next(std::deque<QString>& answers) {
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A main window on its own run directory, with scripted dialogs and a recorded exit code.
struct WindowFixture {
    WindowFixture() {
        context.runDirectory = home.str();
        context.dialogs = &dialogs;
        context.exitProcess = [this](int code) { exitCodes.push_back(code); };
        window = std::make_unique<tallowin::MainWindow>(context);
        context.appendLog = [this](const std::string& line) { window->AppendLog(line); };
    }

    testing_support::TempRunDir home;
    ScriptedDialogs dialogs;
    tallowin::AppContext context;
    std::vector<int> exitCodes;
    std::unique_ptr<tallowin::MainWindow> window;
};

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace gui_testing

namespace gui_testing {

// The log box's text, lines still waiting for their batch included (they reach the box a few milliseconds
// after the call that logged them).
inline QString LogBoxText(tallowin::MainWindow& window) {
    window.LogText();
    return window.logBox()->toPlainText();
}

// The main of a test program whose windows start the embedded browser: the browser's profile keeps its cookies on
// disk, in a folder of this run only.
template <typename Test>
int RunBrowserTest(int argc, char** argv) {
    testing_support::TempDir storage;
    testing_support::ScopedEnv data("XDG_DATA_HOME", storage.str() + "/data");
    testing_support::ScopedEnv cache("XDG_CACHE_HOME", storage.str() + "/cache");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace gui_testing

namespace gui_testing {

// Another program's write on the library file, as tallowin-collect holds it while it records: the window's library
// waits for it (its reads go on).
class HeldLibrary {
public:
    explicit HeldLibrary(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldLibrary() { Release(); }
    HeldLibrary(const HeldLibrary&) = delete;
    HeldLibrary& operator=(const HeldLibrary&) = delete;

    bool Held() const { return held_; }
    void Release() {
        if (db_ == nullptr)
            return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace gui_testing
