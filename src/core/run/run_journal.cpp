/*
 * Keeps a crash journal of a run's records as a file of crc32-checked frames. Create writes the
 * magic line and a header frame holding the package paths, layout, item rows and run origin.
 * Append adds one record frame per item and returns only after a sync covers it. Remove deletes
 * the file once the package is out. Each open journal is registered under the run directory, so
 * UnfinishedJournals can offer it later. ReadJournal parses the header, then entries up to the
 * first bad frame, keeping intactBytes so Continue can cut the tail and append again.
 */
#include "run/run_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "file_write.h"
#include "platform.h"
#include "settings/endpoints.h"
#include "web/md5.h"
#include "web/text.h"

namespace tallowin {
namespace fs = std::filesystem;

namespace {

// The file starts with this line; then frames: "J " length " " crc32 (8 hex digits) "\n" payload "\n".
constexpr std::string_view kMagic = "TALLOWIN-JOURNAL 1\n";
// The first field of every payload names its kind; ReadJournal refuses a header or entry whose
// kind does not match.
constexpr std::string_view kHeaderKind = "header";
constexpr std::string_view kRecordKind = "record";
// The header's run kinds; a header without one (written before re-checks) is a copy run's.
constexpr std::string_view kCopyRun = "copy";
constexpr std::string_view kRecheckRun = "recheck";
// Caps the length a frame head may declare when read, so a damaged head cannot make TakeFrame
// trust an absurd size.
constexpr std::size_t kMaxFrameBytes = 512u * 1024u * 1024u;

// ---- frames -----------------------------------------------------------------------------------------------------

void PutField(std::string& out, std::string_view value) {
    // Length-prefixed, so "abc" becomes "3:abc" and values may hold any bytes, colons and newlines
    // included.
    out += std::to_string(value.size());
    out += ':';
    out += value;
}

// Reads "<length>:<bytes>" at `at`; false when the payload does not hold one.
bool TakeField(std::string_view payload, std::size_t& at, std::string& value) {
    std::size_t length = 0;
    std::size_t digits = 0;
    // At most 12 digits, so the length cannot overflow; a 13th digit stops the loop and then fails
    // the ':' check.
    while (at < payload.size() && payload[at] >= '0' && payload[at] <= '9' && digits < 12) {
        length = length * 10 + static_cast<std::size_t>(payload[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || at >= payload.size() || payload[at] != ':')
        return false;
    ++at;
    // Compared against the remaining bytes rather than as at + length, which cannot wrap; a field
    // running past the payload fails.
    if (length > payload.size() - at)
        return false;
    value.assign(payload.substr(at, length));
    at += length;
    return true;
}

// Takes a field whose text is 1 to 12 decimal digits; there is no sign, so "2:-1" yields "-1" and
// fails on the '-'.
bool TakeNumber(std::string_view payload, std::size_t& at, long long& number) {
    std::string text;
    if (!TakeField(payload, at, text) || text.empty() || text.size() > 12)
        return false;
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

std::uint32_t Checksum(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        // zlib's crc32 takes a uInt length, so long payloads go in 1 GiB chunks; chaining the
        // running crc gives the same value as a single call.
        const std::size_t part = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(part));
        bytes.remove_prefix(part);
    }
    return static_cast<std::uint32_t>(crc);
}

std::string Frame(std::string_view payload) {
    char head[48];
    // For a payload "ab" the frame is "J 2 ", the crc as 8 hex digits, "\n", then "ab\n".
    std::snprintf(head, sizeof head, "J %zu %08x\n", payload.size(), static_cast<unsigned>(Checksum(payload)));
    std::string frame(head);
    frame.reserve(frame.size() + payload.size() + 1);
    frame += payload;
    frame += '\n';
    return frame;
}

// The frame's payload at `at`, which moves past it; false when no whole, intact frame starts there.
bool TakeFrame(std::string_view file, std::size_t& at, std::string_view& payload) {
    const std::size_t lineEnd = file.find('\n', at);
    // A head line over 40 bytes cannot be a frame head, which also keeps the copy below small.
    if (lineEnd == std::string_view::npos || lineEnd - at > 40)
        return false;
    const std::string head(file.substr(at, lineEnd - at));
    std::size_t length = 0;
    unsigned crc = 0;
    char tail = 0;
    // Exactly two conversions are required. A ninth hex digit or any other text after the crc is
    // caught by %c, giving three, so the frame is refused.
    if (std::sscanf(head.c_str(), "J %zu %8x%c", &length, &crc, &tail) != 2 || length > kMaxFrameBytes)
        return false;
    const std::size_t start = lineEnd + 1;
    // The payload must fit in the file and be followed by its '\n'; a frame cut before that
    // newline counts as unreadable.
    if (length > file.size() - start || start + length >= file.size() || file[start + length] != '\n')
        return false;
    payload = file.substr(start, length);
    // On a crc mismatch `at` is left unchanged, so the caller treats this frame as damaged.
    if (Checksum(payload) != crc)
        return false;
    at = start + length + 1;
    return true;
}

// ---- registration -------------------------------------------------------------------------------------------

fs::path RegistryFolder(const std::string& runDirectory) {
    return FilePath(runDirectory + "/options/journals");
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ignored;
    const fs::path absolute = fs::absolute(FilePath(path), ignored);
    // Falls back to the path as given when it cannot be made absolute. Normalising makes spellings
    // like "a/./b" and "a/b" give the same registration name.
    return absolute.empty() ? path : PathText(absolute.lexically_normal());
}

std::string RegistrationFile(const std::string& runDirectory, const std::string& journalPath) {
    // The file name is the MD5 hex of the absolute journal path, so registering one journal twice
    // rewrites the same file; its content is that path.
    return runDirectory + "/options/journals/" + Md5HexOfBytes(AbsolutePath(journalPath)) + ".txt";
}

void Register(const std::string& runDirectory, const std::string& journalPath) {
    std::error_code ignored;
    fs::create_directories(RegistryFolder(runDirectory), ignored);
    // Not finding a journal only costs the offer to recover it; the journal itself is what keeps the records.
    WriteFileAtomically(RegistrationFile(runDirectory, journalPath), AbsolutePath(journalPath));
}

void Unregister(const std::string& runDirectory, const std::string& journalPath) {
    std::error_code ignored;
    // Errors are ignored: a registration that is already gone is the wanted state.
    fs::remove(FilePath(RegistrationFile(runDirectory, journalPath)), ignored);
}

}  // namespace

std::string JournalPathFor(const std::string& csvPath) {
    return csvPath + ".journal";
}

// ---- writing ----------------------------------------------------------------------------------------------------

RunJournal::~RunJournal() {
    // Only closes the descriptor; the file and its registration stay, so an unfinished run's
    // journal remains for recovery.
    Close();
}

bool RunJournal::Create(const std::string& path, const PackagePath& package, int packageLayout,
                        const std::vector<ItemRow>& rows, const std::string& runDirectory, std::string* error,
                        const JournalOrigin& origin) {
    std::lock_guard lock(mutex_);
    // When opening fails with EEXIST, the message treats the existing file as the journal of an
    // unfinished run.
    const int fd = OpenForAppend(path, true);
    if (fd < 0) {
        if (error) {
            *error = errno == EEXIST ? "恢复文件 " + path + " 已经存在（可能是一次没有完成的采集）"
                                     : "无法创建恢复文件 " + path + "（" + std::strerror(errno) + "）";
        }
        return false;
    }
    std::string header(kHeaderKind);
    // The payload starts with its kind as a field ("6:header"), built by prefixing the length;
    // PutField appends the rest.
    header.insert(0, std::to_string(kHeaderKind.size()) + ":");
    PutField(header, package.csvPath);
    PutField(header, package.outputFolder);
    PutField(header, package.packageName);
    PutField(header, std::to_string(packageLayout));
    // The count comes before the rows, so ReadJournal knows how many groups of title, price,
    // address and id follow.
    PutField(header, std::to_string(rows.size()));
    for (const ItemRow& row : rows) {
        PutField(header, row.title);
        PutField(header, row.price);
        PutField(header, row.address);
        PutField(header, row.id);
    }
    // After the rows, so that the header reads as before up to them.
    PutField(header, origin.kind == JournalKind::Recheck ? kRecheckRun : kCopyRun);
    PutField(header, origin.recheckSource);
    PutField(header, origin.madePictureFolder ? "1" : "0");
    // The magic line and header must be synced before the journal counts as created. On failure
    // the partial file is removed, so no half-written journal stays at path.
    if (!AppendAll(fd, std::string(kMagic) + Frame(header)) || !SyncFileData(fd)) {
        if (error)
            *error = "无法写入恢复文件 " + path + "（" + std::strerror(errno) + "）";
        CloseFile(fd);
        std::error_code ignored;
        fs::remove(FilePath(path), ignored);
        return false;
    }
    // Syncing the folder makes the new file's directory entry durable as well as its data.
    SyncFolderOf(path);
    HoldWriterLock(fd);
    fd_ = fd;
    path_ = path;
    runDirectory_ = runDirectory;
    // Registered only once the header is durable.
    Register(runDirectory_, path_);
    return true;
}

bool RunJournal::Continue(const RecoveredRun& run, const std::string& runDirectory, std::string* error) {
    std::lock_guard lock(mutex_);
    if (WriterLockHeld(run.journalPath)) {
        if (error)
            *error = "恢复文件 " + run.journalPath + " 正由另一次采集使用";
        return false;
    }
    const int fd = OpenForAppend(run.journalPath, false);
    // Cuts the file back to intactBytes, the end of the last whole frame ReadJournal accepted, so
    // new frames follow a sound one rather than a damaged tail.
    if (fd < 0 || !CutFile(fd, run.intactBytes) || !SyncFileData(fd)) {
        if (error)
            *error = "无法续写恢复文件 " + run.journalPath + "（" + std::strerror(errno) + "）";
        if (fd >= 0)
            CloseFile(fd);
        return false;
    }
    HoldWriterLock(fd);
    fd_ = fd;
    path_ = run.journalPath;
    runDirectory_ = runDirectory;
    Register(runDirectory_, path_);
    return true;
}

bool RunJournal::Append(int row, const std::string& itemNumber, const std::string& record,
                        const std::vector<FailedPicture>& failedPictures) {
    // The frame is built before the mutex is taken, so a long record does not hold up other
    // appenders.
    std::string payload;
    payload.reserve(record.size() + itemNumber.size() + 40);
    PutField(payload, kRecordKind);
    PutField(payload, std::to_string(row));
    PutField(payload, itemNumber);
    PutField(payload, record);
    // Last and only when there are any, so that an entry without failed pictures reads as before.
    if (!failedPictures.empty())
        PutField(payload, FailedPicturesText(failedPictures));
    const std::string frame = Frame(payload);
    std::unique_lock lock(mutex_);
    // After a failed write or sync the journal is closed, and every later Append returns false.
    if (fd_ < 0)
        return false;
    if (!AppendAll(fd_, frame)) {
        CloseLocked(lock);
        return false;
    }
    // written_ counts appended frames and durable_ the count a finished sync covered; this entry
    // returns only when durable_ reaches its own number.
    const unsigned long long mine = ++written_;
    while (durable_ < mine) {
        if (fd_ < 0)
            return false;  // the sync that was to cover this entry failed
        // Another appender is syncing: wait, then check again whether its sync covered this entry.
        if (syncing_) {
            synced_.wait(lock);
            continue;
        }
        // This appender syncs for everyone who wrote before it; those who write meanwhile take the next turn.
        syncing_ = true;
        // Example: entries 5 to 7 are written before this line, and entry 5's appender syncs with
        // covered = 7. The appenders of 6 and 7 wake to durable_ = 7 and return without syncing.
        const unsigned long long covered = written_;
        const int fd = fd_;
        // The lock is released during the sync so others can append; frames written meanwhile are
        // covered by the next turn.
        lock.unlock();
        const bool synced = SyncFileData(fd);
        lock.lock();
        syncing_ = false;
        if (synced)
            durable_ = covered;
        synced_.notify_all();
        if (!synced) {
            // A failed sync closes the journal; appenders waiting on it find fd_ < 0 and return
            // false too.
            CloseLocked(lock);
            return false;
        }
    }
    return true;
}

void RunJournal::CloseLocked(std::unique_lock<std::mutex>& lock) {
    // Waits out a sync in progress, since that sync uses the descriptor outside the lock, then
    // wakes appenders so they see the journal closed.
    synced_.wait(lock, [this] { return !syncing_; });
    if (fd_ >= 0)
        CloseFile(fd_);
    fd_ = -1;
    synced_.notify_all();
}

bool RunJournal::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void RunJournal::Close() {
    std::unique_lock lock(mutex_);
    CloseLocked(lock);
}

void RunJournal::Remove() {
    std::unique_lock lock(mutex_);
    CloseLocked(lock);
    // With no path (never created or continued, or already removed) this only closes.
    if (path_.empty())
        return;
    std::error_code ignored;
    fs::remove(FilePath(path_), ignored);
    // The folder is synced so the deletion survives a crash, then the registration goes.
    SyncFolderOf(path_);
    Unregister(runDirectory_, path_);
    path_.clear();
}

bool JournalInUse(const std::string& path) {
    return WriterLockHeld(path);
}

// ---- reading ----------------------------------------------------------------------------------------------------

std::vector<std::string> UnfinishedJournals(const std::string& runDirectory) {
    std::vector<std::string> journals;
    std::error_code status;
    // No registry folder means no journals to offer.
    fs::directory_iterator entries(RegistryFolder(runDirectory), status);
    if (status)
        return journals;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().extension() != ".txt")
            continue;
        std::string journal;
        std::error_code ignored;
        // A registration that cannot be read, is empty or names a file no longer there is deleted
        // as stale.
        if (!ReadWholeFile(PathText(entry.path()), journal) || journal.empty() ||
            !fs::is_regular_file(FilePath(journal), ignored)) {
            fs::remove(entry.path(), ignored);
            continue;
        }
        // A journal still held by a writer is not offered.
        if (!JournalInUse(journal))
            journals.push_back(journal);
    }
    std::sort(journals.begin(), journals.end());
    return journals;
}

