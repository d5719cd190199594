/*
 * Builds a copy-run setup and a re-check setup from one RunBasis and checks what each receives.
 * Both must carry the same channels, endpoints, options, requests, package path, resume state and
 * a journal. Both also get the seller's rules read from the options file, with exactly one problem
 * reported for the non-numeric multiplier. Only the copy run receives the library, and only the
 * re-check receives the Recheck.
 */
#include "run/run_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform.h"
#include "settings/options_file.h"
#include "support.h"
#include "web/codepage.h"

namespace tallowin {
namespace {

// A request source that returns empty text for every visit; the setups only store its address.
class NoRequests final : public PageRequests {
public:
    std::string Visit(const std::string&, const HttpVisitOptions&) override { return {}; }
    std::string VisitThreaded(const std::string&, const HttpVisitThreadedOptions&) override { return {}; }
};

// The window's copy run and re-check and the command line's two modes fill their setups here: every kind gets the
// whole basis and the seller's rules with their problems, and a re-check's update records never reach the library
// as copies.
TEST(RunSetup, EveryRunGetsTheBasisAndTheRulesAndOnlyACopyRunTheLibrary) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(FilePath(OptionsFolderPath(dir.str())));
    // The options file is written in GBK, so reading the prefix back as the UTF-8 text "【小店】"
    // shows that the rules are decoded on load.
    ASSERT_TRUE(testing_support::WriteFileBytes(
        OptionsFilePath(dir.str()), Utf8ToGbk("[RULES]\r\ntitle_prefix=【小店】\r\nprice_multiplier=abc\r\n")));
    SharedOptions options;
    NoRequests requests;
    RunBasis basis;
    basis.runDirectory = dir.str();
    // A local address used only to see it carried through to setup.endpoints unchanged.
    basis.endpoints.TaobaoItemHost = "127.0.0.1:1";
    basis.channels = {{"abcdefgh", std::string(32, 's')}, {"ijklmnop", std::string(32, 't')}};
    basis.options = &options;
    basis.library = CopiedLibrary::Open((dir.path() / "library.db").string(), [](const std::string&) {});
    basis.requests = &requests;
    const PackagePath path = ChosenPackagePath((dir.path() / "out.csv").string());
    const std::shared_ptr<Recheck> recheck = Recheck::FromLibrary({});
    const auto resume = std::make_shared<const RecoveredRun>();

    struct Case {
        const char* name;
        RunSetup setup;
        bool copies;
    };
    const Case cases[] = {
        {"copy run", CopyRunSetup(basis, {ItemRow{"宝贝", "", "", "610000000001"}}, path, resume), true},
        {"re-check", RecheckRunSetup(basis, recheck, path, resume), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunSetup& setup = c.setup;
        ASSERT_EQ(setup.channels.size(), 2u);
        EXPECT_EQ(setup.channels[1].key, "ijklmnop");
        EXPECT_EQ(setup.endpoints.TaobaoItemHost, "127.0.0.1:1");
        EXPECT_EQ(setup.options, &options);
        EXPECT_EQ(setup.requests, &requests);
        EXPECT_EQ(setup.rules.prefix, "【小店】");
        EXPECT_EQ(setup.ruleProblems.size(), 1u) << "the invalid multiplier is named";
        EXPECT_EQ(setup.path.csvPath, path.csvPath);
        EXPECT_EQ(setup.resume, resume);
        EXPECT_TRUE(setup.journal);
        // The pointer comparisons show that the setups share the basis's library and the caller's
        // recheck rather than building their own.
        EXPECT_EQ(setup.library, c.copies ? basis.library : nullptr);
        EXPECT_EQ(setup.recheck, c.copies ? nullptr : recheck);
    }
}

}  // namespace
}  // namespace tallowin
