#include "run/run_finish.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "file_write.h"
#include "package/clean_body.h"
#include "package/package_check.h"
#include "package/package_writer.h"
#include "package/record_layout.h"
#include "platform.h"
#include "run/leftover_pictures.h"
#include "web/codepage.h"
#include "web/text.h"

namespace tallowin {
namespace {

RunReport Totals(RunContext& run, RunEnd end) {
    RunReport report;
    report.end = end;
    report.csvPath = run.setup.path.csvPath;
    report.outputFolder = run.setup.path.outputFolder;
    std::lock_guard lock(run.state.runLock);
    run.state.failedCount = run.state.itemTotal - run.state.recordCount;
    report.itemTotal = run.state.itemTotal;
    report.recordCount = run.state.recordCount;
    report.failedCount = run.state.failedCount;
    report.writtenRows = run.state.writtenRows;
    std::sort(report.writtenRows.begin(), report.writtenRows.end());
    report.outcomes = run.state.outcomes;
    report.failedPictures = run.state.failedPictures;
    return report;
}

// The body leaves the run's state: the package writer is its last reader, and a large package is not held twice.
std::string TakeBody(RunContext& run) {
    std::lock_guard lock(run.state.runLock);
    return std::move(run.state.packageBody);
}

// The package is out: the journal that backed it goes. When it is not, the journal stays for a later recovery.
void SettleJournal(RunContext& run, const RunReport& report) {
    if (!run.journal.IsOpen()) {
        // A resumed run whose journal could not be reopened: its records are in the package now.
        if (report.packageWritten && run.setup.resume)
            DiscardJournal(run.setup.resume->journalPath);
        return;
    }
    if (report.packageWritten) {
        if (!run.setup.sink)
            SyncFileToDisk(run.setup.path.csvPath);
        run.journal.Remove();
    } else {
        run.journal.Close();
        run.Log(" 已采集的宝贝仍保存在恢复文件 " + run.journal.Path() + "，下次启动时可以用它写出数据包\r\n");
    }
}

// The sink of the run: its own, or the file at csvPath.
void WriteFile(RunContext& run, const std::string& body, const BodyCleanup& cleanup, RunReport& report) {
    // A re-check asked for no update package: its records stay with it, for the window to write on request.
    if (run.setup.recheck && run.setup.path.csvPath.empty() && !run.setup.sink)
        return;
    std::shared_ptr<PackageSink> sink = run.setup.sink;
    if (!sink)
        sink = std::make_shared<FileSink>(run.setup.path.csvPath);
    const auto log = [&run](const std::string& message) { run.Log(message); };
    if (const std::string note = FailedPicturesNote(report); !note.empty() && !run.setup.sink)
        log(note);
    WritePackage(body, cleanup, run.packageLayout, run.PictureFolder(), *sink, log, report);
    // Before the journal goes: a crash in between leaves the journal, whose entries hold the failed pictures too.
    if (report.packageWritten && !run.setup.sink)
        KeepFailedPictures(report, run.PictureFolder(), run.packageLayout, log);
    if (report.packageWritten)
        run.RecordCopies();
    SettleJournal(run, report);
}

// The fields missing on most titled items, said at the end of a run that wrote or tried to write its package.
void LogLayout(RunContext& run, RunReport& report) {
    run.LogPacingNotices();
    report.layoutLines = run.layout.Lines();
    for (const std::string& line : report.layoutLines)
        run.Log(" " + line + "\r\n");
}

}  // namespace

void FinishRun(RunContext& run, int workerNumber, int lastPosition) {
    RunReport report = Totals(run, RunEnd::Finished);
    LogLayout(run, report);
    const std::string body = TakeBody(run);
    const BodyCleanup cleanup(body, CleanVariant::EndOfRun, run.Options(),
                              [&run](const std::string& message) { run.Log(message); });
    const std::string where = "  线程：" + std::to_string(workerNumber) + " 第：" + std::to_string(lastPosition) + "/" +
                              std::to_string(report.itemTotal) + " 个宝贝 ";
    if (run.setup.recheck) {
        // A re-check's records are its changed items: the unchanged ones were checked, not failed.
        const auto unchanged = std::count_if(report.outcomes.begin(), report.outcomes.end(),
                                             [](const ItemOutcome& o) { return o.reason == ItemReason::Checked; });
        run.Log(where + "检查完成！有变化： " + std::to_string(report.recordCount) + " 没有变化：" +
                std::to_string(unchanged) + " 其他（下架、拦截、失败或没有检查）：" +
                std::to_string(report.itemTotal - report.recordCount - unchanged) +
                (run.setup.path.csvPath.empty() && !run.setup.sink ? "\r\n" : " 正在写文件...\r\n"));
    } else {
        run.Log(where + "下载完成！成功： " + std::to_string(report.recordCount) + " 失败：" +
                std::to_string(report.failedCount) + " 正在写文件...\r\n");
    }
    WriteFile(run, body, cleanup, report);
    run.host->RunEnded(report);
}

void WritePackage(std::string_view body, const BodyCleanup& cleanup, int packageLayout,
                  const std::string& pictureFolder, PackageSink& sink,
                  const std::function<void(const std::string& message)>& log, RunReport& report) {
    // The body is cleaned, checked and written a run of records at a time; after a failed write the walk goes on
    // for the check alone, and a sink that took no bytes at all leaves the check to a walk of its own.
    PackageCheck check;
    bool checked = false;
    const auto walk = [&](const PieceWriter& write) {
        bool going = true;
        cleanup.ForEachPiece(body, [&](std::string_view cleaned) {
            check += CheckPackageBody(cleaned, packageLayout, pictureFolder);
            going = going && write(cleaned);
            return true;
        });
        checked = true;
        return going;
    };
    std::string error;
    report.packageWritten = sink.WritePieces(
        [&](const PieceWriter& write) {
            if (!write(Utf8ToGbk(PackageHeader(packageLayout), '?')))
                return false;
            return walk([&write](std::string_view cleaned) {
                return ForEachPackageTextPiece(cleaned,
                                               [&write](std::string_view piece) { return WriteAsGbk(piece, write); });
            });
        },
        &error);
    if (!checked)
        walk([](std::string_view) { return true; });
    if (const std::string problems = PackageCheckSummary(check); !problems.empty())
        log(problems);
    report.nonGbkTitles = check.nonGbkTitles;
    report.nonGbkValues = check.nonGbkValues;
    if (report.packageWritten) {
        log(" 文件写成功！\r\n");
        log(" 数据包存放位置" + report.csvPath + "\r\n");
        return;
    }
    // The records collected reached no file: their rows are as unwritten as the failed ones.
    report.writtenRows.clear();
    report.failedPictures.clear();
    for (ItemOutcome& outcome : report.outcomes) {
        if (outcome.Written())
            outcome.reason = ItemReason::NotWritten;
    }
    report.error = error.empty() ? "无法写入 " + report.csvPath : error;
    log(" 数据包写入失败：" + report.error + "\r\n");
}

namespace {

std::vector<FailedPicture> RetryablePictures(const RunReport& report) {
    std::vector<FailedPicture> pictures;
    for (const FailedPicture& picture : report.failedPictures) {
        if (picture.Retryable())
            pictures.push_back(picture);
    }
    return pictures;
}

}  // namespace

std::string FailedPicturesNote(const RunReport& report) {
    const std::size_t count = RetryablePictures(report).size();
    if (count == 0)
        return {};
    return " " + std::to_string(count) + " 张图片没有下载成功，将记在 " + FailedPicturesPathFor(report.csvPath) +
           "，可以重新下载（完成窗口的“重新下载失败的图片”，或 tallowin-collect --retry-pictures）\r\n";
}

void KeepFailedPictures(const RunReport& report, const std::string& pictureFolder, int packageLayout,
                        const std::function<void(const std::string& message)>& log) {
    const std::string path = FailedPicturesPathFor(report.csvPath);
    FailedPictureList list;
    list.pictures = RetryablePictures(report);
    if (list.pictures.empty()) {
        std::error_code ignored;
        std::filesystem::remove(FilePath(path), ignored);
        return;
    }
    list.pictureFolder = pictureFolder;
    list.packageLayout = packageLayout;
    std::string error;
    if (!WriteFileAtomically(path, FailedPictureListText(list), &error))
        log(" 失败图片列表没有写成功（" + error + "），这些图片不能再重新下载\r\n");
}

RunReport WriteStopPackage(RunContext& run) {
    RunReport report = Totals(run, RunEnd::StoppedWithPackage);
    LogLayout(run, report);
    const std::string body = TakeBody(run);
    const BodyCleanup cleanup(body, CleanVariant::Stop, run.Options(),
                              [&run](const std::string& message) { run.Log(message); });
    WriteFile(run, body, cleanup, report);
    return report;
}

RunReport WriteRecoveredPackage(const RecoveredRun& run, const OptionSnapshot& options,
                                const std::function<void(const std::string& line)>& log) {
    const auto say = [&log](const std::string& message) {
        if (log)
            log(NowText() + message);
    };
    if (!run.damage.empty())
        say(" " + run.damage + "\r\n");

    std::vector<const JournalEntry*> entries;
    std::set<int> rows;
    for (const JournalEntry& entry : run.entries) {
        if (entry.row >= 0 && entry.row < static_cast<int>(run.rows.size()) && rows.insert(entry.row).second)
            entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->row < b->row; });
    std::string body;
    for (const JournalEntry* entry : entries)
        body += entry->record;