bool ReadJournal(const std::string& path, RecoveredRun& run, std::string* error) {
    // Cleared first, so a failed read leaves no fields from an earlier use of `run`.
    run = RecoveredRun{};
    run.journalPath = path;
    const auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    std::string file;
    if (!ReadWholeFile(path, file))
        return fail("无法读取恢复文件 " + path);
    // compare is bounded by the file's length, so a file shorter than the magic line simply fails.
    if (file.compare(0, kMagic.size(), kMagic) != 0)
        return fail("不是采集恢复文件：" + path);

    std::size_t at = kMagic.size();
    std::string_view payload;
    std::size_t field = 0;
    std::string kind;
    std::string text;
    long long number = 0;
    if (!TakeFrame(file, at, payload) || !TakeField(payload, field, kind) || kind != kHeaderKind ||
        !TakeField(payload, field, run.path.csvPath) || !TakeField(payload, field, run.path.outputFolder) ||
        !TakeField(payload, field, run.path.packageName) || !TakeNumber(payload, field, number) ||
        number > std::numeric_limits<int>::max()) {
        // A layout past an int's range would come back as another number, which the journal could not say again.
        return fail("恢复文件的开头已损坏：" + path);
    }
    run.packageLayout = static_cast<int>(number);
    long long rowCount = 0;
    if (!TakeNumber(payload, field, rowCount))
        return fail("恢复文件的开头已损坏：" + path);
    // rowCount comes from the file; a count larger than the rows present fails at the first
    // missing field.
    for (long long i = 0; i < rowCount; ++i) {
        ItemRow row;
        if (!TakeField(payload, field, row.title) || !TakeField(payload, field, row.price) ||
            !TakeField(payload, field, row.address) || !TakeField(payload, field, row.id)) {
            return fail("恢复文件的开头已损坏：" + path);
        }
        run.rows.push_back(std::move(row));
    }
    // Fields after the rows are optional. A header ending at the rows reads as a copy run, and an
    // absent madePictureFolder stays as RecoveredRun{} left it.
    if (field < payload.size()) {
        if (!TakeField(payload, field, text) || (text != kCopyRun && text != kRecheckRun) ||
            !TakeField(payload, field, run.origin.recheckSource))
            return fail("恢复文件的开头已损坏：" + path);
        run.origin.kind = text == kRecheckRun ? JournalKind::Recheck : JournalKind::Copy;
        if (field < payload.size() && TakeField(payload, field, text))
            run.origin.madePictureFolder = text == "1";
    }
    // Continue cuts the file back to intactBytes; it advances past each entry frame that parses.
    run.intactBytes = static_cast<long long>(at);

    std::set<int> seen;
    int foreign = 0;
    while (at < file.size()) {
        const std::size_t entryStart = at;
        JournalEntry entry;
        field = 0;
        // Reading stops at the first frame that does not parse. Everything after it, intact frames
        // included, is dropped and reported in damage.
        if (!TakeFrame(file, at, payload) || !TakeField(payload, field, kind) || kind != kRecordKind ||
            !TakeNumber(payload, field, number) || !TakeField(payload, field, entry.itemNumber) ||
            !TakeField(payload, field, entry.record)) {
            run.damagedTail = true;
            run.damage = "恢复文件末尾有一条不完整的记录（" + std::to_string(file.size() - entryStart) +
                         " 字节），已丢弃，没有写入数据包";
            break;
        }
        run.intactBytes = static_cast<long long>(at);
        entry.row = static_cast<int>(number);
        // The failed pictures travel with the record; a list that does not read only costs their retry.
        if (field < payload.size() && TakeField(payload, field, text) &&
            !ParseFailedPictures(text, entry.failedPictures))
            entry.failedPictures.clear();
        // An entry whose row is out of range, or whose item number differs from that row's id, is
        // counted as foreign and skipped; reading goes on.
        if (entry.row < 0 || entry.row >= static_cast<int>(run.rows.size()) ||
            run.rows[static_cast<std::size_t>(entry.row)].id != entry.itemNumber) {
            ++foreign;
            continue;
        }
        // A row appended twice keeps its first record.
        if (seen.insert(entry.row).second)
            run.entries.push_back(std::move(entry));
    }
    if (foreign > 0) {
        // Example: with a damaged tail and 3 foreign entries, damage holds both messages joined by
        // "；".
        run.damage += std::string(run.damage.empty() ? "" : "；") + "恢复文件中有 " + std::to_string(foreign) +
                      " 条记录不属于它的列表，已丢弃";
    }
    return true;
}

// Removes a journal by path alone, without a RunJournal. The registration is found under
// RunDirectory().
void DiscardJournal(const std::string& path) {
    std::error_code ignored;
    fs::remove(FilePath(path), ignored);
    SyncFolderOf(path);
    Unregister(RunDirectory(), path);
}

}  // namespace tallowin
