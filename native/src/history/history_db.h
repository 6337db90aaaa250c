// The history database file: opening a connection, setting it up, upgrading the schema to version 3, the
// backup copy made before an upgrade, and the setting aside of a damaged file.
//
// A HistoryDb is one SQLite connection with its cache of prepared statements. It is used by one thread at a
// time (opened without SQLite's own mutex): the owner's lock guards it. Different HistoryDb objects on the
// same file may be used from different threads at once; the write-ahead log lets one write while others read.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vorn::os {
class Folder;
class SqliteFolder;
}

namespace vorn {

inline constexpr std::int32_t kHistorySchemaVersion = 3;
inline constexpr int kHistoryBusyTimeoutMs = 5000;
// How long an open waits for another open's copy of the same old history before its upgrade: a whole copy
// and its check take far longer than a busy timeout.
inline constexpr int kHistoryCopyWaitMs = 120'000;

// The one error of the history store. Its text (format_history_error) is what the app sees.
struct HistoryError {
    enum class Kind { Sqlite, SchemaTooNew, IntegrityCheck, Io, SchemaNotCurrent };
    Kind kind = Kind::Sqlite;
    int code = 0;           // Sqlite: SQLite's extended result code (0 for a row that could not be read)
    std::int32_t version = 0;  // SchemaTooNew, SchemaNotCurrent: the version found
    std::string message;    // Sqlite: SQLite's message; IntegrityCheck: the first problem; Io: the system's text
    // Io: why a file of the history was refused, when it was ("second_name", "link", "not_a_file",
    // "read_only"); empty otherwise.
    std::string refused;

    static HistoryError sqlite(int code, std::string message);
    static HistoryError io(std::string message);
    // SQLite's primary result code (SQLITE_BUSY, SQLITE_CORRUPT, …), 0 for the other kinds.
    int primary_code() const { return kind == Kind::Sqlite ? (code & 0xff) : 0; }
};

std::string format_history_error(const HistoryError& error);

template <class T>
using HistoryResult = std::expected<T, HistoryError>;

class HistoryDb;
class DaySummaries;
class WriteJournal;

// Rows handed over by the aggregate `vorn_gather(?rows, ts, a, b, c)` that every connection has: SQLite
// runs the whole read in one step and appends each row here, instead of stopping for every row. `ts` must
// be an integer and a, b, c numbers or null (kept as present or not); a row of any other kind stops the
// gathering with `refused` set, so that the caller can read the rows one by one for the exact error.
struct GatheredRows {
    std::vector<std::int64_t> ts;
    std::vector<double> values[3];
    std::vector<std::uint8_t> present;  // bit k: value k was not null
    bool refused = false;
    // Whether the times only rise: the order of a read by the time key.
    bool in_time_order() const;
};

// One use of a cached prepared statement: bindings and results for one run. Resets the statement and clears
// its bindings when it goes, so the next user starts clean.
class Statement {
public:
    Statement(HistoryDb& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), bind_error_(other.bind_error_) {
        other.stmt_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind_null(int index);
    // Binds a pointer that only the connection's own functions can read (SQLite's pointer passing), as the
    // rows of `vorn_gather`.
    Statement& bind_rows(int index, struct GatheredRows* rows);

    // One step: true when a row is ready, false when the statement is done.
    HistoryResult<bool> step();
    // Runs to the end, ignoring rows; returns the rows changed by the last insert, update or delete.
    HistoryResult<std::int64_t> run();
    // Readies the statement for another run; the bindings stay until replaced.
    void reset();

    // Column readers. A value of the wrong storage class is an error (a real column accepts an integer).
    HistoryResult<std::int64_t> int64_at(int column) const;
    HistoryResult<double> real_at(int column) const;
    HistoryResult<std::string> text_at(int column) const;
    HistoryResult<std::optional<std::int64_t>> optional_int64_at(int column) const;
    HistoryResult<std::optional<double>> optional_real_at(int column) const;
    bool is_null(int column) const;
    // For reads that take a row's values as they come, checking their kinds themselves.
    sqlite3_stmt* raw() const { return stmt_; }

private:
    HistoryError column_type_error(int column) const;

    HistoryDb* db_;
    sqlite3_stmt* stmt_;
    int bind_error_ = 0;
};

class HistoryDb {
public:
    HistoryDb() = default;
    explicit HistoryDb(sqlite3* connection) : db_(connection) {}
    HistoryDb(HistoryDb&& other) noexcept;
    HistoryDb& operator=(HistoryDb&& other) noexcept;
    HistoryDb(const HistoryDb&) = delete;
    HistoryDb& operator=(const HistoryDb&) = delete;
    ~HistoryDb();

    bool is_open() const { return db_ != nullptr; }
    sqlite3* raw() const { return db_; }
    // Finalises every cached statement and closes the connection, then lets go of its held folder.
    void close();

    // The folder that the connection's files are opened in (none in memory): kept until the connection is
    // closed, since SQLite opens a companion (a "-journal", the "-shm") whenever it needs one.
    void keep_folder(std::shared_ptr<const os::SqliteFolder> folder) { folder_ = std::move(folder); }
    const std::shared_ptr<const os::SqliteFolder>& held_folder() const { return folder_; }

    // The statement for a fixed text, prepared once per connection and reused.
    HistoryResult<Statement> cached(const char* sql);
    // Runs a batch of statements that return no rows.
    HistoryResult<void> exec(const char* sql);
    // The connection's current error as a HistoryError.
    HistoryError last_error() const;

