/*
 * Keeps a SQLite library of copied items and their re-checks, written by one background thread and
 * read on a separate query-only connection. Open makes the folder and opens a writer connection.
 * It then checks that the file is this program's and undamaged, upgrades the schema in one
 * transaction, switches to WAL, opens the reader and starts WriterLoop. RecordCopy, RecordRecheck
 * and the forget calls only queue. The writer drains up to kBatchLimit writes per transaction and
 * retries while another process holds the file; Flush waits on the queued and handled counters.
 * The first hard failure is kept in problem_, after which writes are dropped and reads return
 * nothing.
 */
#include "library/copied_library.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "platform.h"

namespace tallowin {
namespace {

constexpr std::size_t kBatchLimit = 2000;  // writes per transaction
constexpr std::size_t kLookupBatch = 500;  // bound item numbers per query (SQLite allows 32766)

// The schema, one step per version: step N makes a version N-1 file a version N file.
constexpr const char* kSchemaSteps[] = {
    // 1: the copies.
    "CREATE TABLE copies(id INTEGER PRIMARY KEY, item_number TEXT NOT NULL, shop TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '', price TEXT NOT NULL DEFAULT '',"
    " stock TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '', main_picture TEXT NOT NULL DEFAULT '',"
    " package_path TEXT NOT NULL DEFAULT '', copied_at INTEGER NOT NULL);"
    "CREATE INDEX copies_by_item ON copies(item_number, copied_at);",
    // 2: a copy into the same package replaces the earlier one (so that a recovered run records its items once),
    // the SKUs of each copy, and the checks of copied items with their SKUs.
    "DELETE FROM copies WHERE id NOT IN (SELECT MAX(id) FROM copies GROUP BY package_path, item_number);"
    "CREATE UNIQUE INDEX copies_by_package ON copies(package_path, item_number);"
    "CREATE TABLE copy_skus(copy_id INTEGER NOT NULL, position INTEGER NOT NULL, properties TEXT NOT NULL,"
    " price TEXT NOT NULL, stock TEXT NOT NULL, PRIMARY KEY(copy_id, position)) WITHOUT ROWID;"
    "CREATE TABLE checks(id INTEGER PRIMARY KEY, item_number TEXT NOT NULL, checked_at INTEGER NOT NULL,"
    " kinds TEXT NOT NULL, price TEXT NOT NULL, stock TEXT NOT NULL, detail TEXT NOT NULL);"
    "CREATE INDEX checks_by_item ON checks(item_number, checked_at);"
    "CREATE TABLE check_skus(check_id INTEGER NOT NULL, position INTEGER NOT NULL, properties TEXT NOT NULL,"
    " price TEXT NOT NULL, stock TEXT NOT NULL, PRIMARY KEY(check_id, position)) WITHOUT ROWID;",
};
// Step N sits at index N-1, so the step count is the current version; a version 1 file runs only
// index 1.
static_assert(std::size(kSchemaSteps) == CopiedLibrary::kSchemaVersion);

// ReadCopy reads these by position, id at 0 through copied_at at 10, so their order matters.
constexpr const char* kCopyColumns =
    "id, item_number, shop, address, title, price, stock, category, main_picture, package_path, copied_at";

// Extended codes keep the primary code in the low byte, e.g. SQLITE_BUSY_SNAPSHOT masks to
// SQLITE_BUSY.
bool Busy(int code) {
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// A NULL column gives an empty string; the byte count keeps any embedded zero bytes.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

}  // namespace

// One connection and the statements prepared on it, each prepared once.
struct CopiedLibrary::Connection {
    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements;

    // Statements are finalized before the connection is closed.
    ~Connection() {
        for (auto& [sql, statement] : statements)
            sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }

    // A null db means sqlite3_open_v2 could not allocate a handle at all.
    std::string Error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
    int Code() const { return db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM; }

