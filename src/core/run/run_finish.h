#pragma once
// The writers of a run's package: the last worker's at the normal end, the stop command's, a recovered run's, and
// the one all three share.

#include <functional>
#include <string>
#include <string_view>

#include "package/clean_body.h"
#include "package/package_writer.h"
#include "run/collection_run.h"
#include "run/run_journal.h"
#include "settings/options.h"

namespace tallowin {

// The last worker's end of the run: counts, end-of-run clean-up, the file, then RunEnded.
void FinishRun(RunContext& run, int workerNumber, int lastPosition);

// The stop command's writer: counts, stop clean-up, the file. The workers have left and appends are closed.
RunReport WriteStopPackage(RunContext& run);

// The file (header, the body cleaned as `cleanup` decided, placeholders, GBK) through `sink`, the check's summary
// line when anything is off, then the two log lines of a written file or the reason it was not. Sets
// report.packageWritten and report.error; when the write failed, clears writtenRows and turns Written outcomes into
// NotWritten. `log` takes the message after the time stamp.
void WritePackage(std::string_view body, const BodyCleanup& cleanup, int packageLayout,
                  const std::string& pictureFolder, PackageSink& sink,
                  const std::function<void(const std::string& message)>& log, RunReport& report);

// What the log says before a package file is written when pictures failed that can be fetched again; "" when none.
// Before, as the package's place is the last line of a run's log.
std::string FailedPicturesNote(const RunReport& report);

// After a package file was written: the list of its failed pictures beside it (FailedPicturesPathFor), or no list
// when none failed (a list left by an earlier package of that name goes). A list that cannot be written is said in
// the log; the package stands.
void KeepFailedPictures(const RunReport& report, const std::string& pictureFolder, int packageLayout,
                        const std::function<void(const std::string& message)>& log);

// Writes the package of a recovered run with the same clean-up, check and writer as the end of a run, then removes
// the journal when the package was written. `log` receives whole log lines (time stamp and "\r\n" included).
// The report's end is Finished; its outcomes say Written for the rows in the package and Stopped for the others.
RunReport WriteRecoveredPackage(const RecoveredRun& run, const OptionSnapshot& options,
                                const std::function<void(const std::string& line)>& log);

}  // namespace tallowin
