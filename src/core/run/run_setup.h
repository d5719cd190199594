#pragma once
// The setup of every run, filled in one place: a copy run and a re-check, from the window or the command line, get
// the same channels, options, seller's rules and library rule.

#include <memory>
#include <string>
#include <vector>

#include "library/copied_library.h"
#include "listing/item_row.h"
#include "run/collection_run.h"
#include "run/recheck.h"
#include "run/run_journal.h"
#include "run/run_paths.h"
#include "settings/channel_list.h"
#include "settings/endpoints.h"
#include "settings/options.h"

namespace tallowin {

// What every run shares, whichever front starts it: the window keeps it from its start-up, the command line reads
// it for its one run.
struct RunBasis {
    std::string runDirectory;  // its options file gives the seller's rules, read afresh for each run
    Endpoints endpoints;
    std::vector<ItemDataChannel> channels;
    const SharedOptions* options = nullptr;  // must outlive the run
    std::shared_ptr<CopiedLibrary> library;  // the copies of a copy run go here; null: none
    PageRequests* requests = nullptr;        // null: the network
};

// A copy run of `rows` into the package at `path`. A continued run (`resume`) runs its journal's rows instead.
RunSetup CopyRunSetup(const RunBasis& basis, std::vector<ItemRow> rows, const PackagePath& path,
                      std::shared_ptr<const RecoveredRun> resume = nullptr);

// A re-check of `recheck`'s items (or, continued, its journal's). Its records are update records, not copies: the
// library gets none of them. An empty `path` writes no update package (the window writes it later from the results).
RunSetup RecheckRunSetup(const RunBasis& basis, std::shared_ptr<Recheck> recheck, const PackagePath& path = {},
                         std::shared_ptr<const RecoveredRun> resume = nullptr);

}  // namespace tallowin
