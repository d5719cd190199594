#include "run/run_finish.h"

#include <algorithm>

#include "package/clean_body.h"
#include "package/package_writer.h"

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
    return report;
}

std::string TakeBody(RunContext& run) {
    std::lock_guard lock(run.state.runLock);
    return run.state.packageBody;
}

// Header, placeholders, GBK, then the sink; the two log lines of a written file, or the reason it was not.
void WriteFile(RunContext& run, const std::string& cleanedBody, RunReport& report) {
    const std::string bytes = PackageBytes(cleanedBody, run.packageLayout);
    std::shared_ptr<PackageSink> sink = run.setup.sink;
    if (!sink)
        sink = std::make_shared<FileSink>(run.setup.path.csvPath);
    std::string error;
    report.packageWritten = sink->Write(bytes, &error);
    if (report.packageWritten) {
        run.Log(" 文件写成功！\r\n");
        run.Log(" 数据包存放位置" + report.csvPath + "\r\n");
    } else {
        // The records collected reached no file: their rows are as unwritten as the failed ones.
        report.writtenRows.clear();
        for (ItemOutcome& outcome : report.outcomes) {
            if (outcome.reason == ItemReason::Written)
                outcome.reason = ItemReason::NotWritten;
        }
        report.error = error.empty() ? "无法写入 " + report.csvPath : error;
        run.Log(" 数据包写入失败：" + report.error + "\r\n");
    }
}

}  // namespace

void FinishRun(RunContext& run, int workerNumber, int lastPosition) {
    RunReport report = Totals(run, RunEnd::Finished);
    const std::string body = CleanPackageBody(TakeBody(run), CleanVariant::EndOfRun, run.Options(),
                                              [&run](const std::string& message) { run.Log(message); });
    run.Log("  线程：" + std::to_string(workerNumber) + " 第：" + std::to_string(lastPosition) + "/" +
            std::to_string(report.itemTotal) + " 个宝贝 下载完成！成功： " + std::to_string(report.recordCount) +
            " 失败：" + std::to_string(report.failedCount) + " 正在写文件...\r\n");
    WriteFile(run, body, report);
    run.host->RunEnded(report);
}

RunReport WriteStopPackage(RunContext& run) {
    RunReport report = Totals(run, RunEnd::StoppedWithPackage);
    const std::string body = CleanPackageBody(TakeBody(run), CleanVariant::Stop, run.Options(),
                                              [&run](const std::string& message) { run.Log(message); });
    WriteFile(run, body, report);
    return report;
}

}  // namespace tallowin
