#pragma once
// What the window's controllers share for the life of the process. The application object owns it;
// everything else holds a reference.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "listing/entry_mode.h"
#include "settings/channel_list.h"
#include "settings/endpoints.h"
#include "settings/options.h"

namespace tallowin {

class CopiedLibrary;
class Dialogs;
class PageRequests;
struct RunBasis;

struct AppContext {
    std::string runDirectory;
    Endpoints endpoints;
    // Filled once at start-up, in service order; read-only afterwards (workers read it without a lock).
    std::vector<ItemDataChannel> channels;
    // The option controls as the workers see them; the settings tab republishes it on every change.
    SharedOptions options;
    EntryMode entryMode = EntryMode::Single;
    // Item addresses separated by "\r\n", entered in MultiAddressWindow.
    std::string pastedAddresses;
    Dialogs* dialogs = nullptr;
    // The folders the file dialogs last chose a package and a list file in; kept between starts.
    std::string packageFolder;
    std::string listFolder;
    // Called after a change of what is kept between starts (the folders, the entry mode); may be empty.
    std::function<void()> stateChanged;
    // Appends a finished line (NowText + message + "\r\n") to the log box; callable from any thread.
    std::function<void(const std::string&)> appendLog;
    // Ends the process with an exit code. Tests replace it so that the test process goes on.
    std::function<void(int)> exitProcess;
    // The library of copied items, opened when the window is shown; null until then (and in tests that want none).
    std::shared_ptr<CopiedLibrary> library;
};

// What the window's runs (the copy run and the re-check) share; `requests` null: the network.
RunBasis WindowRunBasis(const AppContext& context, PageRequests* requests);

}  // namespace tallowin