    RunReport report;
    report.end = RunEnd::Finished;
    report.recovered = true;
    report.csvPath = run.path.csvPath;
    report.outputFolder = run.path.outputFolder;
    report.itemTotal = static_cast<int>(run.rows.size());
    report.recordCount = static_cast<int>(entries.size());
    report.failedCount = report.itemTotal - report.recordCount;
    for (const JournalEntry* entry : entries) {
        report.writtenRows.push_back(entry->row);
        report.failedPictures.insert(report.failedPictures.end(), entry->failedPictures.begin(),
                                     entry->failedPictures.end());
    }
    for (std::size_t row = 0; row < run.rows.size(); ++row) {
        ItemOutcome outcome;
        outcome.row = static_cast<int>(row);
        outcome.itemNumber = run.rows[row].id;
        outcome.title = run.rows[row].title;
        outcome.reason = rows.count(static_cast<int>(row)) ? ItemReason::Written : ItemReason::Stopped;
        report.outcomes.push_back(std::move(outcome));
    }

    const BodyCleanup cleanup(body, CleanVariant::EndOfRun, options, say);
    FileSink sink(run.path.csvPath);
    if (const std::string note = FailedPicturesNote(report); !note.empty())
        say(note);
    WritePackage(body, cleanup, run.packageLayout, run.path.outputFolder + run.path.packageName, sink, say, report);
    if (report.packageWritten) {
        SyncFileToDisk(run.path.csvPath);
        KeepFailedPictures(report, run.path.outputFolder + run.path.packageName, run.packageLayout, say);
        if (const std::string leftovers = ClearLeftoverPictures(run); !leftovers.empty())
            say(leftovers);
        DiscardJournal(run.journalPath);
    } else {
        say(" 恢复文件保留在 " + run.journalPath + "\r\n");
    }
    return report;
}

}  // namespace tallowin