    // `sql` is a literal: its address is the key.
    sqlite3_stmt* Prepare(const char* sql) {
        auto found = statements.find(sql);
        if (found != statements.end()) {
            // A cached statement is reset and unbound before reuse, so no earlier step or binding
            // carries over.
            sqlite3_reset(found->second);
            sqlite3_clear_bindings(found->second);
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        // A failed prepare is not cached, so the next call tries again.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        statements.emplace(sql, statement);
        return statement;
    }

    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

namespace {

using Connection = CopiedLibrary::Connection;

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go before the step.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// What went wrong, in the seller's words, with SQLite's own text after it.
std::string SellerWords(int code, const std::string& message) {
    std::string words;
    switch (code & 0xff) {
        case SQLITE_READONLY:
        case SQLITE_PERM:
            words = "文件是只读的，不能写入";
            break;
        case SQLITE_CORRUPT:
            words = "文件已损坏";
            break;
        case SQLITE_NOTADB:
            words = "这个文件不是数据库";
            break;
        case SQLITE_FULL:
            words = "磁盘已满";
            break;
        case SQLITE_CANTOPEN:
            words = "文件无法打开或创建";
            break;
        case SQLITE_IOERR:
            words = "读写文件出错";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            words = "被其他程序占用";
            break;
        default:
            words = "数据库出错";
    }
    // The seller's words alone when SQLite gave no text or the code is OK.
    return message.empty() || (code & 0xff) == SQLITE_OK ? words : words + "（" + message + "）";
}

std::string SellerWords(const Connection& connection) {
    return SellerWords(connection.Code(), connection.Error());
}

// Opens `path` with a busy wait; the reason in `error` when it fails.
std::unique_ptr<Connection> OpenConnection(const std::string& path, bool create, int busyMilliseconds,
                                           std::string* error) {
    auto connection = std::make_unique<Connection>();
    // NOMUTEX drops SQLite's own connection mutex; once running, the writer is used only by the
    // writer thread and the reader only under readLock_.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    // SQLite usually returns a handle even on a failed open, which carries the error text; the
    // Connection destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &connection->db, flags, nullptr) != SQLITE_OK) {
        *error = SellerWords(*connection);
        return nullptr;
    }
    // Each connection waits this long for a lock held elsewhere before a call reports busy.
    sqlite3_busy_timeout(connection->db, busyMilliseconds);
    return connection;
}

// Marks the file as this program's library in its header; an earlier version's library gets it when first opened.
constexpr int kApplicationId = 0x54616C77;  // "Talw"

// The tables a library of each version holds, and the columns of its copies.
constexpr const char* kTablesOfVersion[] = {"", "copies", "check_skus,checks,copies,copy_skus"};
// Indexed by version; entry 0 is a new file with no tables.
static_assert(std::size(kTablesOfVersion) == CopiedLibrary::kSchemaVersion + 1);
constexpr const char* kCopyColumnNames =
    "address,category,copied_at,id,item_number,main_picture,package_path,price,"
    "shop,stock,title";

// The first column of every row of `sql`, sorted and joined by ","; nullopt when it fails.
std::optional<std::string> SortedNames(Connection& connection, const char* sql) {
    sqlite3_stmt* statement = connection.Prepare(sql);
    if (!statement)
        return std::nullopt;
    std::vector<std::string> names;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW)
        names.push_back(ColumnText(statement, 0));
    // Reset so the cached statement lets go of its read before its next use.
    sqlite3_reset(statement);
    if (code != SQLITE_DONE)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

std::optional<int> PragmaNumber(Connection& connection, const char* sql) {
    sqlite3_stmt* statement = connection.Prepare(sql);
    if (!statement || sqlite3_step(statement) != SQLITE_ROW)
        return std::nullopt;
    const int value = sqlite3_column_int(statement, 0);
    sqlite3_reset(statement);
    return value;
}

// Whose the file is, read without changing it: ours (with our mark, or an earlier version's library, which has our
// tables and version but no mark yet), new (nothing in it), or not ours. "" when it is ours or new, else why not.
std::string WhoseFile(Connection& connection, int* version) {
    const std::optional<int> application = PragmaNumber(connection, "PRAGMA application_id");
    const std::optional<int> current = PragmaNumber(connection, "PRAGMA user_version");
    const std::optional<std::string> tables =
        SortedNames(connection, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'");
    // A failed read reports SQLite's error rather than a verdict on whose file it is.
    if (!application || !current || !tables)
        return SellerWords(connection);
    *version = *current;
    // A non-zero mark that is not ours is refused even when the tables match.
    if (*application != 0 && *application != kApplicationId)
        return "这个文件是别的程序的数据库，不是已采集宝贝库";
    if (*current > CopiedLibrary::kSchemaVersion)
        return "数据库版本 " + std::to_string(*current) + " 比本程序新";
    // Our mark settles it; without a mark, version 0 with no tables is a new file.
    if (*application == kApplicationId || (*current == 0 && tables->empty()))
        return {};
    const std::optional<std::string> columns =
        *current > 0 ? SortedNames(connection, "SELECT name FROM pragma_table_info('copies')") : std::nullopt;
    // An unmarked file counts as ours only when its tables and copy columns match exactly what
    // that version made, e.g. version 1 with only a copies table of these eleven columns.
    if (*current > 0 && *tables == kTablesOfVersion[*current] && columns == kCopyColumnNames)
        return {};
    return "这个文件是别的程序的数据库，不是已采集宝贝库";
}

// A library whose pages do not hold together is not used: what it says could be wrong, and writing into it makes
// it worse.
std::string DamageOf(Connection& connection) {
    // quick_check(1) stops at the first problem found; a whole file answers "ok".
    sqlite3_stmt* check = connection.Prepare("PRAGMA quick_check(1)");
    if (!check)
        return SellerWords(connection);
    const int code = sqlite3_step(check);
    const std::string result = code == SQLITE_ROW ? ColumnText(check, 0) : std::string();
    sqlite3_reset(check);
    if (code != SQLITE_ROW)
        return SellerWords(connection);
    return result == "ok" ? std::string() : "文件已损坏（" + result + "）";
}

// Brings the file to the current schema in one transaction, after making sure it is ours and whole: a file that
// is not ours is left exactly as it was. WAL once it is known to be ours.
bool PrepareSchema(Connection& connection, std::string* error) {
    // SQLite opens a file it may not write for reading alone, silently.
    if (sqlite3_db_readonly(connection.db, "main") == 1) {
        *error = SellerWords(SQLITE_READONLY, "");
        return false;
    }
    int version = 0;
    // Ownership and damage are settled before any write, including the WAL switch, so a refused
    // file stays as it was.
    if (std::string whose = WhoseFile(connection, &version); !whose.empty()) {
        *error = std::move(whose);
        return false;
    }
    if (std::string damage = DamageOf(connection); !damage.empty()) {
        *error = std::move(damage);
        return false;
    }
    sqlite3_stmt* mode = connection.Prepare("PRAGMA journal_mode=WAL");
    if (!mode || sqlite3_step(mode) != SQLITE_ROW) {
        *error = SellerWords(connection);
        return false;
    }
    sqlite3_reset(mode);
    // BEGIN IMMEDIATE takes the write lock at once, so no other writer can act between the
    // re-check and the upgrade.
    if (!connection.Exec("PRAGMA synchronous=NORMAL") || !connection.Exec("BEGIN IMMEDIATE")) {
        *error = SellerWords(connection);
        return false;
    }
    // Again inside the transaction: another process may have made the library in between.
    std::string whose = WhoseFile(connection, &version);
    bool ok = whose.empty();
    if (!ok)
        *error = std::move(whose);
    // Read before the steps so the mark is written only when missing, e.g. for an unmarked version
    // 1 library.
    const std::optional<int> application = ok ? PragmaNumber(connection, "PRAGMA application_id") : std::nullopt;
    // Runs only the steps newer than the file: version 0 runs both, version 2 none.
    for (int step = version; ok && step < CopiedLibrary::kSchemaVersion; ++step) {
        if (!connection.Exec(kSchemaSteps[step])) {
            *error = SellerWords(connection);
            ok = false;
        }
    }
    // Literals: the version and the mark are ours, never outside text.
    if (ok && version < CopiedLibrary::kSchemaVersion) {
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(CopiedLibrary::kSchemaVersion);
        if (!connection.Exec(setVersion.c_str())) {
            *error = SellerWords(connection);
            ok = false;
        }
    }
    if (ok && application != kApplicationId) {
        const std::string setMark = "PRAGMA application_id=" + std::to_string(kApplicationId);
        if (!connection.Exec(setMark.c_str())) {
            *error = SellerWords(connection);
            ok = false;
        }
    }
    if (ok && !connection.Exec("COMMIT")) {
        *error = SellerWords(connection);
        ok = false;
    }
    // Any failed step rolls back the whole upgrade, so the file never stays between versions.
    if (!ok)
        connection.Exec("ROLLBACK");
    return ok;
}

// A step error ends the list early with the rows read so far.
std::vector<SkuValue> ReadSkus(Connection& connection, const char* sql, long long owner) {
    std::vector<SkuValue> skus;
    sqlite3_stmt* statement = connection.Prepare(sql);
    if (!statement)
        return skus;
    sqlite3_bind_int64(statement, 1, owner);
    while (sqlite3_step(statement) == SQLITE_ROW)
        skus.push_back({ColumnText(statement, 0), ColumnText(statement, 1), ColumnText(statement, 2)});
    sqlite3_reset(statement);
    return skus;
}

constexpr const char* kCopySkusSql =
    "SELECT properties, price, stock FROM copy_skus WHERE copy_id=?1 ORDER BY position";
constexpr const char* kCheckSkusSql =
    "SELECT properties, price, stock FROM check_skus WHERE check_id=?1 ORDER BY position";

// A row of kCopyColumns, SKUs included.
LibraryItem ReadCopy(Connection& connection, sqlite3_stmt* statement) {
    LibraryItem item;
    const long long id = sqlite3_column_int64(statement, 0);
    item.itemNumber = ColumnText(statement, 1);
    item.shop = ColumnText(statement, 2);
    item.address = ColumnText(statement, 3);
    item.title = ColumnText(statement, 4);
    item.price = ColumnText(statement, 5);
    item.stock = ColumnText(statement, 6);
    item.category = ColumnText(statement, 7);
    item.mainPicture = ColumnText(statement, 8);
    item.packagePath = ColumnText(statement, 9);
    item.copiedAt = sqlite3_column_int64(statement, 10);
    // The SKUs come from a second cached statement on the same connection while the outer row is
    // still current.
    item.skus = ReadSkus(connection, kCopySkusSql, id);
    return item;
}

constexpr const char* kInsertCopySkuSql =
    "INSERT INTO copy_skus(copy_id, position, properties, price, stock) VALUES(?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertCheckSkuSql =
    "INSERT INTO check_skus(check_id, position, properties, price, stock) VALUES(?1, ?2, ?3, ?4, ?5)";

// The SKUs of one copy or check, in their order.
bool InsertSkus(Connection& connection, const char* sql, long long owner, const std::vector<SkuValue>& skus) {
    for (std::size_t i = 0; i < skus.size(); ++i) {
        // Prepare resets the cached insert each round, so one statement serves every SKU; position
        // is the index in the vector.
        sqlite3_stmt* statement = connection.Prepare(sql);
        if (!statement)
            return false;
        sqlite3_bind_int64(statement, 1, owner);
        sqlite3_bind_int64(statement, 2, static_cast<long long>(i));
        BindText(statement, 3, skus[i].properties);
        BindText(statement, 4, skus[i].price);
        BindText(statement, 5, skus[i].stock);
        if (sqlite3_step(statement) != SQLITE_DONE)
            return false;
    }
    return true;
}

// Names joined by commas, e.g. {PriceChanged, StockChanged} becomes "price,stock".
std::string KindsText(const std::vector<ChangeKind>& kinds) {
    std::string text;
    for (const ChangeKind kind : kinds) {
        if (!text.empty())
            text += ",";
        text += ChangeKindName(kind);
    }
    return text;
}

// Unknown or empty pieces are dropped: "price,,bogus" reads back as {PriceChanged}.
std::vector<ChangeKind> KindsFrom(std::string_view text) {
    std::vector<ChangeKind> kinds;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        if (const std::optional<ChangeKind> kind = ChangeKindFromName(text.substr(0, comma)))
            kinds.push_back(*kind);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return kinds;
}

}  // namespace

std::string CopiedLibrary::DefaultPath(const std::string& runDirectory) {
    return runDirectory + "/options/library.db";
}

CopiedLibrary::CopiedLibrary(std::string path, LibraryLog log) : path_(std::move(path)), log_(std::move(log)) {}

// Always returns a library; when the file cannot be opened it comes back failed with no writer
// thread, so Available is false and every call does nothing.
std::shared_ptr<CopiedLibrary> CopiedLibrary::Open(const std::string& path, LibraryLog log, int busyMilliseconds) {
    std::shared_ptr<CopiedLibrary> library(new CopiedLibrary(path, std::move(log)));
    library->busyMilliseconds_ = busyMilliseconds;
    std::string error;
    if (!library->OpenFile(&error)) {
        library->Fail(error);
        return library;
    }
    // The thread holds the raw pointer; the destructor joins it, so it never outlives the object.
    library->writerThread_ = std::thread([raw = library.get()] { raw->WriterLoop(); });
    return library;
}

bool CopiedLibrary::OpenFile(std::string* error) {
    std::error_code ignored;  // a folder that cannot be made shows when the file cannot be opened
    std::filesystem::create_directories(FilePath(path_).parent_path(), ignored);
    std::unique_ptr<Connection> writer = OpenConnection(path_, true, busyMilliseconds_, error);
    if (!writer || !PrepareSchema(*writer, error))
        return false;
    // Opened without create, after the writer has made and prepared the file.
    std::unique_ptr<Connection> reader = OpenConnection(path_, false, busyMilliseconds_, error);
    if (!reader)
        return false;
    // query_only refuses writes through the reader connection.
    reader->Exec("PRAGMA query_only=1");
    writer_ = std::move(writer);
    std::lock_guard lock(readLock_);
    reader_ = std::move(reader);
    return true;
}

// A failed file-control call counts as still the file; only a reported move stops the writes.
bool CopiedLibrary::StillTheFile() {
    int moved = 0;
    return sqlite3_file_control(writer_->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved == 0;
}

// ending_ is set under the lock so WriterLoop's wait sees it; the writer empties the queue before
// returning, and the join waits for that.
CopiedLibrary::~CopiedLibrary() {
    {
        std::lock_guard lock(stateLock_);
        ending_ = true;
    }
    queued_.notify_all();
    if (writerThread_.joinable())
        writerThread_.join();
}

// Only the first reason is kept and logged; later failures return quietly.
void CopiedLibrary::Fail(const std::string& reason) {
    {
        std::lock_guard lock(stateLock_);
        if (!problem_.empty())
            return;
        problem_ = reason.empty() ? "未知错误" : reason;
    }
    if (log_)
        log_("已采集宝贝库无法使用：" + reason + "（" + path_ + "），以后不再记录已采集的宝贝");
}

// False after any failure, and when Open never started the writer.
bool CopiedLibrary::Available() const {
    std::lock_guard lock(stateLock_);
    return problem_.empty() && writerThread_.joinable();
}

std::string CopiedLibrary::Problem() const {
    std::lock_guard lock(stateLock_);
    return problem_;
}

// Writes after a failure are dropped. queuedCount_ counts each accepted write, so Flush can wait
// for handledCount_ to reach it.
void CopiedLibrary::Queue(Write write) {
    std::lock_guard lock(stateLock_);
    if (!problem_.empty() || !writerThread_.joinable())
        return;
    queue_.push_back(std::move(write));
    ++queuedCount_;
    queued_.notify_one();
}

void CopiedLibrary::RecordCopy(LibraryItem item) {
    Queue(std::move(item));
}

void CopiedLibrary::RecordRecheck(LibraryRecheck check) {
    Queue(std::move(check));
}

void CopiedLibrary::ForgetCopies(const std::string& packagePath, long long since) {
    // An empty item number makes this forget every copy into the package from `since` on.
    Queue(Forget{packagePath, since, {}});
}

void CopiedLibrary::ForgetItems(const std::string& packagePath, const std::vector<std::string>& itemNumbers) {
    // One forget per non-empty number, each selecting that item's copies in the package with since
    // 0.
    for (const std::string& number : itemNumbers) {
        if (!number.empty())
            Queue(Forget{packagePath, 0, number});
    }
}

// Waits only for writes queued before the call; a batch counts as handled even when a failure or a
// long busy wait dropped it.
void CopiedLibrary::Flush() {
    std::unique_lock lock(stateLock_);
    const unsigned long long target = queuedCount_;
    written_.wait(lock, [&] { return handledCount_ >= target; });
}

// Polls every 20 ms so that a raised stop ends the wait; false then, with the writes still
// pending.
bool CopiedLibrary::Flush(const std::atomic<bool>& stop) {
    std::unique_lock lock(stateLock_);
    const unsigned long long target = queuedCount_;
    while (handledCount_ < target) {
        if (stop)
            return false;
        written_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

void CopiedLibrary::WriterLoop() {
    std::vector<Write> batch;
    for (;;) {
        {
            std::unique_lock lock(stateLock_);
            // Returns only when ending with an empty queue, so writes queued before destruction
            // still reach the writer.
            queued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            // At most kBatchLimit writes per transaction; the rest wait for the next round.
            while (!queue_.empty() && batch.size() < kBatchLimit) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        // Written without stateLock_ held, so Queue and Available are not held up by a slow write.
        if (Available())
            WriteWithRetries(batch);
        std::lock_guard lock(stateLock_);
        // Counted even when not written, so Flush never waits forever on a failed library.
        handledCount_ += batch.size();
        batch.clear();
        written_.notify_all();
    }
}

void CopiedLibrary::WriteWithRetries(std::vector<Write>& batch) {
    // kBusyGiveUp bounds all retries of this batch together.
    const auto givingUp = std::chrono::steady_clock::now() + kBusyGiveUp;
    auto pause = std::chrono::milliseconds(100);
    for (bool saidBusy = false;;) {
        // A library deleted or replaced under the program would take the records into a file nobody sees again.
        // Opening the path anew could meet the old file's write-ahead log beside a new file: the next start does.
        if (!StillTheFile()) {
            Fail("文件已被删除、移走或换成了别的文件，" + std::to_string(batch.size()) +
                 " 条记录没有写入（下次启动时重新打开）");
            return;
        }
        std::string error;
        const int code = WriteBatch(batch, &error);
        if (code == SQLITE_OK)
            return;
        // Any error other than busy or locked marks the library failed for the rest of the run.
        if (!Busy(code)) {
            Fail(SellerWords(code, error));
            return;
        }
        // Another process holds the file past the wait: the records wait and are written once it lets go.
        if (std::chrono::steady_clock::now() >= givingUp) {
            if (log_)
                log_("已采集宝贝库被其他程序占用太久，" + std::to_string(batch.size()) + " 条记录没有写入：" + error);
            return;
        }
        // The busy message is logged once per batch, not on every retry.
        if (!saidBusy && log_)
            log_("已采集宝贝库被其他程序占用，" + std::to_string(batch.size()) + " 条记录等待写入，稍后自动重试：" +
                 error);
        saidBusy = true;
        std::unique_lock lock(stateLock_);
        // The pause doubles from 100 ms up to 2000 ms between tries; ending the library cuts each
        // wait short.
        queued_.wait_for(lock, pause, [this] { return ending_; });
        pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }
}

// SQLITE_OK after a commit; otherwise the failure's code, with the whole batch rolled back.
int CopiedLibrary::WriteBatch(std::vector<Write>& batch, std::string* error) {
    Connection& db = *writer_;
    if (!db.Exec("BEGIN IMMEDIATE")) {
        *error = db.Error();
        return db.Code();
    }
    bool ok = true;
    // Once a step fails, the later ones are skipped so the first error stands.
    const auto step = [&](sqlite3_stmt* statement, int wanted) {
        if (!ok)
            return;
        if (!statement || sqlite3_step(statement) != wanted)
            ok = false;
    };
    for (Write& write : batch) {
        if (!ok)
            break;
        if (const LibraryItem* item = std::get_if<LibraryItem>(&write)) {
            // An upsert on package and item: a second copy into the same package updates its row
            // and keeps its id, and shop, address and main picture keep their old values when the
            // new ones are empty.
            sqlite3_stmt* insert = db.Prepare(
                "INSERT INTO copies(item_number, shop, address, title, price, stock, category, main_picture,"
                " package_path, copied_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
                " ON CONFLICT(package_path, item_number) DO UPDATE SET shop=COALESCE(NULLIF(excluded.shop, ''), shop),"
                " address=COALESCE(NULLIF(excluded.address, ''), address),"
                " title=excluded.title, price=excluded.price, stock=excluded.stock, category=excluded.category,"
                " main_picture=COALESCE(NULLIF(excluded.main_picture, ''), main_picture), copied_at=excluded.copied_at "
                "RETURNING id");
            if (!insert) {
                ok = false;
                break;
            }
            const std::string* texts[] = {&item->itemNumber, &item->shop,        &item->address,
                                          &item->title,      &item->price,       &item->stock,
                                          &item->category,   &item->mainPicture, &item->packagePath};
            for (int i = 0; i < 9; ++i)
                BindText(insert, i + 1, *texts[i]);
            sqlite3_bind_int64(insert, 10, item->copiedAt);
            step(insert, SQLITE_ROW);
            // RETURNING yields the id on the first step; a second step must report done before the
            // reset.
            const long long id = ok ? sqlite3_column_int64(insert, 0) : 0;
            if (ok && sqlite3_step(insert) != SQLITE_DONE)
                ok = false;
            sqlite3_reset(insert);
            // The copy's earlier SKUs are cleared before its new ones go in, so an updated copy
            // holds only its latest SKUs.
            sqlite3_stmt* clear = db.Prepare("DELETE FROM copy_skus WHERE copy_id=?1");
            if (clear)
                sqlite3_bind_int64(clear, 1, id);
            step(clear, SQLITE_DONE);
            ok = ok && InsertSkus(db, kInsertCopySkuSql, id, item->skus);
        } else if (const LibraryRecheck* check = std::get_if<LibraryRecheck>(&write)) {
            sqlite3_stmt* insert = db.Prepare(
                "INSERT INTO checks(item_number, checked_at, kinds, price, stock, detail)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            if (insert) {
                BindText(insert, 1, check->itemNumber);
                sqlite3_bind_int64(insert, 2, check->checkedAt);
                BindText(insert, 3, KindsText(check->kinds));
                BindText(insert, 4, check->price);
                BindText(insert, 5, check->stock);
                BindText(insert, 6, check->detail);
            }
            step(insert, SQLITE_DONE);
            // The checks insert's rowid; nothing is inserted in between, and it is used only when
            // that insert succeeded.
            const long long id = sqlite3_last_insert_rowid(db.db);
            ok = ok && InsertSkus(db, kInsertCheckSkuSql, id, check->skus);
        } else {
            const Forget& forget = std::get<Forget>(write);
            // SKUs are deleted first, while the subquery can still find the copies they belong to.
            sqlite3_stmt* skus = db.Prepare(
                "DELETE FROM copy_skus WHERE copy_id IN (SELECT id FROM copies WHERE package_path=?1 AND "
                "copied_at>=?2 AND (?3='' OR item_number=?3))");
            // Prepared only when the first statement was; a null one fails its step below.
            sqlite3_stmt* copies = skus ? db.Prepare(
                                              "DELETE FROM copies WHERE package_path=?1 AND copied_at>=?2"
                                              " AND (?3='' OR item_number=?3)")
                                        : nullptr;
            for (sqlite3_stmt* statement : {skus, copies}) {
                if (statement) {
                    BindText(statement, 1, forget.packagePath);
                    sqlite3_bind_int64(statement, 2, forget.since);
                    BindText(statement, 3, forget.itemNumber);
                }
                step(statement, SQLITE_DONE);
            }
        }
    }
    if (ok && db.Exec("COMMIT"))
        return SQLITE_OK;
    *error = db.Error();
    // A failed step can leave the connection's code at OK, so SQLITE_ERROR stands in to keep it
    // from reading as success.
    const int code = db.Code() == SQLITE_OK ? SQLITE_ERROR : db.Code();
    db.Exec("ROLLBACK");
    return code;
}

// Empty and repeated numbers are dropped. Each found number maps to its newest copied_at across
// all packages, and never-copied numbers are absent.
std::unordered_map<std::string, long long> CopiedLibrary::LastCopied(const std::vector<std::string>& itemNumbers) {
    std::unordered_map<std::string, long long> copied;
    if (!Available())
        return copied;
    std::vector<std::string> wanted;
    std::unordered_set<std::string> seen;
    for (const std::string& number : itemNumbers) {
        if (!number.empty() && seen.insert(number).second)
            wanted.push_back(number);
    }
    std::lock_guard lock(readLock_);
    Connection& db = *reader_;
    // Bound in batches: one statement per batch size, the item numbers always as parameters.
    std::string error;
    // One read transaction, so every batch sees the same snapshot.
    db.Exec("BEGIN");
    // E.g. 1200 numbers run as batches of 500, 500 and 200.
    for (std::size_t start = 0; start < wanted.size(); start += kLookupBatch) {
        const std::size_t count = std::min(kLookupBatch, wanted.size() - start);
        std::string sql = "SELECT item_number, MAX(copied_at) FROM copies WHERE item_number IN (";
        for (std::size_t i = 0; i < count; ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ") GROUP BY item_number";
        sqlite3_stmt* statement = nullptr;
        // Prepared fresh rather than cached, as the text changes with the batch size.
        if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            error = db.Error();
            break;
        }
        for (std::size_t i = 0; i < count; ++i)
            BindText(statement, static_cast<int>(i + 1), wanted[start + i]);
        int code = SQLITE_ROW;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW)
            copied[ColumnText(statement, 0)] = sqlite3_column_int64(statement, 1);
        if (code != SQLITE_DONE)
            error = db.Error();
        sqlite3_finalize(statement);
        if (!error.empty())
            break;
    }
    db.Exec("COMMIT");
    // A busy reader returns what it found; any other error fails the library.
    if (!error.empty() && !Busy(db.Code()))
        Fail(error);
    return copied;
}

// The newest copy by time, with the later id winning a tie.
std::optional<LibraryItem> CopiedLibrary::LastCopy(const std::string& itemNumber) {
    if (!Available())
        return std::nullopt;
    std::lock_guard lock(readLock_);
    Connection& db = *reader_;
    // Static, so its c_str keeps one address, which Prepare uses as the cache key.
    static const std::string sql = std::string("SELECT ") + kCopyColumns +
                                   " FROM copies WHERE item_number=?1 ORDER BY copied_at DESC, id DESC LIMIT 1";
    sqlite3_stmt* statement = db.Prepare(sql.c_str());
    if (!statement)
        return std::nullopt;
    std::optional<LibraryItem> item;
    db.Exec("BEGIN");
    BindText(statement, 1, itemNumber);
    if (sqlite3_step(statement) == SQLITE_ROW)
        item = ReadCopy(db, statement);
    sqlite3_reset(statement);
    db.Exec("COMMIT");
    return item;
}

std::vector<LibraryItem> CopiedLibrary::Items(const LibraryFilter& filter) {
    std::vector<LibraryItem> items;
    if (!Available())
        return items;
    std::lock_guard lock(readLock_);
    Connection& db = *reader_;
    // The filters apply before ROW_NUMBER picks each item's newest row, so an item appears with
    // its newest copy among those that match, e.g. within the given package.
    static const std::string sql =
        std::string("SELECT ") + kCopyColumns + " FROM (SELECT " + kCopyColumns +
        ", ROW_NUMBER() OVER (PARTITION BY item_number ORDER BY copied_at DESC, id DESC) AS newest FROM copies"
        " WHERE (?1='' OR instr(title, ?1)>0 OR instr(item_number, ?1)>0 OR instr(shop, ?1)>0)"
        " AND (?2='' OR shop=?2) AND (?3='' OR package_path=?3) AND copied_at>=?4)"
        " WHERE newest=1 ORDER BY copied_at DESC, id DESC LIMIT ?5";
    sqlite3_stmt* statement = db.Prepare(sql.c_str());
    if (!statement)
        return items;
    db.Exec("BEGIN");
    BindText(statement, 1, filter.text);
    BindText(statement, 2, filter.shop);
    BindText(statement, 3, filter.packagePath);
    sqlite3_bind_int64(statement, 4, filter.copiedSince);
    // A limit of 0 binds -1, which SQLite reads as no limit.
    sqlite3_bind_int64(statement, 5, filter.limit == 0 ? -1 : static_cast<long long>(filter.limit));
    while (sqlite3_step(statement) == SQLITE_ROW)
        items.push_back(ReadCopy(db, statement));
    sqlite3_reset(statement);
    db.Exec("COMMIT");
    return items;
}

// Oldest first; each check has its kinds parsed back and its SKUs read.
std::vector<LibraryRecheck> CopiedLibrary::History(const std::string& itemNumber) {
    std::vector<LibraryRecheck> checks;
    if (!Available())
        return checks;
    std::lock_guard lock(readLock_);
    Connection& db = *reader_;
    sqlite3_stmt* statement = db.Prepare(
        "SELECT id, checked_at, kinds, price, stock, detail FROM checks"
        " WHERE item_number=?1 ORDER BY checked_at, id");
    if (!statement)
        return checks;
    db.Exec("BEGIN");
    BindText(statement, 1, itemNumber);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        LibraryRecheck check;
        check.itemNumber = itemNumber;
        const long long id = sqlite3_column_int64(statement, 0);
        check.checkedAt = sqlite3_column_int64(statement, 1);
        check.kinds = KindsFrom(ColumnText(statement, 2));
        check.price = ColumnText(statement, 3);
        check.stock = ColumnText(statement, 4);
        check.detail = ColumnText(statement, 5);
        check.skus = ReadSkus(db, kCheckSkusSql, id);
        checks.push_back(std::move(check));
    }
    sqlite3_reset(statement);
    db.Exec("COMMIT");
    return checks;
}

}  // namespace tallowin
