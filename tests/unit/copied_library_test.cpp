/*
 * Tests CopiedLibrary, a SQLite file that records copied items with their SKUs and the recheck
 * history of each item number. A library is opened with a path, a log sink and an optional lock
 * wait in milliseconds. RecordCopy and RecordRecheck hand records to a writer, Flush waits until
 * they are written, and LastCopied, LastCopy, History and Items read them back. Query and Exec
 * open their own connections, as another program would, to check schema version, mark and row
 * counts. Byte-for-byte comparisons show that files the library refuses are left unchanged. On
 * POSIX, forked children hold the file in exclusive transactions to test waiting on another
 * process's lock.
 */
#include "library/copied_library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support.h"

namespace {

using tallowin::ChangeKind;
using tallowin::CopiedLibrary;
using tallowin::LibraryItem;
using tallowin::LibraryRecheck;
using tallowin::SkuValue;
using testing_support::TempDir;

// Collects what the library logs.
struct LogLines {
    // Guards lines, which the sink fills on the library's thread while the test reads them.
    std::mutex lock;
    std::vector<std::string> lines;
    // Called with each line as it is said, on the library's thread.
    std::function<void(const std::string&)> onLine;
    // The sink captures this, so the LogLines must outlive every library it is given to.
    tallowin::LibraryLog Sink() {
        return [this](const std::string& line) {
            {
                std::lock_guard guard(lock);
                lines.push_back(line);
            }
            // onLine runs after the lock is released, so a callback may call Count without
            // deadlocking on the same mutex.
            if (onLine)
                onLine(line);
        };
    }
    std::size_t Count() {
        std::lock_guard guard(lock);
        return lines.size();
    }
};

LibraryItem Item(const std::string& number, const std::string& package, long long at) {
    LibraryItem item;
    item.itemNumber = number;
    item.shop = "2200001";
    item.address = "https://item.example/item.htm?id=" + number;
    // The title mixes quotes with SQL text, so the round trip through ExpectSame shows that values
    // are stored as data.
    item.title = "宝贝 " + number + " 'quote\" ; DROP TABLE copies; --";
    item.price = "12.50";
    item.stock = "30";
    item.category = "50010850";
    item.mainPicture = "https://img.example/" + number + ".jpg";
    item.packagePath = package;
    item.skus = {{"1627207:红色;20509:L", "12.50", "10"}, {"1627207:黑色;20509:XL", "13.00", "20"}};
    item.copiedAt = at;
    return item;
}

void ExpectSame(const LibraryItem& expected, const LibraryItem& actual) {
    EXPECT_EQ(expected.itemNumber, actual.itemNumber);
    EXPECT_EQ(expected.shop, actual.shop);
    EXPECT_EQ(expected.address, actual.address);
    EXPECT_EQ(expected.title, actual.title);
    EXPECT_EQ(expected.price, actual.price);
    EXPECT_EQ(expected.stock, actual.stock);
    EXPECT_EQ(expected.category, actual.category);
    EXPECT_EQ(expected.mainPicture, actual.mainPicture);
    EXPECT_EQ(expected.packagePath, actual.packagePath);
    EXPECT_EQ(expected.skus, actual.skus);
    EXPECT_EQ(expected.copiedAt, actual.copiedAt);
}

// PRAGMA application_id of a library this program made ("Talw").
const std::string kOurMark = std::to_string(0x54616C77);

// Runs `sql` on its own connection to `path`; the first column of the first row, "" when none.
std::string Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    // sqlite3_close runs even when the open failed, since sqlite3_open may still hand back a
    // handle. Finalizing a null statement does nothing.
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// True only when the file opened and every statement in sql ran.
bool Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

TEST(CopiedLibrary, WritesAndReadsBack) {
    TempDir dir;
    const std::string path = CopiedLibrary::DefaultPath(dir.str());
    LogLines log;
    const std::vector<LibraryItem> items = {Item("1001", "/p/a.csv", 100), Item("1002", "/p/a.csv", 100),
                                            Item("1001", "/p/b.csv", 200)};
    {
        // The scope closes this library before the second opening below.
        auto library = CopiedLibrary::Open(path, log.Sink());
        ASSERT_TRUE(library->Available()) << library->Problem();
        for (const LibraryItem& item : items)
            library->RecordCopy(item);
        LibraryRecheck check;
        check.itemNumber = "1001";
        check.checkedAt = 300;
        check.kinds = {ChangeKind::PriceChanged, ChangeKind::StockChanged};
        check.price = "14.00";
        check.stock = "0";
        check.skus = {{"1627207:红色", "14.00", "0"}};
        check.detail = "12.50 → 14.00";
        // Two rechecks of 1001, at 300 and at 400. The second clears the SKUs, so History returns
        // an empty SKU list for it.
        library->RecordRecheck(check);
        check.checkedAt = 400;
        check.kinds = {ChangeKind::Gone};
        check.skus.clear();
        library->RecordRecheck(check);
        // Flush makes the recorded rows readable before the reads below.
        library->Flush();

        // The unknown 9999, the repeated 1001 and the empty number add nothing. That leaves two
        // entries, with 1001 at its newest copy time, 200.
        const auto last = library->LastCopied({"1001", "1002", "9999", "1001", ""});
        EXPECT_EQ(2u, last.size());
        EXPECT_EQ(200, last.at("1001"));
        EXPECT_EQ(100, last.at("1002"));
        const auto copy = library->LastCopy("1001");
        ASSERT_TRUE(copy);
        // The newest copy of 1001 is the b.csv one at 200, which is items[2].
        ExpectSame(items[2], *copy);
        EXPECT_FALSE(library->LastCopy("9999"));

        const std::vector<LibraryRecheck> history = library->History("1001");
        ASSERT_EQ(2u, history.size());
        // History comes oldest first.
        EXPECT_EQ(300, history[0].checkedAt);
        EXPECT_EQ((std::vector<ChangeKind>{ChangeKind::PriceChanged, ChangeKind::StockChanged}), history[0].kinds);
        EXPECT_EQ("14.00", history[0].price);
        EXPECT_EQ(check.detail, history[0].detail);
        EXPECT_EQ((std::vector<SkuValue>{{"1627207:红色", "14.00", "0"}}), history[0].skus);
        EXPECT_EQ(std::vector<ChangeKind>{ChangeKind::Gone}, history[1].kinds);
        EXPECT_TRUE(history[1].skus.empty());
    }
    // Read by a second opening, as another process would.
    auto library = CopiedLibrary::Open(path, log.Sink());
    ASSERT_TRUE(library->Available());
    struct Case {
        const char* name;
        tallowin::LibraryFilter filter;
        std::vector<std::string> numbers;  // newest first
    };
    // Without a package, each item's newest copy counts, so 1001 at 200 comes before 1002 at 100.
    // In a.csv both are at 100, and 1002, recorded later, comes first. Since 150 leaves only
    // 1001's copy at 200.
    const Case cases[] = {
        {"all, last copy of each", {}, {"1001", "1002"}},
        {"package; the same time: the later copy first", {.packagePath = "/p/a.csv"}, {"1002", "1001"}},
        {"text in the item number", {.text = "1002"}, {"1002"}},
        {"since", {.copiedSince = 150}, {"1001"}},
        {"shop that is none", {.shop = "77"}, {}},
        {"limit", {.limit = 1}, {"1001"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> numbers;
        for (const LibraryItem& item : library->Items(c.filter))
            numbers.push_back(item.itemNumber);
        EXPECT_EQ(c.numbers, numbers) << c.name;
    }
    // The package filter picks that package's copy, not the item's newest.
    const std::vector<LibraryItem> inA = library->Items({.packagePath = "/p/a.csv"});
    ASSERT_EQ(2u, inA.size());
    // inA[1] is 1001's a.csv copy at 100, although 1001 was copied again at 200.
    EXPECT_EQ(100, inA[1].copiedAt);
    EXPECT_EQ("1001", inA[1].itemNumber);
    // Neither recording nor reading logged anything.
    EXPECT_EQ(0u, log.Count());
}

TEST(CopiedLibrary, SamePackageReplacesAndForgetDropsARunsCopies) {
    TempDir dir;
    const std::string path = dir.str() + "/library.db";
    auto library = CopiedLibrary::Open(path, nullptr);
    ASSERT_TRUE(library->Available());
    library->RecordCopy(Item("1", "/p/a.csv", 10));
    LibraryItem again = Item("1", "/p/a.csv", 20);
    again.price = "99";
    again.skus = {{"1:1", "99", "1"}};
    library->RecordCopy(again);
    library->RecordCopy(Item("2", "/p/b.csv", 30));
    library->RecordCopy(Item("3", "/p/b.csv", 40));
    library->Flush();
    // The second a.csv copy of item 1 replaced the first, so three copies remain, and item 1 keeps
    // only the one SKU of the replacement.
    EXPECT_EQ("3", Query(path, "SELECT COUNT(*) FROM copies"));
    EXPECT_EQ(
        "1", Query(path, "SELECT COUNT(*) FROM copy_skus WHERE copy_id=(SELECT id FROM copies WHERE item_number='1')"));
    ExpectSame(again, *library->LastCopy("1"));

    // Copies of b.csv made after time 35 go: item 3 at 40 is dropped, while item 2 at 30 stays.
    library->ForgetCopies("/p/b.csv", 35);
    library->Flush();
    EXPECT_TRUE(library->LastCopy("2"));
    EXPECT_FALSE(library->LastCopy("3"));
    library->RecordCopy(Item("4", "/p/b.csv", 50));
    library->ForgetItems("/p/b.csv", {"2", "1"});  // "1" is in another package
    library->Flush();
    EXPECT_FALSE(library->LastCopy("2"));
    EXPECT_TRUE(library->LastCopy("1"));
    EXPECT_TRUE(library->LastCopy("4"));
    // No SKU row is left without its copy.
    EXPECT_EQ("0", Query(path, "SELECT COUNT(*) FROM copy_skus WHERE copy_id NOT IN (SELECT id FROM copies)"));
}

TEST(CopiedLibrary, MigratesFromEmptyFileAndFromVersionOne) {
    TempDir dir;
    const std::string empty = dir.str() + "/empty.db";
    ASSERT_TRUE(testing_support::WriteFileBytes(empty, std::string()));
    {
        auto library = CopiedLibrary::Open(empty, nullptr);
        ASSERT_TRUE(library->Available()) << library->Problem();
    }
    // An empty file is taken as a new library: it gets version 2, a write-ahead log and this
    // program's mark.
    EXPECT_EQ("2", Query(empty, "PRAGMA user_version"));
    EXPECT_EQ("wal", Query(empty, "PRAGMA journal_mode"));
    EXPECT_EQ(kOurMark, Query(empty, "PRAGMA application_id"));

    // A version 1 file as the first release wrote it: copies only, the same package's item twice.
    const std::string old = dir.str() + "/v1.db";
    ASSERT_TRUE(Exec(old,
                     "CREATE TABLE copies(id INTEGER PRIMARY KEY, item_number TEXT NOT NULL, shop TEXT NOT NULL "
                     "DEFAULT '', address TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', price TEXT NOT "
                     "NULL DEFAULT '', stock TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '', "
                     "main_picture TEXT NOT NULL DEFAULT '', package_path TEXT NOT NULL DEFAULT '', copied_at "
                     "INTEGER NOT NULL);"
                     "CREATE INDEX copies_by_item ON copies(item_number, copied_at);"
                     "INSERT INTO copies(item_number, title, price, package_path, copied_at) VALUES"
                     " ('7', 'old', '1', '/p/a.csv', 5), ('7', 'newer', '2', '/p/a.csv', 6),"
                     " ('8', 'other', '3', '/p/a.csv', 7);"
                     "PRAGMA user_version=1;"));
    LogLines log;
    auto library = CopiedLibrary::Open(old, log.Sink());
    ASSERT_TRUE(library->Available()) << library->Problem();
    EXPECT_EQ("2", Query(old, "PRAGMA user_version"));
    EXPECT_EQ(kOurMark, Query(old, "PRAGMA application_id")) << "an earlier version's library is stamped as ours";
    // Migration keeps one copy per item and package, the later one. So 7's two a.csv copies become
    // the one titled "newer", leaving two copies.
    EXPECT_EQ("2", Query(old, "SELECT COUNT(*) FROM copies"));
    const auto seven = library->LastCopy("7");
    ASSERT_TRUE(seven);
    EXPECT_EQ("newer", seven->title);
    EXPECT_TRUE(seven->skus.empty());
    library->RecordCopy(Item("8", "/p/a.csv", 50));
    library->Flush();
    // The migrated file takes a copy with SKUs and gives it back whole.
    ExpectSame(Item("8", "/p/a.csv", 50), *library->LastCopy("8"));
    EXPECT_EQ(0u, log.Count());
}

TEST(CopiedLibrary, NewerSchemaIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.str() + "/future.db";
    ASSERT_TRUE(Exec(path, "CREATE TABLE t(x); PRAGMA user_version=9;"));
    LogLines log;
    auto library = CopiedLibrary::Open(path, log.Sink());
    // With a user_version of 9, above the 2 this program writes, the file is not opened, one line
    // is logged and the version stays 9.
    EXPECT_FALSE(library->Available());
    ASSERT_EQ(1u, log.Count());
    EXPECT_NE(std::string::npos, log.lines[0].find("比本程序新"));
    EXPECT_EQ("9", Query(path, "PRAGMA user_version"));
}

TEST(CopiedLibrary, DamagedFileLogsOnceAndDoesNothing) {
    TempDir dir;
    const std::string path = dir.str() + "/library.db";
    std::string garbage;
    for (int i = 0; i < 500; ++i)
        garbage += "not a database \x01\x02\xff";
    ASSERT_TRUE(testing_support::WriteFileBytes(path, garbage));
    LogLines log;
    auto library = CopiedLibrary::Open(path, log.Sink());
    EXPECT_FALSE(library->Available());
    EXPECT_FALSE(library->Problem().empty());
    // Records and reads on an unavailable library do nothing and log nothing more.
    library->RecordCopy(Item("1", "/p/a.csv", 1));
    library->Flush();
    EXPECT_TRUE(library->LastCopied({"1"}).empty());
    EXPECT_FALSE(library->LastCopy("1"));
    ASSERT_EQ(1u, log.Count());
    EXPECT_EQ(0u, log.lines[0].find("已采集宝贝库无法使用："));
    EXPECT_EQ(garbage, testing_support::ReadFileBytes(path));
}

// A library of `count` copies written by this program, its write-ahead log folded into the file.
void MakeLibrary(const std::string& path, int count) {
    {
        auto library = CopiedLibrary::Open(path, nullptr);
        for (int i = 0; i < count; ++i)
            library->RecordCopy(Item(std::to_string(1000 + i), "/p/a.csv", i));
        library->Flush();
    }
    // A TRUNCATE checkpoint moves the write-ahead log into the main file and empties the log, so
    // the file's own bytes hold the whole database.
    Exec(path, "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Zeroes the page of the file that the index `name` starts on.
bool DamageIndex(const std::string& path, const std::string& name) {
    // "0" is put in front so an empty answer parses as 0, which the check below rejects.
    const int page = std::stoi("0" + Query(path, "SELECT rootpage FROM sqlite_master WHERE name='" + name + "'"));
    const int pageSize = std::stoi("0" + Query(path, "PRAGMA page_size"));
    std::string bytes = testing_support::ReadFileBytes(path);
    // Pages are numbered from 1, so root page 3 with 4096-byte pages starts at byte 8192.
    const std::size_t at = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(pageSize);
    // Page 1 holds the file header and schema, so it is never zeroed. A page past the end of the
    // file also fails.
    if (page < 2 || pageSize == 0 || at + static_cast<std::size_t>(pageSize) > bytes.size())
        return false;
    std::fill_n(bytes.begin() + static_cast<long>(at), pageSize, '\0');
    return testing_support::WriteFileBytes(path, bytes);
}

// A file that is not this program's library, or that is damaged, is left exactly as it was: not a table added, not
// its version set, not switched to a write-ahead log; the log says once, in the seller's words, what is wrong, and
// nothing is recorded or found in it.
TEST(CopiedLibrary, AFileThatIsNotOursOrDamagedIsLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path)> make;
        const char* said;
    };
    const Case cases[] = {
        {"another program's database",
         [](const std::string& path) {
             return Exec(path,
                         "CREATE TABLE orders(id INTEGER PRIMARY KEY, total TEXT);"
                         "INSERT INTO orders(total) VALUES('9.90');");
         },
         "这个文件是别的程序的数据库，不是已采集宝贝库"},
        {"another program's copies table",
         [](const std::string& path) {
             return Exec(path,
                         "CREATE TABLE copies(id INTEGER PRIMARY KEY, buyer TEXT);"
                         "INSERT INTO copies(buyer) VALUES('x'); PRAGMA user_version=2;");
         },
         "这个文件是别的程序的数据库，不是已采集宝贝库"},
        {"another program's mark on tables like ours",
         [](const std::string& path) {
             MakeLibrary(path, 1);
             // A real library whose application_id is then changed, so the tables match but the
             // mark does not.
             return Exec(path, "PRAGMA application_id=1234");
         },
         "这个文件是别的程序的数据库，不是已采集宝贝库"},
        {"no database at all",
         [](const std::string& path) { return testing_support::WriteFileBytes(path, "item_number,title\r\n1,a\r\n"); },
         "这个文件不是数据库"},
        {"a damaged index",
         [](const std::string& path) {
             MakeLibrary(path, 600);
             return DamageIndex(path, "copies_by_item");
         },
         "文件已损坏"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.str() + "/library.db";
        ASSERT_TRUE(c.make(path));
        // The bytes before opening, compared again after the library is closed.
        const std::string before = testing_support::ReadFileBytes(path);
        LogLines log;
        {
            auto library = CopiedLibrary::Open(path, log.Sink());
            EXPECT_FALSE(library->Available());
            library->RecordCopy(Item("1000", "/p/a.csv", 1));
            library->Flush();
            EXPECT_TRUE(library->LastCopied({"1000", "1001"}).empty());
        }
        ASSERT_EQ(1u, log.Count());
        // Each refusal logs one line: the common prefix followed by the case's reason.
        EXPECT_EQ(0u, log.lines[0].find(std::string("已采集宝贝库无法使用：") + c.said)) << log.lines[0];
        EXPECT_EQ(before, testing_support::ReadFileBytes(path)) << "the file is as it was";
        // No -wal file appears, so the file was not switched to a write-ahead log.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    }
}

#ifndef _WIN32
// A file this process may read but not write. Root writes any file, so the library is opened as nobody then, in a
// child; what it logged comes back through a pipe.
TEST(CopiedLibrary, AReadOnlyFileIsSaidSoAndLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.str() + "/library.db";
    MakeLibrary(path, 3);
    const std::string before = testing_support::ReadFileBytes(path);
    // The file becomes read-only, while the folder stays readable and enterable by others, as the
    // child needs.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.str().c_str(), 0755), 0);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        // Under root, the group is changed before the user, since after setuid the process could
        // no longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        LogLines log;
        bool available = true;
        {
            auto library = CopiedLibrary::Open(path, log.Sink());
            available = library->Available();
            library->RecordCopy(Item("9", "/p/a.csv", 9));
            library->Flush();
        }
        for (const std::string& line : log.lines)
            (void)!write(said[1], (line + "\n").data(), line.size() + 1);
        // _exit leaves without running the exit handlers and stdio buffers copied from the parent.
        // Exit code 0 means the library refused the file.
        _exit(available ? 3 : 0);
    }
    // The parent closes its copy of the write end, so read returns 0 once the child has exited and
    // the loop ends.
    close(said[1]);
    std::string lines;
    char buffer[512];
    for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(got));
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody; 3: the library took the file as writable";
    EXPECT_EQ(lines, "已采集宝贝库无法使用：文件是只读的，不能写入（" + path + "），以后不再记录已采集的宝贝\n");
    EXPECT_EQ(before, testing_support::ReadFileBytes(path));
    // The file still holds only the three copies MakeLibrary wrote.
    EXPECT_EQ("3", Query(path, "SELECT COUNT(*) FROM copies"));
}
#endif

TEST(CopiedLibrary, UnwritableFolderLogsOnce) {
    TempDir dir;
    // A file where the folder would be: the database cannot be made.
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.str() + "/options", "x"));
    LogLines log;
    auto library = CopiedLibrary::Open(CopiedLibrary::DefaultPath(dir.str()), log.Sink());
    EXPECT_FALSE(library->Available());
    // Exactly one line is logged when the file cannot be made.
    EXPECT_EQ(1u, log.Count());
}

#ifndef _WIN32
// A second process that runs `sql` on `path` (a transaction it leaves open) and commits when it is released.
class SecondProcess {
public:
    // The child runs sql and reports through ready whether it succeeded. It then blocks on release
    // until it gets a byte or end of file, commits and exits. The parent waits for the report.
    SecondProcess(const std::string& path, const char* sql) {
        int ready[2];
        // If a pipe cannot be made there is no child, and Held stays false.
        if (pipe(ready) != 0 || pipe(release_) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            close(release_[1]);
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            const char byte = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? '1' : '0';
            (void)!write(ready[1], &byte, 1);
            char go = 0;
            (void)!read(release_[0], &go, 1);  // a byte, or the end when the test process is gone
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        // held_ is true only when the fork worked and the child's statement succeeded.
        held_ = child_ > 0 && read(ready[0], &byte, 1) == 1 && byte == '1';
        close(ready[0]);
    }
    ~SecondProcess() { Wait(); }
    // The transaction was begun before the constructor returned.
    bool Held() const { return held_; }
    // Lets the child commit; safe from any thread, and more than once.
    void Release() {
        // exchange lets only the first call write the byte.
        if (release_[1] >= 0 && !released_.exchange(true))
            (void)!write(release_[1], "1", 1);
    }
    // Releases the child and waits until it has let go of the file.
    void Wait() {
        Release();
        if (child_ > 0) {
            int status = 0;
            // Reaps the child, which has committed and closed its connection by then.
            waitpid(child_, &status, 0);
            child_ = -1;
        }
        if (release_[1] >= 0) {
            close(release_[1]);
            release_[1] = -1;
        }
    }

private:
    // -1 marks no child, and on release_ a closed pipe end.
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    std::atomic<bool> released_{false};
    bool held_ = false;
};

// A second process holds the file in an exclusive transaction; the library waits for it up to its time.
TEST(CopiedLibrary, FileLockedBySecondProcess) {
    // The test runs twice. Released 200 ms into a 60000 ms wait, the open succeeds with nothing
    // logged. Held past a 300 ms wait, the library is unavailable and logs once.
    for (const bool releasedWhileWaiting : {true, false}) {
        SCOPED_TRACE(releasedWhileWaiting ? "released within the wait" : "held past the wait");
        TempDir dir;
        const std::string path = dir.str() + "/library.db";
        {
            auto first = CopiedLibrary::Open(path, nullptr);
            // A first library creates the file and is closed at the end of this scope, before the
            // child takes the lock.
            first->RecordCopy(Item("1", "/p/a.csv", 1));
        }
        // The child's row is committed on release in both runs.
        SecondProcess other(path, "BEGIN EXCLUSIVE; INSERT INTO copies(item_number, copied_at) VALUES('child', 2);");
        ASSERT_TRUE(other.Held());
        LogLines log;
        {
            // Held: the library gives up after its 300 ms and is said once. Released: the lock is let go while
            // the library waits (it would wait a minute), a moment after it began to.
            std::thread release;
            if (releasedWhileWaiting)
                release = std::thread([&other] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    other.Release();
                });
            auto library = CopiedLibrary::Open(path, log.Sink(), releasedWhileWaiting ? 60'000 : 300);
            if (release.joinable())
                release.join();
            EXPECT_EQ(releasedWhileWaiting, library->Available());
            EXPECT_EQ(releasedWhileWaiting ? 0u : 1u, log.Count());
            // The child must have committed and exited before the library writes again.
            other.Wait();
            library->RecordCopy(Item("2", "/p/a.csv", 3));
            library->Flush();
            if (releasedWhileWaiting) {
                EXPECT_TRUE(library->LastCopy("2"));
                EXPECT_TRUE(library->LastCopy("child"));
            }
        }
        // These checks run after every library and child has closed the file.
        EXPECT_EQ("ok", Query(path, "PRAGMA integrity_check"));
        // In both runs, item 1 from the first library is there once and the child's row is there
        // once.
        EXPECT_EQ("1", Query(path, "SELECT COUNT(*) FROM copies WHERE item_number IN ('1')"));
        EXPECT_EQ("1", Query(path, "SELECT COUNT(*) FROM copies WHERE item_number='child'"));
    }
}

// A library already open when a second process takes the file: the write waits, is said, and goes through once the
// other process lets go (released here when the wait is said); the file stays whole.
TEST(CopiedLibrary, WriteWaitsForSecondProcess) {
    TempDir dir;
    const std::string path = dir.str() + "/library.db";
    LogLines log;
    // Opened with a 300 ms wait before the second process takes the file, so the wait that is met
    // is the writer's, not the opening's.
    auto library = CopiedLibrary::Open(path, log.Sink(), 300);
    ASSERT_TRUE(library->Available());
    SecondProcess other(path, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(other.Held());
    // The child is released when the wait is logged, so the test depends on the log line rather
    // than on timing.
    log.onLine = [&other](const std::string&) { other.Release(); };
    library->RecordCopy(Item("1", "/p/a.csv", 1));
    library->Flush();
    // Waiting on a write leaves the library available.
    EXPECT_TRUE(library->Available());
    EXPECT_TRUE(library->LastCopy("1"));
    ASSERT_EQ(1u, log.Count());
    EXPECT_NE(std::string::npos, log.lines[0].find("被其他程序占用"));
    other.Wait();
    library->RecordCopy(Item("2", "/p/a.csv", 2));
    library->Flush();
    EXPECT_TRUE(library->LastCopy("2"));
    EXPECT_EQ("ok", Query(path, "PRAGMA integrity_check"));
}
// Records that meet another process's lock wait for it, however many, and all reach the file once it is let go.
TEST(CopiedLibrary, RecordsThatMeetALockTakenMidRunAreWrittenOnceItIsLetGo) {
    TempDir dir;
    const std::string path = dir.str() + "/library.db";
    LogLines log;
    auto library = CopiedLibrary::Open(path, log.Sink(), 100);
    ASSERT_TRUE(library->Available());
    // Ten records are written before the lock; thirty more meet it.
    for (int i = 0; i < 10; ++i)
        library->RecordCopy(Item(std::to_string(100 + i), "/p/a.csv", i));
    library->Flush();
    SecondProcess other(path, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(other.Held());
    log.onLine = [&other](const std::string&) { other.Release(); };
    for (int i = 10; i < 40; ++i)
        library->RecordCopy(Item(std::to_string(100 + i), "/p/a.csv", i));
    library->Flush();
    other.Wait();
    EXPECT_TRUE(library->Available());
    // All 40 copies reach the file.
    EXPECT_EQ("40", Query(path, "SELECT COUNT(*) FROM copies"));
    // Said once, for the first records that met it (how many the writer had taken by then varies).
    ASSERT_EQ(1u, log.Count());
    // The line carries the count of waiting records, which varies, so only the text around it is
    // checked.
    EXPECT_NE(std::string::npos, log.lines[0].find("被其他程序占用，")) << log.lines[0];
    EXPECT_NE(std::string::npos, log.lines[0].find(" 条记录等待写入，稍后自动重试")) << log.lines[0];
    EXPECT_EQ("ok", Query(path, "PRAGMA integrity_check"));
}

// A flush that may be ended gives up at once when told, while another process holds the file; the records still
// reach the file once it is let go.
TEST(CopiedLibrary, AStoppableFlushGivesUpWhenToldAndTheWritesGoOn) {
    TempDir dir;
    const std::string path = dir.str() + "/library.db";
    auto library = CopiedLibrary::Open(path, nullptr, 100);
    ASSERT_TRUE(library->Available());
    std::atomic<bool> stop{false};
    library->RecordCopy(Item("100", "/p/a.csv", 1));
    // Flush(stop) returns true when everything was written.
    EXPECT_TRUE(library->Flush(stop));
    EXPECT_EQ("1", Query(path, "SELECT COUNT(*) FROM copies"));

    SecondProcess other(path, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(other.Held());
    library->RecordCopy(Item("101", "/p/a.csv", 2));
    std::atomic<bool> gaveUp{false};
    // Blocked by the child's lock, this flush returns false once stop is set.
    std::thread waiting([&] { gaveUp = !library->Flush(stop); });
    stop = true;
    waiting.join();
    EXPECT_TRUE(gaveUp);
    other.Wait();
    // After the child lets go, a plain Flush writes the record the stopped flush gave up on.
    library->Flush();
    EXPECT_EQ("2", Query(path, "SELECT COUNT(*) FROM copies"));
}

// A library file deleted or replaced while the program has it open: said once, and nothing more is written into the
// file nobody sees any more, nor into the one that took its place.
TEST(CopiedLibrary, AFileDeletedOrReplacedUnderItIsSaidAndLeftAlone) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        TempDir dir;
        const std::string path = dir.str() + "/library.db";
        const std::string other = dir.str() + "/orders.db";
        // Another program's database, used below to take the library's place.
        ASSERT_TRUE(Exec(other, "CREATE TABLE orders(id INTEGER PRIMARY KEY, total TEXT);"));
        const std::string otherBytes = testing_support::ReadFileBytes(other);
        LogLines log;
        {
            auto library = CopiedLibrary::Open(path, log.Sink());
            ASSERT_TRUE(library->Available());
            library->RecordCopy(Item("1", "/p/a.csv", 1));
            library->Flush();
            // The orders database is moved over the library's path, or the path is removed, while
            // the library has it open.
            if (replaced)
                std::filesystem::rename(other, path);
            else
                std::filesystem::remove(path);
            library->RecordCopy(Item("2", "/p/a.csv", 2));
            library->Flush();
            // Writing record 2 finds the file gone or changed. The library becomes unavailable and
            // logs once, with the count of records not written.
            EXPECT_FALSE(library->Available());
            EXPECT_TRUE(library->LastCopied({"2"}).empty());
        }
        ASSERT_EQ(1u, log.Count());
        EXPECT_NE(std::string::npos, log.lines[0].find("文件已被删除、移走或换成了别的文件，1 条记录没有写入"))
            << log.lines[0];
        // The replacing file keeps the orders database's bytes, and a removed file is not made
        // again.
        if (replaced)
            EXPECT_EQ(otherBytes, testing_support::ReadFileBytes(path));
        else
            EXPECT_FALSE(std::filesystem::exists(path));
    }
}

#endif

// The names are stored in libraries and report files already written: each is pinned, as a file format is.
TEST(ChangeKind, StoredNamesArePinnedAndGoBothWays) {
    const struct {
        ChangeKind kind;
        const char* stored;
    } kinds[] = {
        {ChangeKind::Unchanged, "unchanged"}, {ChangeKind::PriceChanged, "price"},
        {ChangeKind::StockChanged, "stock"},  {ChangeKind::SkusChanged, "skus"},
        {ChangeKind::Gone, "gone"},           {ChangeKind::Blocked, "blocked"},
        {ChangeKind::Failed, "failed"},       {ChangeKind::NotChecked, "not-checked"},
    };
    // The table has as many rows as kChangeKinds, so a kind added without a pinned name fails
    // here.
    ASSERT_EQ(std::size(kinds), std::size(tallowin::kChangeKinds));
    for (const auto& k : kinds) {
        EXPECT_EQ(k.stored, tallowin::ChangeKindName(k.kind));
        EXPECT_EQ(k.kind, tallowin::ChangeKindFromName(k.stored)) << k.stored;
    }
    // Names are matched exactly, letter case included, and an unknown or empty name gives no kind.
    EXPECT_FALSE(tallowin::ChangeKindFromName("bogus"));
    EXPECT_FALSE(tallowin::ChangeKindFromName("Price"));
    EXPECT_FALSE(tallowin::ChangeKindFromName(""));
}

}  // namespace
