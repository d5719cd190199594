// The pictures that failed in a run fetched again afterwards, by the core and by tallowin-collect --retry-pictures:
// the files come into the picture folder, the records name them, and the package still reads strictly.

#include "run/picture_retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "collect_process.h"
#include "collector/picture_failures.h"
#include "collector/picture_files.h"
#include "package/package_file.h"
#include "picture_routes.h"
#include "run_harness.h"
#include "strict_csv.h"

namespace {

namespace fs = std::filesystem;

// Picture paths that the test expects to fail with no fault set. Every listed picture outside the
// faulted set must end in one of these names, and only such pictures may stay on the list after a
// retry with the faults cleared.
bool AlwaysFails(const std::string& path) {
    return path.ends_with("/blank.gif") || path.ends_with("/missing.jpg") || path.ends_with("/empty.jpg");
}

// Decodes the GBK package to UTF-8 and parses it strictly, so a malformed package shows up as a
// test failure. The first three lines are the package's header lines and are dropped, leaving one
// vector of fields per record. With fewer than three lines it returns nothing rather than form an
// iterator past the end.
std::vector<std::vector<std::string>> StrictRecords(const fs::path& csv) {
    const strict_csv::Table table = strict_csv::Parse(tallowin::GbkToUtf8(testing_support::ReadFileBytes(csv)));
    EXPECT_TRUE(table.error.empty()) << csv << ": " << table.error;
    if (table.lines.size() < 3)
        return {};
    // Exactly three lines gives begin() + 3 == end(), which is an empty result.
    return {table.lines.begin() + 3, table.lines.end()};
}

// Reads the failed-picture list kept beside the package at csv. A read failure is recorded as a
// non-fatal test failure, and whatever the list object holds is still returned, so a caller
// comparing it sees the mismatch too.
std::vector<tallowin::FailedPicture> ListBeside(const fs::path& csv) {
    tallowin::FailedPictureList list;
    std::string error;
    EXPECT_TRUE(tallowin::ReadFailedPictureList(csv.string(), list, &error)) << error;
    return list.pictures;
}

TEST(PictureRetry, FetchesTheFailedPicturesAgainAndRewritesOnlyTheRecordsThatNamedThem) {
    run_testing::RunFixture f;
    ASSERT_TRUE(f.started);
    // Eight items, each with two faulted pictures set below, so sixteen paths end up in faulted.
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(8);
    // Every item's second main picture and first description picture fail in the run, and come afterwards.
    std::vector<std::string> faulted;
    for (const tallowin::ItemRow& row : rows) {
        faulted.push_back(market::MarketMainPictures(row.id)[1]);
        faulted.push_back(market::MarketDescriptionPictures(row.id)[0]);
        // faulted.size() - 2 is the main picture pushed just above, and back() is the description
        // picture. The main one gets a reset connection and the description one an empty answer,
        // so the two kinds fail with different reasons.
        f.server->State().SetFault(faulted[faulted.size() - 2], market::Fault::Reset);
        f.server->State().SetFault(faulted.back(), market::Fault::Empty);
    }
    auto run = f.Start(rows);
    ASSERT_TRUE(f.host.WaitEnded());
    // Drops the run object once it has ended, before the package and its list are read and
    // rewritten below.
    run.reset();
    const fs::path csv = f.folder.path() / "items.csv";
    const std::string host = "http://" + f.server->HostPort();
    // Turns a full address into the market path by cutting exactly host.size() characters. This
    // holds only because each listed address is asserted below to start with host.
    const auto pathOf = [&host](const tallowin::FailedPicture& picture) { return picture.address.substr(host.size()); };
    // A picture counts as faulted when its path is one of the sixteen set above. Any other listed
    // picture must be one of the AlwaysFails paths.
    const auto isFaulted = [&](const tallowin::FailedPicture& picture) {
        return std::find(faulted.begin(), faulted.end(), pathOf(picture)) != faulted.end();
    };

    // The run's report and the list beside the package name the same pictures, with why they failed.
    const tallowin::RunReport report = f.host.Report();
    ASSERT_TRUE(report.packageWritten);
    const std::vector<tallowin::FailedPicture> listed = ListBeside(csv);
    // The report and the list must agree in content and in order, since vectors compare element by
    // element.
    EXPECT_EQ(listed, report.failedPictures);
    std::set<std::string> rewrittenItems;
    int mains = 0;
    for (const tallowin::FailedPicture& picture : listed) {
        ASSERT_TRUE(picture.address.starts_with(host)) << picture.address;
        EXPECT_TRUE(AlwaysFails(pathOf(picture)) || isFaulted(picture)) << picture.address;
        if (!isFaulted(picture))
            continue;
        // A faulted main picture met a reset, so its reason is the connection-failure text and its
        // .tbi file in the items folder is left empty. A faulted description picture got an empty
        // answer, and its item is remembered as one whose record the retry must rewrite.
        if (picture.kind == tallowin::PictureKind::Main) {
            ++mains;
            EXPECT_EQ(picture.reason, "连接失败，没有收到回答");
            EXPECT_EQ(testing_support::ReadFileBytes(f.folder.path() / "items" / (picture.file + ".tbi")), "");
        } else {
            EXPECT_EQ(picture.reason, "没有收到图片");
            rewrittenItems.insert(picture.itemNumber);
        }
    }
    // Both kinds must have appeared, or the checks after the retry would pass without testing
    // anything.
    EXPECT_GT(mains, 0);
    EXPECT_FALSE(rewrittenItems.empty());

    // Snapshot of the records before the retry, compared field by field after it.
    const auto before = StrictRecords(csv);
    ASSERT_EQ(before.size(), rows.size());
    // With the faults gone the faulted pictures now download, while the AlwaysFails ones are
    // expected to keep failing.
    f.server->State().ClearFaults();
    tallowin::NetworkRequests requests;
    // Retries from the list beside csv with the server's endpoints, and with a callback that
    // ignores every message it is given.
    const tallowin::PictureRetryResult again =
        tallowin::RetryFailedPictures(csv.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    ASSERT_TRUE(again.done) << again.error;
    // fetched must equal the number of faulted entries on the list, for example sixteen if all of
    // them were listed. recordsRewritten counts distinct items, one per item whose description
    // picture failed, not pictures.
    EXPECT_EQ(again.fetched, std::count_if(listed.begin(), listed.end(), isFaulted));
    EXPECT_EQ(again.recordsRewritten, static_cast<int>(rewrittenItems.size()));
    // Every listed picture is either fetched or still failed, so the two counts add up to the
    // list's length.
    EXPECT_EQ(static_cast<int>(again.stillFailed.size()), static_cast<int>(listed.size()) - again.fetched);
    for (const tallowin::FailedPicture& picture : again.stillFailed)
        EXPECT_TRUE(AlwaysFails(pathOf(picture))) << picture.address;
    // The list beside the package is rewritten to hold only what still fails.
    EXPECT_EQ(ListBeside(csv), again.stillFailed);
    // Each faulted main picture's .tbi file, empty after the run, now holds the bytes the market
    // serves for that path.
    for (const tallowin::FailedPicture& picture : listed) {
        if (isFaulted(picture) && picture.kind == tallowin::PictureKind::Main) {
            EXPECT_EQ(testing_support::ReadFileBytes(f.folder.path() / "items" / (picture.file + ".tbi")),
                      market::MarketPictureBytes(pathOf(picture)));
        }
    }

    const auto after = StrictRecords(csv);
    ASSERT_EQ(after.size(), before.size());
    // Column 36 holds the item number, matched against the itemNumber of the failed description
    // pictures. Records of every other item must come back unchanged.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (rewrittenItems.count(after[i][36]) == 0) {
            EXPECT_EQ(after[i], before[i]) << "record " << i;
            continue;
        }
        // The item's first description picture is the one faulted above. Its online address was in
        // column 20 before the retry and is gone from columns 20 and 47 after it.
        const std::string descPath = market::MarketDescriptionPictures(after[i][36])[0];
        EXPECT_NE(before[i][20].find(host + descPath), std::string::npos);
        EXPECT_EQ(after[i][20].find(host + descPath), std::string::npos) << after[i][20];
        EXPECT_EQ(after[i][47].find(host + descPath), std::string::npos) << after[i][47];
        // Only the description fields changed.
        for (std::size_t column = 0; column < after[i].size(); ++column) {
            if (column != 20 && column != 47) {
                EXPECT_EQ(after[i][column], before[i][column]) << "record " << i << " column " << column;
            }
        }
    }

