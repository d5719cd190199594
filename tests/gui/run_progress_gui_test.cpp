// What a run shows while it goes and what it leaves behind: the progress display and the failed items with
// their reasons.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/completion_window.h"
#include "app/failed_items_window.h"
#include "collector/item_outcome.h"
#include "collector/picture_failures.h"
#include "package/item_record.h"
#include "package/record_layout.h"
#include "picture_routes.h"
#include "run/picture_retry.h"
#include "run/run_journal.h"
#include "run_window.h"
#include "settings/endpoints.h"
#include "strict_csv.h"
#include "web/codepage.h"

using gui_testing::Q;
using gui_testing::RunWindow;

namespace {

// Binary mode hands the file's bytes to the converter unchanged. The UTF-8 result lets the tests
// search the package with the UTF-8 literals in this file.
std::string ReadGbk(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return tallowin::GbkToUtf8(bytes.str());
}

// A journal left by a run of `rows` that died after collecting the rows `collected`; the rows are put in the list
// unless `listed` is false.
std::string LeaveJournal(RunWindow& w, const std::vector<tallowin::ItemRow>& rows, const std::vector<int>& collected,
                         bool listed = true, const tallowin::JournalOrigin& origin = {}) {
    // The path comes from the same ChosenPackagePath the window uses. The csvPath returned is the
    // file that recovery later writes, which the tests read back.
    const tallowin::PackagePath path = tallowin::ChosenPackagePath((w.home.path() / "crashed.csv").string());
    tallowin::RunJournal journal;
    std::string error;
    // The journal goes into the controller's run directory, where OfferRecovery and
    // UnfinishedJournals look. If Create fails, the empty string returned makes each caller's
    // QVERIFY(!csv.empty()) stop the test.
    if (!journal.Create(tallowin::JournalPathFor(path.csvPath), path, 5, rows, w.f.context.runDirectory, &error,
                        origin))
        return {};
    // Each collected index adds one record built from only the row's title and id. A recovered
    // record therefore carries the row's own title, while a freshly fetched one does not. The
    // recovered-run test tells the two apart this way. Every index must lie inside rows.
    for (int row : collected) {
        tallowin::ItemData item;
        item.title = rows[static_cast<std::size_t>(row)].title;
        item.num_id = rows[static_cast<std::size_t>(row)].id;
        journal.Append(row, item.num_id, tallowin::AssembleRecord(item, 5, "mall.example"));
    }
    // Only Close is called, never a finishing step. The tests then find this journal among
    // UnfinishedJournals, and that is what makes OfferRecovery ask about it.
    journal.Close();
    // With listed false the list starts empty, as after a restart. Recovery must then rebuild the
    // uncollected rows from the journal alone.
    if (listed)
        w.f.window->itemList()->AppendRows(rows);
    return path.csvPath;
}

// A run of three rows that died after collecting the first and the third.
std::string LeaveJournal(RunWindow& w, bool listed = true) {
    // Rows 0 and 2 are journalled and row 1 (id 1002) is not. Recovery should therefore report 2
    // of 3 collected and leave exactly one row for the next run.
    const std::vector<tallowin::ItemRow> rows = {{"留下的一", "", "http://x/item.htm?id=1001", "1001"},
                                                 {"没采到的", "", "http://x/item.htm?id=1002", "1002"},
                                                 {"留下的三", "", "http://x/item.htm?id=1003", "1003"}};
    return LeaveJournal(w, rows, {0, 2}, listed);
}

// The records of a package file, read as strictly as a refusing importer does.
std::vector<std::vector<std::string>> PackageRecords(const std::string& csv) {
    // The first three parsed lines come before the records, so records start at index 3. A parse
    // error or fewer than three lines gives an empty list. Exactly three lines also gives an empty
    // list. Count checks then fail instead of indexing past the end.
    const strict_csv::Table table = strict_csv::Parse(ReadGbk(csv));
    if (!table.error.empty() || table.lines.size() < 3)
        return {};
    return {table.lines.begin() + 3, table.lines.end()};
}

}  // namespace

