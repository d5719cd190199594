#pragma once
// A main window wired to a run controller and a sample market on 127.0.0.1, for the tests that run collections
// through the window.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/item_list_view.h"
#include "app/main_window.h"
#include "app/run_controller.h"
#include "channels.h"
#include "gui_support.h"
#include "market.h"

namespace gui_testing {

// A window wired to a run controller and a sample market.
struct RunWindow {
    explicit RunWindow(int latencyMs = 0) {
        market::MarketOptions options;
        options.latencyMs = latencyMs;
        server = std::make_unique<market::SampleMarket>(options);
        started = server->Start();
        trust.emplace("TALLOWIN_CA_FILE", server->CaFile());
        for (const auto& [key, secret] : market::MarketChannels())
            f.context.channels.push_back({key, secret});
        f.context.endpoints = server->Endpoints();
        controller = new tallowin::RunController(*f.window, f.context, f.window.get());
        controller->SetOpener([this](const std::string& target, std::string*) {
            std::lock_guard lock(openedLock);
            opened.push_back(target);
            return true;
        });
    }

    void AddRows(int count) {
        std::vector<tallowin::ItemRow> rows;
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(650000000000LL + i);
            rows.push_back({"宝贝" + std::to_string(i), "", "http://x/item.htm?id=" + id, id});
        }
        f.window->itemList()->AppendRows(rows);
    }

    // "更改" answered with a file in the test's run directory.
    std::string ChooseFile(const std::string& name) {
        const std::string path = (f.home.path() / name).string();
        f.dialogs.saveAnswers.push_back(QString::fromStdString(path));
        f.window->changePathButton()->click();
        return path;
    }

    // A default path never reaches the real desktop.
    testing_support::TempDir home;
    testing_support::ScopedEnv homeEnv{"HOME", home.str()};
    testing_support::ScopedEnv configEnv{"XDG_CONFIG_HOME", home.str()};
    WindowFixture f;
    std::unique_ptr<market::SampleMarket> server;
    bool started = false;
    std::optional<testing_support::ScopedEnv> trust;  // the dynamic data comes over TLS
    tallowin::RunController* controller = nullptr;
    // What the completion window opened, on the opener's threads.
    std::vector<std::string> Opened() {
        std::lock_guard lock(openedLock);
        return opened;
    }

    std::mutex openedLock;
    std::vector<std::string> opened;  // under openedLock
};

}  // namespace gui_testing