    // A second try changes nothing: what still fails keeps failing, the package stays as it is.
    const std::string bytes = testing_support::ReadFileBytes(csv);
    // Only pictures the first retry could not get are on the list, so nothing is fetched and the
    // list of failures is unchanged.
    const tallowin::PictureRetryResult third =
        tallowin::RetryFailedPictures(csv.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    ASSERT_TRUE(third.done) << third.error;
    EXPECT_EQ(third.fetched, 0);
    EXPECT_EQ(third.stillFailed, again.stillFailed);
    EXPECT_EQ(testing_support::ReadFileBytes(csv), bytes);
}

TEST(PictureRetry, PicturesThatComeOnTheSecondAskAreAllThereAfterOneRetry) {
    run_testing::RunFixture f;
    market::MarketOptions options;
    // Per the test name, each picture of this market comes on the second ask, so a picture the run
    // asks for once fails and one retry gets it.
    options.flakyPictures = true;
    f.Serve(std::make_unique<market::SampleMarket>(options));
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(10, 630000000000LL);
    auto run = f.Start(rows);
    ASSERT_TRUE(f.host.WaitEnded());
    run.reset();
    const fs::path csv = f.folder.path() / "items.csv";
    const std::vector<tallowin::FailedPicture> listed = ListBeside(csv);
    ASSERT_FALSE(listed.empty());
    // A main picture is asked once in a run, so each of them failed.
    EXPECT_GE(std::count_if(
                  listed.begin(), listed.end(),
                  [](const tallowin::FailedPicture& picture) { return picture.kind == tallowin::PictureKind::Main; }),
              static_cast<long>(market::kMainPictureCount));

    tallowin::NetworkRequests requests;
    const tallowin::PictureRetryResult again =
        tallowin::RetryFailedPictures(csv.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    ASSERT_TRUE(again.done) << again.error;
    // One retry fetches the whole list and leaves nothing failed, and the list file is removed
    // instead of being left empty.
    EXPECT_EQ(again.fetched, static_cast<int>(listed.size()));
    EXPECT_TRUE(again.stillFailed.empty());
    EXPECT_FALSE(fs::exists(tallowin::FailedPicturesPathFor(csv.string())));

    // No record names a picture online any more, and every picture file a record names holds a picture.
    const std::string host = "http://" + f.server->HostPort() + "/pictures/";
    const auto records = StrictRecords(csv);
    ASSERT_EQ(records.size(), rows.size());
    for (const auto& record : records) {
        EXPECT_EQ(record[20].find(host), std::string::npos) << record[20];
        EXPECT_EQ(record[47].find(host), std::string::npos) << record[47];
    }
    // Main and sale pictures are stored as .tbi files in the items folder. PictureFailed on their
    // bytes, with 1u << 24 (16777216) as its second argument, must report no failure.
    for (const tallowin::FailedPicture& picture : listed) {
        if (picture.kind == tallowin::PictureKind::Main || picture.kind == tallowin::PictureKind::Sale) {
            EXPECT_FALSE(tallowin::PictureFailed(
                testing_support::ReadFileBytes(f.folder.path() / "items" / (picture.file + ".tbi")), 1u << 24))
                << picture.address;
        }
    }
}

TEST(PictureRetry, TallowinCollectRetriesAfterTheRunFromTheListBesideThePackage) {
    collect_testing::CliFixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(3, 620000000000LL);
    // Every item's first main picture is answered as not found during the first run.
    for (const tallowin::ItemRow& row : rows)
        f.server->State().SetFault(market::MarketMainPictures(row.id)[0], market::Fault::NotFound);
    const fs::path csv = f.Path("pack.csv");
    const collect_testing::Outcome first =
        collect_testing::RunCollect({"--list", f.List(rows), "--out", csv.string()}, f.Path("first.txt"));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const std::vector<tallowin::FailedPicture> listed = ListBeside(csv);
    const auto mains = std::count_if(listed.begin(), listed.end(), [](const tallowin::FailedPicture& picture) {
        return picture.kind == tallowin::PictureKind::Main;
    });
    ASSERT_GT(mains, 0);
    EXPECT_NE(first.output.find("--retry-pictures"), std::string::npos) << first.output;

    // A later process: only the list beside the package knows what failed.
    f.server->State().ClearFaults();
    const collect_testing::Outcome retry =
        collect_testing::RunCollect({"--retry-pictures", csv.string()}, f.Path("retry.txt"));
    ASSERT_EQ(retry.exitCode, 0) << retry.output;
    // The summary counts one success per failed main picture, for example 3 when each of the three
    // items lost its first main picture.
    EXPECT_NE(retry.output.find("重新下载失败的图片：" + std::to_string(mains) + " 张成功"), std::string::npos)
        << retry.output;
    EXPECT_EQ(StrictRecords(csv).size(), rows.size());
    const std::string host = "http://" + f.server->HostPort();
    for (const tallowin::FailedPicture& picture : listed) {
        if (picture.kind == tallowin::PictureKind::Main) {
            // Picture files go to the folder named after the package, pack beside pack.csv.
            EXPECT_EQ(testing_support::ReadFileBytes(f.Path("pack") / (picture.file + ".tbi")),
                      market::MarketPictureBytes(picture.address.substr(host.size())));
        }
    }
    // No main picture is left on the rewritten list.
    for (const tallowin::FailedPicture& picture : ListBeside(csv))
        EXPECT_NE(picture.kind, tallowin::PictureKind::Main) << picture.address;

    // --out has no place beside --retry-pictures, and the combination is refused as bad arguments.
    const collect_testing::Outcome wrong =
        collect_testing::RunCollect({"--retry-pictures", csv.string(), "--out", csv.string()}, f.Path("wrong.txt"));
    EXPECT_EQ(wrong.exitCode, collect_testing::kExitBadArguments);
}

// The retry writes only into the folder of the package it retries: a copy of the package with its folder and list
// fills its own folder and leaves the original's as it was; a list whose folder line names another folder is refused
// before any picture is asked for, and nothing is written there.
TEST(PictureRetry, WritesOnlyIntoTheFolderOfThePackageItRetries) {
    run_testing::RunFixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(3, 625000000000LL);
    // Each item's second main picture is reset, so the list holds one main picture per item, as
    // asserted below.
    for (const tallowin::ItemRow& row : rows)
        f.server->State().SetFault(market::MarketMainPictures(row.id)[1], market::Fault::Reset);
    auto run = f.Start(rows);
    ASSERT_TRUE(f.host.WaitEnded());
    run.reset();
    // Faults are cleared before either retry so both could fetch; only the folder decides where
    // the files land.
    f.server->State().ClearFaults();
    const fs::path original = f.folder.path() / "items.csv";
    std::vector<tallowin::FailedPicture> mains;
    for (const tallowin::FailedPicture& picture : ListBeside(original)) {
        if (picture.kind == tallowin::PictureKind::Main)
            mains.push_back(picture);
    }
    ASSERT_EQ(mains.size(), rows.size());

    // The package, its folder and its list copied elsewhere, under the same names.
    testing_support::TempDir elsewhere;
    const fs::path copy = elsewhere.path() / "items.csv";
    // The copy keeps the name items.csv, the list name derived from it and the items folder, so
    // its list resolves into its own folder.
    fs::copy_file(original, copy);
    fs::copy_file(tallowin::FailedPicturesPathFor(original.string()), tallowin::FailedPicturesPathFor(copy.string()));
    fs::copy(f.folder.path() / "items", elsewhere.path() / "items", fs::copy_options::recursive);
    tallowin::NetworkRequests requests;
    const tallowin::PictureRetryResult copied =
        tallowin::RetryFailedPictures(copy.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    ASSERT_TRUE(copied.done) << copied.error;
    const std::string host = "http://" + f.server->HostPort();
    for (const tallowin::FailedPicture& picture : mains) {
        // The copy's folder gets the market bytes, while the original's files stay empty as the
        // run left them.
        EXPECT_EQ(testing_support::ReadFileBytes(elsewhere.path() / "items" / (picture.file + ".tbi")),
                  market::MarketPictureBytes(picture.address.substr(host.size())));
        EXPECT_EQ(testing_support::ReadFileBytes(f.folder.path() / "items" / (picture.file + ".tbi")), "")
            << "the original's folder is as it was";
    }

    // The original's list edited to name a folder outside any package.
    testing_support::TempDir outside;
    const std::string listPath = tallowin::FailedPicturesPathFor(original.string());
    tallowin::FailedPictureList list;
    ASSERT_TRUE(tallowin::ParseFailedPictureList(testing_support::ReadFileBytes(listPath), list));
    // The list's folder line now points at an empty temp folder that belongs to neither package.
    list.pictureFolder = outside.str();
    ASSERT_TRUE(testing_support::WriteFileBytes(listPath, tallowin::FailedPictureListText(list)));
    const std::string packageBytes = testing_support::ReadFileBytes(original);
    // Request count taken before the refused retry, to show that the retry asks the server for
    // nothing.
    const long requestsBefore = f.server->State().requestCount.load();
    const tallowin::PictureRetryResult refused = tallowin::RetryFailedPictures(
        original.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    EXPECT_FALSE(refused.done);
    // rfind with position 0 is a prefix test: the error must begin with the message that the
    // failed-picture list is not this package's.
    EXPECT_EQ(refused.error.rfind("失败图片列表不是这个数据包的", 0), 0u) << refused.error;
    EXPECT_EQ(f.server->State().requestCount.load(), requestsBefore) << "no picture was asked for";
    // Nothing was written into the folder the list named or into the package, and the list keeps
    // its edited text.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_EQ(testing_support::ReadFileBytes(original), packageBytes);
    EXPECT_EQ(testing_support::ReadFileBytes(listPath), tallowin::FailedPictureListText(list));
}

// The package as a spreadsheet program saves it again, with LF line ends. `extra` goes into a column after the first
// record's last.
std::string SpreadsheetSaved(const std::string& ownBytes, const std::string& extra) {
    // Round-trips through UTF-8: the GBK bytes are parsed strictly, then written again with "\n"
    // line ends and converted back to GBK. Index 3 is the first record after the three header
    // lines, and at() throws if there is no record.
    strict_csv::Table table = strict_csv::Parse(tallowin::GbkToUtf8(ownBytes));
    EXPECT_TRUE(table.error.empty()) << table.error;
    if (!extra.empty())
        table.lines.at(3).push_back(extra);
    return tallowin::Utf8ToGbk(strict_csv::Write(table.lines, "\n", true));
}

// A package a spreadsheet program saved again is written anew in the program's own form when a retried description
// picture is named in its records, every other value kept; when that form would lose a value (a column the layout
// does not have), nothing is fetched and nothing written.
TEST(PictureRetry, RewritesASpreadsheetSavedPackageInItsOwnFormOnlyWhenEveryValueIsKept) {
    run_testing::RunFixture f;
    ASSERT_TRUE(f.started);
    const std::vector<tallowin::ItemRow> rows = run_testing::Rows(3, 627000000000LL);
    for (const tallowin::ItemRow& row : rows)
        f.server->State().SetFault(market::MarketDescriptionPictures(row.id)[0], market::Fault::Empty);
    auto run = f.Start(rows);
    ASSERT_TRUE(f.host.WaitEnded());
    run.reset();
    f.server->State().ClearFaults();
    const fs::path csv = f.folder.path() / "items.csv";
    const std::string own = testing_support::ReadFileBytes(csv);
    tallowin::NetworkRequests requests;

    // A saved copy whose first record carries one extra value, the seller's note.
    const std::string stray = SpreadsheetSaved(own, "卖家的备注");
    ASSERT_TRUE(testing_support::WriteFileBytes(csv, stray));
    const long requestsBefore = f.server->State().requestCount.load();
    // Rewriting this copy in the program's form would drop the extra value. The retry therefore
    // refuses before asking for any picture, names column 52 in its error and leaves the file as
    // it was.
    const tallowin::PictureRetryResult refused =
        tallowin::RetryFailedPictures(csv.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    EXPECT_FALSE(refused.done);
    EXPECT_NE(refused.error.find("第52列"), std::string::npos) << refused.error;
    EXPECT_EQ(f.server->State().requestCount.load(), requestsBefore) << "no picture was asked for";
    EXPECT_EQ(testing_support::ReadFileBytes(csv), stray);

    // The same save without an extra value: every value fits the layout, so the retry goes ahead.
    const std::string saved = SpreadsheetSaved(own, "");
    ASSERT_TRUE(testing_support::WriteFileBytes(csv, saved));
    const tallowin::PictureRetryResult again =
        tallowin::RetryFailedPictures(csv.string(), requests, f.server->Endpoints(), {}, [](const std::string&) {});
    ASSERT_TRUE(again.done) << again.error;
    EXPECT_EQ(again.recordsRewritten, static_cast<int>(rows.size()));
    tallowin::PackageFile before;
    tallowin::PackageFile after;
    std::string error;
    ASSERT_TRUE(tallowin::ParsePackageBytes(saved, before, &error)) << error;
    ASSERT_TRUE(tallowin::ParsePackageBytes(testing_support::ReadFileBytes(csv), after, &error)) << error;
    // The input is recognised as not in the program's own form, and the output is in it.
    EXPECT_FALSE(before.ownForm);
    EXPECT_TRUE(after.ownForm);
    ASSERT_EQ(after.records.size(), before.records.size());
    for (std::size_t i = 0; i < after.records.size(); ++i) {
        std::vector<std::string> old;
        std::vector<std::string> now;
        ASSERT_TRUE(tallowin::SplitRecord(before.records[i], old));
        ASSERT_TRUE(tallowin::SplitRecord(after.records[i], now));
        ASSERT_EQ(now.size(), old.size());
        for (std::size_t column = 0; column < now.size(); ++column) {
            // Columns 20 and 47 change because the record now names the picture's file; every
            // other field matches the spreadsheet's save.
            if (column == 20 || column == 47)
                EXPECT_NE(now[column], old[column]) << "record " << i << " names its picture's file";
            else
                EXPECT_EQ(now[column], old[column]) << "record " << i << " column " << column;
        }
    }
}

}  // namespace