// Each slot builds its own RunWindow (or a bare CompletionWindow) and drives a run or a recovery
// through the real controller against the sample market.
class RunProgressGuiTest final : public QObject {
    Q_OBJECT

private slots:
    // This is set once, before any window is built, as the screenshots test does offscreen, so the
    // windows start without the embedded browser panels.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    void progressBarMovesWhileTheRunGoesAndLeavesWithIt() {
        // 40 ms of market latency stretches the 15-item run, so the bar can be caught between 0
        // and its maximum.
        RunWindow w(40);
        QVERIFY(w.started);
        w.AddRows(15);
        w.ChooseFile("progress.csv");
        QStringList tips;
        // Every progress text is kept, so the last one can be checked after the pause and after
        // the end.
        QObject::connect(w.controller, &tallowin::RunController::progressText,
                         [&tips](const QString& text) { tips << text; });
        QProgressBar* bar = w.f.window->runProgressBar();
        QVERIFY(bar->isHidden());

        w.f.window->startRunButton()->click();
        // The bar appears on start, and its maximum is the row count, 15.
        QVERIFY(bar->isVisibleTo(w.f.window.get()));
        QCOMPARE(bar->maximum(), 15);
        std::set<int> seen;
        // QTRY calls the lambda again on each retry until the bar leaves 0 or 30 s pass.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                seen.insert(bar->value());
                return bar->value() > 0;
            }(),
            30000);
        // A value below 15 shows that the bar was read mid-run and not after it had filled.
        QVERIFY(bar->value() < 15);

        // The first click pauses. Both the label and the last emitted text must show the paused
        // state. The second click resumes, so the run can reach its completion window.
        w.f.window->pauseButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.f.window->runProgressLabel()->text().contains(QStringLiteral("已暂停")), 5000);
        QVERIFY(tips.last().contains(QStringLiteral("已暂停")));
        w.f.window->pauseButton()->click();

        // After the end the bar is hidden again. The last emitted text is empty, which clears the
        // display, so at least one progress text plus that empty one were sent.
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QVERIFY(bar->isHidden());
        QVERIFY(tips.last().isEmpty());
        QVERIFY(tips.size() >= 2);
    }

    void failedCountListsTheFailedItemsWithTheirReasons() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(6);
        // AddRows gives ids 650000000000 + i, so these faults hit rows 1 and 4. A reset is
        // expected to read as NoPage and garbage as NoTitle.
        w.server->State().SetFault("650000000001", market::Fault::Reset);
        w.server->State().SetFault("650000000004", market::Fault::Garbage);
        w.ChooseFile("failures.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        // Two of the six items are faulted, so the label counts 2.
        QCOMPARE(report->failureLabel()->text(), QStringLiteral("下载失败： 2"));

        // Clicking the label opens a FailedItemsWindow as a child of the report, which findChild
        // then finds.
        QTest::mouseClick(report->failureLabel(), Qt::LeftButton);
        auto* failed = report->findChild<tallowin::FailedItemsWindow*>();
        QVERIFY(failed != nullptr);
        QCOMPARE(failed->windowTitle(), QStringLiteral("失败的宝贝（2 个）"));
        QTableWidget* table = failed->table();
        QCOMPARE(table->rowCount(), 2);
        // Column 1 holds the item number and column 3 the reason text. The rows follow the items'
        // order in the run, so row 1's failure comes before row 4's.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("650000000001"));
        QCOMPARE(table->item(0, 3)->text(), Q(tallowin::ReasonText(tallowin::ItemReason::NoPage)));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("650000000004"));
        QCOMPARE(table->item(1, 3)->text(), Q(tallowin::ReasonText(tallowin::ItemReason::NoTitle)));
        // The failed rows stay in the list for the next run.
        QCOMPARE(w.f.window->itemList()->RowCount(), 2);
    }

    void anUnfinishedRunsJournalIsOfferedAndWrittenOnYes() {
        RunWindow w;
        const std::string csv = LeaveJournal(w);
        QVERIFY(!csv.empty());
        // The answers are used in order: Yes recovers the journal, and No declines going on with
        // the run, so the package is written at once.
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::Yes);
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::No);  // not continued: written now
        w.controller->OfferRecovery();

        // Two messages are shown: the recovery offer with its 2-of-3 count, then the question
        // about the one item left.
        QCOMPARE(w.f.dialogs.messages.size(), std::size_t{2});
        QVERIFY(w.f.dialogs.messages[0].text.contains(QStringLiteral("已采集 2 个宝贝（共 3 个）")));
        QVERIFY(w.f.dialogs.messages[1].text.contains(QStringLiteral("还有 1 个宝贝没有采集")));
        // Only the two journalled titles reach the package. The uncollected row's title must be
        // absent.
        const std::string package = ReadGbk(csv);
        QVERIFY(package.find("留下的一") != std::string::npos);
        QVERIFY(package.find("留下的三") != std::string::npos);
        QVERIFY(package.find("没采到的") == std::string::npos);
        // The recovered items leave the list; the one never collected stays for the next run.
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        // The one remaining row must be the uncollected 1002.
        QCOMPARE(QString::fromStdString(w.f.window->itemList()->Rows()[0].id), QStringLiteral("1002"));
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        QVERIFY(report != nullptr);
        // The success label counts the two recovered records.
        QCOMPARE(report->successLabel()->text(), QStringLiteral("成功下载： 2"));
        // The row never collected did not fail: it went back to the list.
        QCOMPARE(report->windowTitle(), QStringLiteral("数据包已恢复！"));
        // The uncollected row is reported as put back rather than failed, so the why-failed button
        // stays hidden.
        QCOMPARE(report->failureLabel()->text(), QStringLiteral("没有采集完，已放回列表： 1"));
        QVERIFY(!report->whyFailedButton()->isVisibleTo(report));
        // Once written, the journal is no longer unfinished.
        QVERIFY(tallowin::UnfinishedJournals(w.f.context.runDirectory).empty());
    }

    void aKilledRechecksJournalOnlyWritesItsChanges() {
        RunWindow w;
        const std::vector<tallowin::ItemRow> rows = {{"变了的一", "", "http://x/item.htm?id=1001", "1001"},
                                                     {"没检查的", "", "http://x/item.htm?id=1002", "1002"},
                                                     {"变了的三", "", "http://x/item.htm?id=1003", "1003"}};
        // The Recheck origin names an original package that does not exist. The rows are kept out
        // of the list.
        const std::string csv =
            LeaveJournal(w, rows, {0, 2}, false, {tallowin::JournalKind::Recheck, "/gone/original.csv"});
        QVERIFY(!csv.empty());
        // Two Yes answers are queued, but a recheck journal asks only once. The second answer is
        // never used, so the controller never starts running.
        w.f.dialogs.questionAnswers = {tallowin::Answer::Yes, tallowin::Answer::Yes};
        w.controller->OfferRecovery();

        // No offer to go on: a copy run would copy the item not checked whole.
        QVERIFY(!w.controller->Running());
        // Only the count message is shown: 2 changed items out of 3.
        QCOMPARE(w.f.dialogs.messages.size(), std::size_t{1});
        QVERIFY(w.f.dialogs.messages[0].text.contains(QStringLiteral("已找到 2 个有变化的宝贝（共 3 个宝贝）")));
        QVERIFY(gui_testing::LogBoxText(*w.f.window).contains(QStringLiteral("不能继续")));
        const std::string package = ReadGbk(csv);
        // The package holds exactly the two changed items' records.
        QCOMPARE(PackageRecords(csv).size(), std::size_t{2});
        QVERIFY(package.find("没检查的") == std::string::npos);
        // The items not checked are no rows to copy.
        QCOMPARE(w.f.window->itemList()->RowCount(), 0);
        // The recheck journal is consumed like any other.
        QVERIFY(tallowin::UnfinishedJournals(w.f.context.runDirectory).empty());
    }

    void theRowsARecoveredRunDidNotFinishComeBackToTheList() {
        RunWindow w;
        // Nothing is listed, so the one row that comes back can only come from the journal.
        const std::string csv = LeaveJournal(w, false);
        QVERIFY(!csv.empty());
        QCOMPARE(w.f.window->itemList()->RowCount(), 0);
        w.f.dialogs.questionAnswers = {tallowin::Answer::Yes, tallowin::Answer::No};
        w.controller->OfferRecovery();
        // Yes then No writes the two journalled records. Row 1002 returns with the address it had
        // in the journal.
        QCOMPARE(PackageRecords(csv).size(), std::size_t{2});
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        const tallowin::ItemRow row = w.f.window->itemList()->Rows()[0];
        QCOMPARE(QString::fromStdString(row.id), QStringLiteral("1002"));
        QCOMPARE(QString::fromStdString(row.address), QStringLiteral("http://x/item.htm?id=1002"));
    }

    // Five ids run from 650000000100 to 650000000104. The journal holds rows 1 and 3, so rows 0, 2
    // and 4 still need fetching.
    void aRecoveredRunContinuesAndWritesEveryItemOnce() {
        RunWindow w;
        QVERIFY(w.started);
        std::vector<tallowin::ItemRow> rows;
        for (int i = 0; i < 5; ++i) {
            const std::string id = std::to_string(650000000100LL + i);
            rows.push_back({"恢复的" + std::to_string(i), "", "http://x/item.htm?id=" + id, id});
        }
        const std::string csv = LeaveJournal(w, rows, {1, 3}, false);
        QVERIFY(!csv.empty());
        // A row the user had in the list besides: it stays after the run's rows and is not collected.
        w.f.window->itemList()->AppendRows({{"别的", "", "http://x/item.htm?id=650000000999", "650000000999"}});
        // Yes recovers and Yes goes on, so a run starts for the three uncollected rows.
        w.f.dialogs.questionAnswers = {tallowin::Answer::Yes, tallowin::Answer::Yes};
        w.controller->OfferRecovery();
        // The run starts inside OfferRecovery. The list then holds the five run rows ahead of the
        // extra one: 6 rows.
        QVERIFY(w.controller->Running());
        QCOMPARE(w.f.window->itemList()->RowCount(), 6);
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);

        // Records are keyed by column 36, the item id, and hold column 0, the title. A failed
        // emplace means an id was written twice, and QVERIFY2 prints that id.
        std::map<std::string, std::string> titles;
        for (const std::vector<std::string>& record : PackageRecords(csv)) {
            QVERIFY(record.size() > 36);
            QVERIFY2(titles.emplace(record[36], record[0]).second, record[36].c_str());
        }
        // Five distinct ids for five rows means every item was written exactly once.
        QCOMPARE(titles.size(), rows.size());
        // The journalled items were not fetched again: their records are the journal's.
        QCOMPARE(QString::fromStdString(titles[rows[1].id]), QStringLiteral("恢复的1"));
        QCOMPARE(QString::fromStdString(titles[rows[3].id]), QStringLiteral("恢复的3"));
        // Row 0 was fetched from the market, so its record's title is not the one the row carried.
        QVERIFY(titles[rows[0].id] != "恢复的0");
        // The run's rows leave the list and only the extra row remains.
        QCOMPARE(w.f.window->itemList()->RowCount(), 1);
        QCOMPARE(QString::fromStdString(w.f.window->itemList()->Rows()[0].id), QStringLiteral("650000000999"));
        // The success count covers journalled and newly fetched items alike: 2 + 3 = 5.
        QCOMPARE(w.controller->completionWindow()->successLabel()->text(), QStringLiteral("成功下载： 5"));
        QVERIFY(tallowin::UnfinishedJournals(w.f.context.runDirectory).empty());
    }

    // For each of three items, the second main picture fails by reset and the first description
    // picture by an empty answer.
    void failedPicturesAreListedAndFetchedAgainIntoThePackage() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(3);
        std::vector<std::string> faulted;
        for (int i = 0; i < 3; ++i) {
            const std::string id = std::to_string(650000000000LL + i);
            faulted.push_back(market::MarketMainPictures(id)[1]);
            faulted.push_back(market::MarketDescriptionPictures(id)[0]);
            // faulted[size - 2] is the main picture just pushed, and back() is the description
            // picture.
            w.server->State().SetFault(faulted[faulted.size() - 2], market::Fault::Reset);
            w.server->State().SetFault(faulted.back(), market::Fault::Empty);
        }
        const std::string csv = w.ChooseFile("pictures.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        QTableWidget* table = report->picturesTable();
        QVERIFY(report->retryPicturesButton()->isVisibleTo(report));
        QVERIFY(table->rowCount() > 0);
        const QString host = QStringLiteral("http://") + QString::fromStdString(w.server->HostPort());
        int faultedRows = 0;
        std::vector<std::string> mainFiles;
        for (int row = 0; row < table->rowCount(); ++row) {
            const std::string path = table->item(row, 2)->text().mid(host.size()).toStdString();
            if (std::find(faulted.begin(), faulted.end(), path) == faulted.end())
                continue;
            ++faultedRows;
            // Column 0 holds the item number, which shares the 6500000000 prefix of these ids.
            // Column 1 holds the kind, and column 3 must hold a reason.
            QVERIFY(table->item(row, 0)->text().startsWith(QStringLiteral("6500000000")));
            const QString kind = table->item(row, 1)->text();
            QVERIFY2(kind == QStringLiteral("主图") || kind.contains(QStringLiteral("描述图片")), qPrintable(kind));
            QVERIFY(!table->item(row, 3)->text().isEmpty());
        }
        QVERIFY(faultedRows > 0);
        tallowin::FailedPictureList list;
        // The failed-picture list kept with the package gives the picture folder and file names.
        // Main pictures are expected there as .tbi files once the retry succeeds.
        QVERIFY(tallowin::ReadFailedPictureList(csv, list));
        for (const tallowin::FailedPicture& picture : list.pictures) {
            if (picture.kind == tallowin::PictureKind::Main)
                mainFiles.push_back(list.pictureFolder + "/" + picture.file + ".tbi");
        }

        // With the faults cleared, every faulted picture can be fetched on retry.
        w.server->State().ClearFaults();
        report->retryPicturesButton()->click();
        // The button is disabled while the retry runs and enabled again when it ends, so waiting
        // for it to be enabled waits for the retry.
        QVERIFY(!report->retryPicturesButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(report->retryPicturesButton()->isEnabled(), 60000);
        // What is left fails whatever is tried: the blank GIF, the "404" page, the empty answer.
        for (int row = 0; row < table->rowCount(); ++row) {
            const std::string path = table->item(row, 2)->text().mid(host.size()).toStdString();
            QVERIFY2(std::find(faulted.begin(), faulted.end(), path) == faulted.end(), path.c_str());
        }
        // A retried description picture's market URL must no longer appear in the package.
        const std::string package = ReadGbk(csv);
        for (const std::string& path : faulted) {
            if (path.starts_with("/pictures/desc/"))
                QVERIFY2(package.find(host.toStdString() + path) == std::string::npos, path.c_str());
        }
        // Each retried main picture now has a non-empty file.
        QVERIFY(!mainFiles.empty());
        for (const std::string& file : mainFiles) {
            QVERIFY2(std::filesystem::file_size(file) > 0, file.c_str());
        }
        // The retry rewrites the package without adding records: still three.
        QCOMPARE(PackageRecords(csv).size(), std::size_t{3});
        // The retry is also recorded in the log box.
        QVERIFY(gui_testing::LogBoxText(*w.f.window).contains(QStringLiteral("重新下载失败的图片：")));
    }

    void incompleteAndChannelErrorItemsShowWhatTheyLackAndCountApart() {
        // The report is filled by hand, so the completion window is tested with no run and no
        // controller.
        tallowin::RunReport report;
        report.end = tallowin::RunEnd::Finished;
        report.itemTotal = 4;
        report.recordCount = 2;
        report.failedCount = 2;
        report.packageWritten = true;
        report.nonGbkTitles = 3;
        report.nonGbkValues = 1;
        // The four outcomes are: one written, one incomplete with what it lacks, one channel error
        // with its message, and one with no page. Item numbers are 700000000000 + row.
        const struct {
            tallowin::ItemReason reason;
            const char* detail;
        } ends[] = {{tallowin::ItemReason::Written, ""},
                    {tallowin::ItemReason::Incomplete, "缺少：价格、类目"},
                    {tallowin::ItemReason::ChannelError, "isv.item-not-exist 宝贝不存在"},
                    {tallowin::ItemReason::NoPage, ""}};
        for (int row = 0; row < 4; ++row) {
            tallowin::ItemOutcome outcome;
            outcome.row = row;
            outcome.itemNumber = std::to_string(700000000000LL + row);
            outcome.reason = ends[row].reason;
            outcome.detail = ends[row].detail;
            report.outcomes.push_back(outcome);
        }
        tallowin::Endpoints endpoints;
        tallowin::CompletionWindow window(report, endpoints, {}, {});
        // recordCount is 2, yet only the Written outcome counts as a success. The incomplete item
        // gets its own label instead.
        QCOMPARE(window.successLabel()->text(), QStringLiteral("成功下载： 1"));
        QVERIFY(window.incompleteLabel()->isVisibleTo(&window));
        QCOMPARE(window.incompleteLabel()->text(), QStringLiteral("信息不完整： 1"));
        // The failure label shows failedCount, 2: the channel error and the missing page.
        QCOMPARE(window.failureLabel()->text(), QStringLiteral("下载失败： 2"));
        // No picture failed, so the pictures table and the retry button stay hidden.
        QVERIFY(!window.picturesTable()->isVisibleTo(&window));
        QVERIFY(!window.retryPicturesButton()->isVisibleTo(&window));
        QVERIFY(window.gbkLabel()->isVisibleTo(&window));
        // The label reports nonGbkTitles (3) and nonGbkValues (1) separately.
        QCOMPARE(window.gbkLabel()->text(), QStringLiteral("GBK不能表示的字符已改成“?”：3 个标题，1 个其他值"));

        // Clicking the incomplete label opens the same list window. Its title counts failed and
        // incomplete items apart.
        QTest::mouseClick(window.incompleteLabel(), Qt::LeftButton);
        auto* failed = window.findChild<tallowin::FailedItemsWindow*>();
        QVERIFY(failed != nullptr);
        QCOMPARE(failed->windowTitle(), QStringLiteral("失败的宝贝（2 个）、信息不完整的宝贝（1 个）"));
        QTableWidget* table = failed->table();
        QCOMPARE(table->rowCount(), 3);
        // A detail is added after the reason text in fullwidth parentheses, and an empty detail
        // adds nothing. The Written outcome is left out, so the rows are items 700000000001 to
        // 700000000003.
        const QString expected[] = {
            Q(tallowin::ReasonText(tallowin::ItemReason::Incomplete)) + QStringLiteral("（缺少：价格、类目）"),
            Q(tallowin::ReasonText(tallowin::ItemReason::ChannelError)) +
                QStringLiteral("（isv.item-not-exist 宝贝不存在）"),
            Q(tallowin::ReasonText(tallowin::ItemReason::NoPage))};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(table->item(row, 1)->text(), QString::number(700000000001LL + row));
            QCOMPARE(table->item(row, 3)->text(), expected[row]);
        }
    }

    // Cancel leaves the journal and all three rows in place. The later No drops the journal
    // without writing any package, and the list keeps its three rows.
    void anUnfinishedRunsJournalStaysOnCancelAndGoesOnNo() {
        RunWindow w;
        const std::string csv = LeaveJournal(w);
        QVERIFY(!csv.empty());
        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::Cancel);
        w.controller->OfferRecovery();
        QCOMPARE(tallowin::UnfinishedJournals(w.f.context.runDirectory).size(), std::size_t{1});
        QCOMPARE(w.f.window->itemList()->RowCount(), 3);

        w.f.dialogs.questionAnswers.push_back(tallowin::Answer::No);
        w.controller->OfferRecovery();
        QVERIFY(tallowin::UnfinishedJournals(w.f.context.runDirectory).empty());
        QVERIFY(!std::filesystem::exists(csv));
        QCOMPARE(w.f.window->itemList()->RowCount(), 3);
    }

    void theReportFitsItsRowsAndSaysWhyAFolderDidNotOpen() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(3);
        // Faulting row 1 gives the run a failure, so the why-failed button is shown.
        w.server->State().SetFault("650000000001", market::Fault::Reset);
        // The test replaces RunWindow's recording opener with one that fails and hands back its
        // error text.
        w.controller->SetOpener([](const std::string&, std::string* error) {
            *error = "没有可以打开它的默认程序（xdg-open 退出码 3）";
            return false;
        });
        w.ChooseFile("fits.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        tallowin::CompletionWindow* report = w.controller->completionWindow();
        // Showing the report lays it out, so the sizes and geometry checked below are real.
        report->show();
        QCOMPARE(report->windowTitle(), QStringLiteral("复制完成！"));
        QVERIFY(report->whyFailedButton()->isVisibleTo(report));
        // Every label and button gets the room its text asks for, inside the window.
        for (QWidget* part : report->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(report) || part->parentWidget() != report)
                continue;
            QVERIFY2(part->height() >= part->sizeHint().height(), qPrintable(part->objectName()));
            QVERIFY2(report->rect().contains(part->geometry()), qPrintable(part->objectName()));
        }
        QVERIFY(report->headingLabel()->height() >= report->headingLabel()->sizeHint().height());

        // The click runs the opener off the GUI thread, so QTRY waits for the failure message to
        // arrive.
        report->openFolderButton()->click();
        // The opener's failure comes back from its thread.
        QTRY_VERIFY(!w.f.dialogs.messages.empty() && w.f.dialogs.LastText().startsWith(QStringLiteral("无法打开")));
        QCOMPARE(w.f.dialogs.LastTitle(), QStringLiteral("提示"));
        QVERIFY2(w.f.dialogs.LastText().contains(QStringLiteral("无法打开数据包所在的文件夹")),
                 qPrintable(w.f.dialogs.LastText()));
        QVERIFY(w.f.dialogs.LastText().contains(QStringLiteral("没有可以打开它的默认程序")));
    }

    // Every item succeeds, so OpenFailedItems returns nullptr instead of opening a window.
    void aRunWithoutFailuresOffersNoList() {
        RunWindow w;
        QVERIFY(w.started);
        w.AddRows(2);
        w.ChooseFile("clean.csv");
        w.f.window->startRunButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);
        QVERIFY(w.controller->completionWindow()->OpenFailedItems() == nullptr);
    }
};

// QTEST_MAIN runs each private slot in turn. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(RunProgressGuiTest)
#include "run_progress_gui_test.moc"
