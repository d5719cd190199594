/*
 * Builds a RunSetup for a copy run or a re-check from the shared RunBasis. SharedSetup fills what
 * both need, reading the seller's rules afresh from the run directory's options file on each call
 * and putting any problems into ruleProblems. Each public function then adds its own part: the
 * rows and library for a copy run, the Recheck for a re-check.
 */
#include "run/run_setup.h"

#include <utility>

#include "settings/options_file.h"
#include "settings/seller_rules.h"

namespace tallowin {

namespace {

RunSetup SharedSetup(const RunBasis& basis, const PackagePath& path, std::shared_ptr<const RecoveredRun> resume) {
    RunSetup setup;
    setup.channels = basis.channels;
    setup.endpoints = basis.endpoints;
    setup.options = basis.options;
    setup.requests = basis.requests;
    setup.rules = LoadSellerRules(OptionsFilePath(basis.runDirectory), &setup.ruleProblems);
    setup.path = path;
    setup.resume = std::move(resume);
    return setup;
}

}  // namespace

RunSetup CopyRunSetup(const RunBasis& basis, std::vector<ItemRow> rows, const PackagePath& path,
                      std::shared_ptr<const RecoveredRun> resume) {
    RunSetup setup = SharedSetup(basis, path, std::move(resume));
    setup.rows = std::move(rows);  // a continued run's are its journal's (CollectionRun)
    setup.library = basis.library;
    return setup;
}

RunSetup RecheckRunSetup(const RunBasis& basis, std::shared_ptr<Recheck> recheck, const PackagePath& path,
                         std::shared_ptr<const RecoveredRun> resume) {
    RunSetup setup = SharedSetup(basis, path, std::move(resume));
    // basis.library is not passed on, so a re-check's update records never reach the library.
    setup.recheck = std::move(recheck);
    return setup;
}

}  // namespace tallowin
