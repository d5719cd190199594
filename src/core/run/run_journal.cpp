#include "run/run_journal.h"

namespace tallowin {

std::string JournalPathFor(const std::string& csvPath) {
    return csvPath + ".journal";
}

RunJournal::~RunJournal() {
    Close();
}

bool RunJournal::Create(const std::string&, const PackagePath&, int, const std::vector<ItemRow>&, const std::string&,
                        std::string* error) {
    if (error)
        *error = "not yet";
    return false;
}

bool RunJournal::Continue(const RecoveredRun&, const std::string&, std::string* error) {
    if (error)
        *error = "not yet";
    return false;
}

bool RunJournal::Append(int, const std::string&, const std::string&) {
    return false;
}

bool RunJournal::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void RunJournal::Close() {}

void RunJournal::Remove() {}

std::vector<std::string> UnfinishedJournals(const std::string&) {
    return {};
}

bool ReadJournal(const std::string&, RecoveredRun&, std::string* error) {
    if (error)
        *error = "not yet";
    return false;
}

RunReport WriteRecoveredPackage(const RecoveredRun&, const OptionSnapshot&,
                                const std::function<void(const std::string& line)>&) {
    return {};
}

void DiscardJournal(const std::string&) {}

}  // namespace tallowin