    // The figures of whole days this connection keeps for long windows (day_summaries.h), checked against the
    // file first; none when turned off. A reader beside shares its opener's.
    DaySummaries* day_summaries();
    void keep_day_summaries(bool on);
    void share_day_summaries(const HistoryDb& opener);
    // Rows this connection changed since it opened (SQLite's total changes).
    std::int64_t changes_so_far() const;
    // Notes of this connection's writes for its day figures: the days [first_day, last_day] (UTC days since
    // 1970) were written, `changes_before` being changes_so_far() before the write; or anywhere.
    void written_days(std::int64_t changes_before, std::int64_t first_day, std::int64_t last_day);
    void written_everywhere();
    // SQLite's data version of this connection: it moves when another connection commits.
    std::optional<std::int64_t> data_version();
    // The recorder of the same handle: its connection notes its writes into the journal, and the connection
    // keeping day figures reads them there (write_journal.h).
    void note_writes_into(std::shared_ptr<WriteJournal> journal) { notes_into_ = std::move(journal); }
    void read_writes_from(std::shared_ptr<WriteJournal> journal) { notes_from_ = std::move(journal); }
    WriteJournal* writes_noted() const { return notes_from_.get(); }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::shared_ptr<const os::SqliteFolder> folder_;
    std::shared_ptr<DaySummaries> summaries_;
    bool summaries_shared_ = false;  // a reader's: its opener checks them
    bool summaries_off_ = false;
    std::shared_ptr<WriteJournal> notes_into_;
    std::shared_ptr<WriteJournal> notes_from_;
};

struct DbOpenOptions {
    int busy_timeout_ms = kHistoryBusyTimeoutMs;
    int copy_wait_ms = kHistoryCopyWaitMs;
};

// The folder of a history file, opened once by the file's path (a final link is not followed) and held, and
// the file's name in it. Every file of the history is reached through this handle, never by a path: SQLite's
// own (the database, its "-journal", "-wal" and "-shm", the copy before an upgrade, readers beside it, the
// recorder's connection) and the history's other files beside it (the copy's lock, a damaged file's set-aside,
// the recorder's lock). A folder that cannot be held is refused: "the history is not opened: <why>".
struct HistoryFolder {
    std::shared_ptr<os::Folder> dir;
    std::string leaf;
};

HistoryResult<HistoryFolder> open_history_folder(const std::string& path);

// Nothing while the folder at the history's path is still the held one (compared by identity); otherwise
// the sentence "the history's folder was moved or replaced after it was opened, so <consequence>": a
// damaged file is set aside only in a folder that still stands where the history is.
HistoryResult<void> history_folder_in_place(const HistoryFolder& folder, std::string_view consequence);

// Opens (creating when missing) and sets up the database at `path`; makes the one-time backup copy before
// upgrading a version-1 or version-2 file: under path + ".pre-v" + N + "-backup" stands a whole copy or
// nothing. Opens of one old history that start together make one copy: the others wait for it (within
// `copy_wait_ms`, then a busy error) and find the file upgraded. Never sets a file aside. ":memory:" is a
// database without a file; any other path's folder must be held, or nothing is opened.
HistoryResult<HistoryDb> open_history_db(const std::string& path, const DbOpenOptions& options = {});
// The same with the file's folder already held (open_history_folder).
HistoryResult<HistoryDb> open_history_db(const std::string& path, const HistoryFolder& folder,
                                         const DbOpenOptions& options = {});

// Opens an existing file for reading only: nothing is created, upgraded or written into it. A file that is
// not at schema version 3 is refused (SchemaTooNew above it, SchemaNotCurrent below), as is one that SQLite
// cannot read as a database.
HistoryResult<HistoryDb> open_history_db_read_only(const std::string& path, const DbOpenOptions& options = {});

// Sets up a newly opened read-write connection (write-ahead log, synchronous NORMAL, busy timeout, foreign
// keys) and upgrades the file to version 3. Closes the connection on failure.
HistoryResult<HistoryDb> init_schema(HistoryDb db, const DbOpenOptions& options = {});

// A second connection to the same file, for reading only, with the functions every connection has: it lets a
// read run on another thread beside the reads of `db`. None for a database without a file of its own (in
// memory, temporary), while `db` is inside a transaction, or when it cannot be opened again.
std::optional<HistoryDb> open_reader_beside(HistoryDb& db);

struct RecoveredDb {
    HistoryDb db;
    std::optional<std::string> set_aside;  // where a damaged file was moved, when it was
    // Why the file was upgraded without a copy of its older version, when it was (the copy is a safeguard:
    // the upgrade goes on without one).
    std::optional<std::string> backup_not_kept;
    // The held folder of the file (no handle for a database in memory).
    HistoryFolder folder;
};

// open_history_db, then the quick integrity check. A file that SQLite reports damaged (or that fails the
// check) is moved aside with its "-journal", "-wal" and "-shm" under path + ".corrupt-" + `now_ms` and a fresh
// database is started; every other failure is returned with every file left as it was. The set-aside goes
// through the history's held folder, and only while that folder still stands at the path.
HistoryResult<RecoveredDb> open_or_recover(const std::string& path, std::uint64_t now_ms,
                                           const DbOpenOptions& options = {});

}  // namespace vorn
