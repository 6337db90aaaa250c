#include "history/history_db.h"

#include <sqlite3.h>

#include <blake3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "history/day_summaries.h"
#include "history/write_journal.h"
#include "os/file_ops.h"
#include "os/file_status.h"
#include "os/file_lock.h"
#include "os/file_system.h"
#include "os/state_folder.h"
#include "os/sqlite_files.h"

namespace vorn {
namespace {

// The steps run inside the open's one write transaction, which holds them all.
constexpr const char* kStep1 =
    "CREATE TABLE samples("
    "ts_ms INTEGER PRIMARY KEY,"
    "cpu_percent REAL NOT NULL,"
    "mem_total_bytes INTEGER NOT NULL,"
    "mem_used_bytes INTEGER NOT NULL,"
    "swap_used_bytes INTEGER NOT NULL);"
    "CREATE TABLE disk_samples("
    "ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    "mount TEXT NOT NULL,"
    "total_bytes INTEGER NOT NULL,"
    "available_bytes INTEGER NOT NULL,"
    "PRIMARY KEY(mount, ts_ms)) WITHOUT ROWID;"
    "PRAGMA user_version=1;";

constexpr const char* kStep2 =
    "CREATE TABLE process_samples("
    "ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    "name TEXT NOT NULL,"
    "cpu_percent REAL NOT NULL,"
    "memory_bytes INTEGER NOT NULL,"
    "PRIMARY KEY(name, ts_ms)) WITHOUT ROWID;"
    "CREATE INDEX process_samples_ts ON process_samples(ts_ms);"
    "PRAGMA user_version=2;";

constexpr const char* kStep3 =
    "CREATE TABLE IF NOT EXISTS battery_samples("
    "ts_ms INTEGER PRIMARY KEY REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    "percent REAL NOT NULL,"
    "state INTEGER NOT NULL,"
    "cycle_count INTEGER,"
    "capacity_pct REAL);"
    "PRAGMA user_version=3;";

// Part of version 3 without a version of its own: made in every file at open. Without it, each sample that a
// prune deletes makes the cascade into disk_samples scan the whole table, keyed by mount first.
constexpr const char* kDiskTimeIndex = "CREATE INDEX IF NOT EXISTS disk_samples_ts ON disk_samples(ts_ms);";

constexpr const char* kGatheredRowsType = "vorn_gathered_rows";

void gather_step(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* rows = static_cast<GatheredRows*>(sqlite3_value_pointer(argv[0], kGatheredRowsType));
    if (!rows) {
        sqlite3_result_error(context, "vorn_gather needs its rows bound", -1);
        return;
    }
    if (rows->refused) return;
    if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER) {
        rows->refused = true;
        return;
    }
    std::uint8_t present = 0;
    double values[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const int type = sqlite3_value_type(argv[2 + k]);
        if (type == SQLITE_NULL) continue;
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) {
            rows->refused = true;
            return;
        }
        values[k] = sqlite3_value_double(argv[2 + k]);
        present |= static_cast<std::uint8_t>(1u << k);
    }
    rows->ts.push_back(sqlite3_value_int64(argv[1]));
    for (int k = 0; k < 3; ++k) rows->values[k].push_back(values[k]);
    rows->present.push_back(present);
}

void gather_final(sqlite3_context* context) { sqlite3_result_null(context); }

void register_functions(sqlite3* raw) {
    // Direct use only: a view or trigger stored in the file cannot call it.
    sqlite3_create_function_v2(raw, "vorn_gather", 5, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, gather_step,
                               gather_final, nullptr);
}

void set_up_connection(sqlite3* raw) {
    sqlite3_extended_result_codes(raw, 1);
    register_functions(raw);
    // Until the file is known to be ours and set up, closing must not fold its log into it or delete the log:
    // a refused or failed open leaves the main file and its "-wal" as they were.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

HistoryResult<HistoryDb> finish_open(sqlite3* raw, int rc) {
    HistoryDb db(raw);
    if (rc != SQLITE_OK) {
        if (!raw) return std::unexpected(HistoryError::sqlite(rc, sqlite3_errstr(rc)));
        sqlite3_extended_result_codes(raw, 1);
        HistoryError err = HistoryError::sqlite(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw));
        return std::unexpected(std::move(err));
    }
    set_up_connection(raw);
    return db;
}

bool in_memory(const std::string& path) { return path == ":memory:"; }

// A history whose folder cannot be held is not opened at all: nothing is read or made by its path.
HistoryError not_opened(HistoryError why) {
    if (why.kind == HistoryError::Kind::Io) why.message = "the history is not opened: " + why.message;
    return why;
}

// A database without a file, which no folder holds.
HistoryResult<HistoryDb> open_memory(int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, flags, nullptr);
    return finish_open(raw, rc);
}

// The word and the sentence of a refused file of the history.
HistoryError refused_file(os::SqliteRefusal why, const std::string& entry) {
    HistoryError e;
    switch (why) {
        case os::SqliteRefusal::SecondName:
            e = HistoryError::io(entry + " has a second name (a hard link, as a backup or snapshot tool makes), and "
                                         "a history file with two names is never written");
            e.refused = "second_name";
            break;
        case os::SqliteRefusal::Link:
            e = HistoryError::io("a link stands at " + entry + ", which is never followed");
            e.refused = "link";
            break;
        case os::SqliteRefusal::NotAFile:
            e = HistoryError::io("something other than a plain file (a FIFO, device, socket or folder) stands at " +
                                 entry);
            e.refused = "not_a_file";
            break;
        case os::SqliteRefusal::ReadOnly:
            e = HistoryError::io("the disk that holds " + entry + " is read-only");
            e.refused = "read_only";
            break;
        case os::SqliteRefusal::NotAllowed:
        case os::SqliteRefusal::None:
            e = HistoryError::io(entry + " cannot be written: the permissions of the file or of its folder do not "
                                         "allow it");
            e.refused = "read_only";
            break;
    }
    return not_opened(std::move(e));
}

// SQLite answers a file it was not let open as one it cannot open, or a read-only database: the file layer
// noted why, and that is the answer.
HistoryError with_refusal(HistoryError error) {
    const os::SqliteRefused noted = os::take_sqlite_refusal();
    if (noted.why == os::SqliteRefusal::None || error.kind != HistoryError::Kind::Sqlite) return error;
    switch (error.primary_code()) {
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_PERM: return refused_file(noted.why, noted.entry);
        default: return error;
    }
}

// Opens the entry `leaf` of the held folder. Every file the connection opens, looks at or removes (the
// database and every companion SQLite makes beside it) is reached through the folder's handle, never by a
// path, so one connection never holds files of two folders. A link, FIFO, device or socket at the name, or a
// file with a second name elsewhere, is answered as SQLite answers any name it cannot open: the layer holds
// every open to that rule on the opened handle, and the look first answers the plainest cases at once.
HistoryResult<HistoryDb> open_connection(const HistoryFolder& folder, const std::string& leaf, int flags) {
    if (!folder.dir) return std::unexpected(HistoryError::io("the history's folder is not held, so it is not opened"));
    (void)os::take_sqlite_refusal();
    // A folder too: SQLite on Windows answers one before the file layer sees it, so the layer cannot say why.
    if (auto st = os::default_file_ops().status_at(*folder.dir, leaf);
        st && (st->kind == os::NodeKind::Other || st->kind == os::NodeKind::Dir))
        return std::unexpected(refused_file(os::SqliteRefusal::NotAFile, leaf));
    else if (st && st->kind == os::NodeKind::Link)
        return std::unexpected(refused_file(os::SqliteRefusal::Link, leaf));
    auto held = os::hold_for_sqlite(*folder.dir);
    if (!held) return std::unexpected(HistoryError::io("the history's files cannot be opened: " + held.error().message));
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2((*held)->name_of(leaf).c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, os::sqlite_vfs_name());
    auto db = finish_open(raw, rc);
    if (db) db->keep_folder(std::move(*held));
    return db;
}

HistoryResult<std::int32_t> read_user_version(HistoryDb& db) {
    auto st = db.cached("PRAGMA user_version");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(HistoryError::sqlite(0, "PRAGMA user_version returned no row"));
    auto v = st->int64_at(0);
    if (!v) return std::unexpected(v.error());
    return static_cast<std::int32_t>(*v);
}

HistoryError schema_too_new(std::int32_t version) {
    HistoryError e;
    e.kind = HistoryError::Kind::SchemaTooNew;
    e.version = version;
    return e;
}

// The waits of an open for other connections' locks, as a budget of time spent waiting rather than a time on
// the clock: the work between the waits (the copy before an upgrade, its check, the quick check) spends none
// of it. The look before an upgrade and the set-up steps share one budget, so a locked file answers once the
// busy timeout has been waited out, never at a multiple of it; the write transaction that decides the upgrade
// waits within a budget of its own.
struct OpenWaits {
    std::chrono::steady_clock::duration budget{};
    std::chrono::steady_clock::duration spent{};
    std::chrono::steady_clock::time_point last{};  // the end of this wait's previous call
};

struct OpenBudgets {
    OpenWaits look;
    OpenWaits write;
    explicit OpenBudgets(const DbOpenOptions& options)
        : look{std::chrono::milliseconds(options.busy_timeout_ms)},
          write{std::chrono::milliseconds(options.busy_timeout_ms)} {}
};

// Called by SQLite with attempt 0, 1, 2, … while one lock stays out of reach. Everything from the first call
// of a wait to its end counts, the tries of the lock between the calls too (slow where locks are slow).
int wait_within_budget(void* arg, int attempt) {
    auto& waits = *static_cast<OpenWaits*>(arg);
    const auto now = std::chrono::steady_clock::now();
    if (attempt > 0) waits.spent += now - waits.last;
    if (waits.spent >= waits.budget) return 0;
    // Short sleeps first, as SQLite's own busy timeout does, then steps of 25 ms.
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25};
    const int step = attempt < 7 ? kSteps[attempt] : 25;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(step), waits.budget - waits.spent));
    waits.last = std::chrono::steady_clock::now();
    waits.spent += waits.last - now;
    return 1;
}

void wait_within(sqlite3* db, OpenWaits* waits, const DbOpenOptions& options) {
    if (waits)
        sqlite3_busy_handler(db, &wait_within_budget, waits);
    else
        sqlite3_busy_timeout(db, options.busy_timeout_ms);
}

using Digest = std::array<std::uint8_t, 32>;

// What a copy must hold to stand for the file it was made of: its version, every entry of its schema, and a
// digest of the rows of each history table (none for a table it lacks).
struct Contents {
    std::int32_t version = 0;
    std::vector<std::string> schema;
    std::vector<std::optional<Digest>> rows;
    bool operator==(const Contents&) const = default;
};

// Every column of every row, in the order of each table's primary key.
constexpr std::pair<const char*, const char*> kDigestedTables[] = {
    {"samples", "SELECT * FROM samples ORDER BY ts_ms"},
    {"disk_samples", "SELECT * FROM disk_samples ORDER BY mount, ts_ms"},
    {"process_samples", "SELECT * FROM process_samples ORDER BY name, ts_ms"},
    {"battery_samples", "SELECT * FROM battery_samples ORDER BY ts_ms"},
};

// Bytes gathered into large pieces before they are hashed.
class PieceHasher {
public:
    PieceHasher() { blake3_hasher_init(&h_); }
    void byte(std::uint8_t b) {
        if (used_ == sizeof piece_) flush();
        piece_[used_++] = b;
    }
    void u64(std::uint64_t v) {
        if (used_ + 8 > sizeof piece_) flush();
        for (int k = 0; k < 8; ++k) piece_[used_ + k] = static_cast<std::uint8_t>(v >> (8 * k));
        used_ += 8;
    }
    void bytes(const void* data, std::size_t n) {
        if (used_ + n > sizeof piece_) flush();
        if (n > sizeof piece_) {
            blake3_hasher_update(&h_, data, n);
            return;
        }
        std::memcpy(piece_ + used_, data, n);
        used_ += n;
    }
    Digest finish() {
        flush();
        Digest out{};
        blake3_hasher_finalize(&h_, out.data(), out.size());
        return out;
    }

private:
    void flush() {
        blake3_hasher_update(&h_, piece_, used_);
        used_ = 0;
    }
    blake3_hasher h_;
    std::uint8_t piece_[1 << 16];
    std::size_t used_ = 0;
};

// Each value as its storage class, then its bytes (a length first for text and blobs), so that two tables
// digest alike only when they hold the same values in the same order.
HistoryResult<Digest> digest_rows(HistoryDb& db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.raw(), sql, -1, &st, nullptr) != SQLITE_OK || !st) {
        HistoryError e = db.last_error();
        sqlite3_finalize(st);
        return std::unexpected(std::move(e));
    }
    auto hasher = std::make_unique<PieceHasher>();
    std::uint64_t rows = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(st);
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(st, c);
            hasher->byte(static_cast<std::uint8_t>(type));
            switch (type) {
                case SQLITE_INTEGER: hasher->u64(static_cast<std::uint64_t>(sqlite3_column_int64(st, c))); break;
                case SQLITE_FLOAT: hasher->u64(std::bit_cast<std::uint64_t>(sqlite3_column_double(st, c))); break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, c))
                                                            : sqlite3_column_blob(st, c);
                    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, c));
                    hasher->u64(n);
                    if (n) hasher->bytes(bytes, n);
                    break;
                }
                default: break;
            }
        }
    }
    if (rc != SQLITE_DONE) {
        HistoryError e = db.last_error();
        sqlite3_finalize(st);
        return std::unexpected(std::move(e));
    }
    sqlite3_finalize(st);
    hasher->u64(rows);
    return hasher->finish();
}

HistoryResult<Contents> read_contents(HistoryDb& db) {
    Contents c;
    auto version = read_user_version(db);
    if (!version) return std::unexpected(version.error());
    c.version = *version;
    std::vector<std::string> tables;
    {
        auto st = db.cached(
            "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY type, name, tbl_name");
        if (!st) return std::unexpected(st.error());
        for (;;) {
            auto row = st->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            std::string entry;
            bool table = false;
            for (int k = 0; k < 4; ++k) {
                auto text = st->text_at(k);
                if (!text) return std::unexpected(text.error());
                if (k == 0) table = *text == "table";
                if (k == 1 && table) tables.push_back(*text);
                entry += *text;
                entry += '\0';
            }
            c.schema.push_back(std::move(entry));
        }
    }
    for (const auto& [name, sql] : kDigestedTables) {
        if (std::find(tables.begin(), tables.end(), name) == tables.end()) {
            c.rows.emplace_back();
            continue;
        }
        auto digest = digest_rows(db, sql);
        if (!digest) return std::unexpected(digest.error());
        c.rows.emplace_back(*digest);
    }
    return c;
}

// Whether the entry `copy` of the held folder opens on its own and holds what `source` holds.
HistoryResult<bool> holds(const HistoryFolder& folder, const std::string& copy, const Contents& source,
                          OpenWaits& waits, const DbOpenOptions& options) {
    auto db = open_connection(folder, copy, SQLITE_OPEN_READONLY);
    if (!db) return std::unexpected(db.error());
    wait_within(db->raw(), &waits, options);
    auto contents = read_contents(*db);
    if (!contents) return std::unexpected(contents.error());
    return *contents == source;
}

// The files SQLite keeps beside a database under its name: one that stands beside a copy it does not belong
// to would be read into it (a hot journal is played back by the first writer).
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};
constexpr const char* kWithCompanions[] = {"", "-journal", "-wal", "-shm"};

// Whether anything (a file, folder, link, …) has `name` in `dir`; an entry that cannot be looked at counts
// as taken, so nothing is ever moved onto it.
bool taken_at(os::FileOps& ops, os::Folder& dir, const std::string& name) {
    auto st = ops.status_at(dir, name);
    return st || st.error().kind != os::IoKind::NotFound;
}

bool any_companion_at(os::FileOps& ops, os::Folder& dir, const std::string& name) {
    for (const char* suffix : kCompanions)
        if (taken_at(ops, dir, name + suffix)) return true;
    return false;
}

// Moves `name` and its companions, whichever stand there, to the first `target(n)` (n from 0) whose own names
// are all free, never replacing anything: the companions first, so that none stays at the name once its file
// has gone (a journal or log can never be played into another file), and put back when the file itself
// cannot be moved. Answers the name used, or nothing when nothing stood there; an entry gone meanwhile
// (another open moved it) is passed over.
std::expected<std::optional<std::string>, os::IoError> move_with_companions(
    os::FileOps& ops, os::Folder& dir, const std::string& name, const std::function<std::string(int)>& target_of) {
    std::vector<const char*> present;
    for (const char* suffix : kWithCompanions)
        if (taken_at(ops, dir, name + suffix)) present.push_back(suffix);
    if (present.empty()) return std::optional<std::string>{};
    constexpr int kAttempts = 1000;
    for (int n = 0; n < kAttempts; ++n) {
        const std::string target = target_of(n);
        bool free = true;
        for (const char* suffix : kWithCompanions) free = free && !taken_at(ops, dir, target + suffix);
        if (!free) continue;
        std::vector<const char*> moved;
        auto undo = [&] {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                (void)ops.rename_at(dir, target + *it, dir, name + *it);
        };
        bool retry = false;
        // The file itself last: `present` lists it first when it is there.
        for (auto it = present.rbegin(); it != present.rend(); ++it) {
            auto done = ops.rename_at(dir, name + *it, dir, target + *it);
            if (done) {
                moved.push_back(*it);
                continue;
            }
            if (done.error().kind == os::IoKind::NotFound) continue;
            undo();
            // Taken since it was looked at: the next number.
            if (done.error().kind == os::IoKind::AlreadyExists) {
                retry = true;
                break;
            }
            return std::unexpected(done.error());
        }
        if (retry) continue;
        return std::optional<std::string>{target};
    }
    return std::unexpected(os::IoError{os::IoKind::AlreadyExists, "every name to move it to is taken"});
}

// An unusable file at a copy's name goes to `name` + ".unusable-" + n, n from 1.
std::expected<std::optional<std::string>, os::IoError> set_aside_with_companions(os::FileOps& ops, os::Folder& dir,
                                                                                 const std::string& name) {
    return move_with_companions(ops, dir, name,
                                [&](int n) { return name + ".unusable-" + std::to_string(n + 1); });
}

// Removes a copy of this open's own making and the files SQLite made beside it. Failures are ignored: what is
// left is removed by a later open's sweep.
void remove_with_companions(os::FileOps& ops, os::Folder& dir, const std::string& name) {
    for (const char* suffix : kWithCompanions) (void)ops.remove_at(dir, name + suffix, false);
}

// Removes what copies cut off by a crash left beside the backup names of `leaf`, whatever version the file
// now has: their temporaries and the files SQLite made beside them, once old enough that no copy under way
// can own them. Listed and removed through the folder's handle, never by following a link. Failures are
// ignored: a leftover only takes room.
void remove_stale_copies(os::FileOps& ops, os::Folder& dir, const std::string& leaf) {
    auto names = ops.list_folder(dir);
    if (!names) return;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::string prefixes[] = {leaf + ".pre-v1-backup.tmp-", leaf + ".pre-v2-backup.tmp-"};
    for (const auto& entry : *names) {
        const std::string* prefix = nullptr;
        for (const auto& p : prefixes)
            if (entry.rfind(p, 0) == 0) prefix = &p;
        if (!prefix) continue;
        std::string_view own(entry);
        for (const char* suffix : kCompanions)
            if (own.ends_with(suffix)) {
                own.remove_suffix(std::strlen(suffix));
                break;
            }
        // Exactly the backup's name, the mark and the random digits: no other file's temporary.
        if (!os::is_temporary_name(own) || own.size() != prefix->size() + 32) continue;
        auto st = ops.status_at(dir, entry);
        if (!st || st->kind == os::NodeKind::Dir || st->mtime_secs == 0) continue;
        if (now - st->mtime_secs < os::kStaleTemporaryAgeSecs) continue;
        (void)ops.remove_at(dir, entry, false);
    }
}

os::LockQueue& upgrade_queue() {
    static os::LockQueue queue;
    return queue;
}

// The lock beside the history that the opens of an old file take turns by, one copy and upgrade at a time.
constexpr const char* kUpgradeLock = ".upgrade-lock";

HistoryError copy_busy() {
    return HistoryError::sqlite(
        SQLITE_BUSY, "database is locked: another Vorn is copying this history before its upgrade; try again");
}

// Copies the state that `source`'s open read transaction sees, page by page, into the empty file `part` of the
// held folder, and forces it to disk. SQLite's VACUUM INTO cannot run inside a transaction, so it could only
// copy a later state than the one the copy is compared with; the online backup reads through the transaction
// already open.
HistoryResult<void> copy_read_state(HistoryDb& source, const HistoryFolder& folder, const std::string& part) {
    auto dest = open_connection(folder, part, SQLITE_OPEN_READWRITE);
    if (!dest) return std::unexpected(dest.error());
    if (auto r = dest->exec("PRAGMA synchronous=FULL;"); !r) return std::unexpected(r.error());
    sqlite3_backup* backup = sqlite3_backup_init(dest->raw(), "main", source.raw(), "main");
    if (!backup) return std::unexpected(dest->last_error());
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) return std::unexpected(HistoryError::sqlite(stepped, sqlite3_errstr(stepped)));
    if (finished != SQLITE_OK) return std::unexpected(dest->last_error());
    // The pages carry the source's mark of the write-ahead log. The copy is turned back to the rollback
    // journal's mode, so that it opens read-only on its own as a file made by VACUUM INTO does; the look at
    // its mode first makes the connection read the copied header.
    for (const char* sql : {"PRAGMA journal_mode", "PRAGMA journal_mode=DELETE"}) {
        auto st = dest->cached(sql);
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(HistoryError::sqlite(0, "PRAGMA journal_mode returned no row"));
        auto mode = st->text_at(0);
        if (!mode) return std::unexpected(mode.error());
        if (std::string_view(sql).ends_with("DELETE") && *mode != "delete")
            return std::unexpected(HistoryError::sqlite(0, "the copy stayed in journal mode " + *mode));
    }
    return {};
}

// What the look before an upgrade leaves to the open.
struct BeforeUpgrade {
    // Why no copy is kept, when the file is upgraded without one.
    std::optional<std::string> none_kept;
    // This open's turn to copy and upgrade an old file: held until its upgrade is committed, so that an open
    // that waited finds the file upgraded instead of copying it again.
    os::QueuedFileLock turn;
};

// The one-time copy of a version-1 or version-2 file before it is upgraded. It is made under a temporary name
// of its own, checked, and only then given the backup name, never replacing anything and never beside a
// companion file it did not make: the backup name holds a whole copy or nothing. The copy and the contents it
// is checked against are read in one read transaction, so a writer meanwhile cannot make a whole copy look
// cut off. A file already there is trusted only when it stands alone and holds what the history holds; any
// other is moved with its companions to a free name beside it and the copy made again. Opens of one old file
// take turns (a lock beside it that dies with its holder, so a killed copy blocks nobody): one copies and
// upgrades, the others wait for it within `copy_wait_ms` and then find nothing to copy. Answers why no copy
// is kept when the file is upgraded without one (the upgrade goes on regardless); a busy error when the turn
// did not come in time. Every open first sweeps away what cut-off copies left.
HistoryResult<BeforeUpgrade> backup_before_upgrade(const std::string& path, const HistoryFolder& held,
                                                   const DbOpenOptions& options, OpenWaits& waits) {
    auto& ops = os::default_file_ops();
    BeforeUpgrade out;
    const HistoryFolder* folder = &held;
    remove_stale_copies(ops, *folder->dir, folder->leaf);
    if (auto st = ops.status_at(*folder->dir, folder->leaf); !st || st->kind != os::NodeKind::File || st->size == 0)
        return out;
    auto ro = open_connection(held, held.leaf, SQLITE_OPEN_READONLY);
    if (!ro) return out;
    // Waits out a writer like the read-write open does, so a busy file is not upgraded without its copy.
    wait_within(ro->raw(), &waits, options);
    auto version = read_user_version(*ro);
    if (!version || (*version != 1 && *version != 2)) return out;
    auto none_kept = [&](const std::string& why) {
        out.none_kept =
            "no copy of the version " + std::to_string(*version) + " history was kept before its upgrade: " + why;
        return std::move(out);
    };
    os::Folder& dir = *folder->dir;

    // A lock that cannot be taken at all (a folder it cannot be made in) leaves each open to its own copy, as
    // safe, only larger; waiting in vain for another holder is busy.
    auto turn = os::lock_file_queued_at(upgrade_queue(), ops, dir, folder->leaf + kUpgradeLock,
                                        std::chrono::milliseconds(options.copy_wait_ms), std::chrono::milliseconds(10));
    if (!turn && turn.error().held_elsewhere) return std::unexpected(copy_busy());
    if (turn) {
        out.turn = std::move(*turn);
        // The open that had the turn before may have upgraded the file, its copy kept.
        version = read_user_version(*ro);
        if (!version || (*version != 1 && *version != 2)) {
            out.turn.release();
            return out;
        }
    }
    const std::string suffix = ".pre-v" + std::to_string(*version) + "-backup";
    const std::string backup = path + suffix;
    const std::string backup_name = folder->leaf + suffix;

    // One read transaction from here to the end of the copy: the version, the schema, the digests and the
    // copy are of one state of the file.
    if (auto began = ro->exec("BEGIN;"); !began)
        return none_kept("it could not be read (" + format_history_error(began.error()) + ")");
    struct EndRead {
        HistoryDb& db;
        ~EndRead() {
            if (db.is_open() && sqlite3_get_autocommit(db.raw()) == 0)
                sqlite3_exec(db.raw(), "COMMIT", nullptr, nullptr, nullptr);
        }
    } end_read{*ro};
    auto source = read_contents(*ro);
    if (!source) return none_kept("it could not be read (" + format_history_error(source.error()) + ")");
    // Another open upgraded the file since its version was read: that open kept the copy.
    if (source->version != *version) return out;
    auto upgraded_meanwhile = [&] {
        auto now = read_user_version(*ro);
        return now && *now != *version;
    };

    if (taken_at(ops, dir, backup_name) || any_companion_at(ops, dir, backup_name)) {
        if (!any_companion_at(ops, dir, backup_name))
            if (auto whole = holds(held, backup_name, *source, waits, options); whole && *whole) return out;
        auto moved = set_aside_with_companions(ops, dir, backup_name);
        if (!moved)
            return none_kept("an unusable file stands at " + backup + " and could not be moved aside (" +
                             moved.error().message + ")");
    }

    std::string part_name;
    for (int attempt = 0;; ++attempt) {
        part_name = os::path_to_utf8(os::unique_temporary_path(os::path_from_utf8(backup_name)));
        auto made = ops.append_at(dir, part_name, "", false, true);
        if (made) break;
        if (made.error().kind != os::IoKind::AlreadyExists || attempt >= 8)
            return none_kept("its temporary copy could not be made (" + made.error().message + ")");
    }
    if (auto copied = copy_read_state(*ro, held, part_name); !copied) {
        remove_with_companions(ops, dir, part_name);
        return none_kept("the copy could not be made (" + format_history_error(copied.error()) + ")");
    }
    sqlite3_exec(ro->raw(), "COMMIT", nullptr, nullptr, nullptr);
    auto whole = holds(held, part_name, *source, waits, options);
    if (!whole || !*whole) {
        remove_with_companions(ops, dir, part_name);
        if (upgraded_meanwhile()) return out;
        return none_kept(whole ? std::string("the copy did not hold what the history holds")
                               : "the copy could not be read back (" + format_history_error(whole.error()) + ")");
    }
    // Only the copy itself takes the backup name: nothing SQLite may have left beside the temporary, and
    // nothing another program left beside the backup name.
    for (const char* companion : kCompanions) (void)ops.remove_at(dir, part_name + companion, false);
    if (any_companion_at(ops, dir, backup_name) && !set_aside_with_companions(ops, dir, backup_name)) {
        remove_with_companions(ops, dir, part_name);
        return none_kept("a file stands beside " + backup + " and could not be moved aside");
    }
    if (auto named = ops.rename_at(dir, part_name, dir, backup_name); !named) {
        remove_with_companions(ops, dir, part_name);
        // Another open made its copy at the same time: a whole one there is as good as ours.
        if (auto theirs = holds(held, backup_name, *source, waits, options); theirs && *theirs) return out;
        if (upgraded_meanwhile()) return out;
        return none_kept("the copy could not be named " + backup + " (" + named.error().message + ")");
    }
    return out;
}

bool is_damage(const HistoryError& e) {
    if (e.kind == HistoryError::Kind::IntegrityCheck) return true;
    int primary = e.primary_code();
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

HistoryResult<void> quick_check(HistoryDb& db) {
    auto st = db.cached("PRAGMA quick_check(1)");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    std::string first;
    if (*row) {
        auto text = st->text_at(0);
        if (!text) return std::unexpected(text.error());
        first = std::move(*text);
    }
    if (first == "ok") return {};
    HistoryError e;
    e.kind = HistoryError::Kind::IntegrityCheck;
    e.message = std::move(first);
    return std::unexpected(std::move(e));
}

// Moves the damaged file and its "-journal", "-wal" and "-shm" to a free set-aside name beside it, through the
// held folder, while that folder still stands at the history's path. Answers the set-aside file's path.
HistoryResult<std::string> set_aside(const std::string& path, const HistoryFolder& folder, std::uint64_t now_ms) {
    if (auto placed = history_folder_in_place(folder, "the damaged file is not set aside"); !placed)
        return std::unexpected(placed.error());
    const std::string base = folder.leaf + ".corrupt-" + std::to_string(now_ms);
    auto moved = move_with_companions(os::default_file_ops(), *folder.dir, folder.leaf,
                                      [&](int n) { return n == 0 ? base : base + "-" + std::to_string(n); });
    if (!moved) return std::unexpected(HistoryError::io(moved.error().message));
    if (!*moved) return std::unexpected(HistoryError::io("the damaged file is gone from " + path));
    return path + (*moved)->substr(folder.leaf.size());
}

}  // namespace

HistoryError HistoryError::sqlite(int code, std::string message) {
    HistoryError e;
    e.kind = Kind::Sqlite;
    e.code = code;
    e.message = std::move(message);
    return e;
}

HistoryError HistoryError::io(std::string message) {
    HistoryError e;
    e.kind = Kind::Io;
    e.message = std::move(message);
    return e;
}

std::string format_history_error(const HistoryError& e) {
    switch (e.kind) {
        case HistoryError::Kind::Sqlite: return "history database error: " + e.message;
        case HistoryError::Kind::SchemaTooNew:
            return "history database has schema " + std::to_string(e.version) + ", newer than this Vorn (" +
                   std::to_string(kHistorySchemaVersion) + ")";
        case HistoryError::Kind::IntegrityCheck: return "history database failed its integrity check: " + e.message;
        case HistoryError::Kind::Io: return "history file error: " + e.message;
        case HistoryError::Kind::SchemaNotCurrent:
            return "history database has schema " + std::to_string(e.version) + "; only schema " +
                   std::to_string(kHistorySchemaVersion) + " is read without upgrading it";
    }
    return "history database error: " + e.message;
}

// ---- Statement

Statement::~Statement() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind_rows(int index, GatheredRows* rows) {
    int rc = sqlite3_bind_pointer(stmt_, index, rows, kGatheredRowsType, nullptr);
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
    return *this;
}

bool GatheredRows::in_time_order() const {
    for (std::size_t i = 1; i < ts.size(); ++i)
        if (ts[i] <= ts[i - 1]) return false;
    return true;
}

Statement& Statement::bind_null(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK && !bind_error_) bind_error_ = rc;
    return *this;
}

HistoryResult<bool> Statement::step() {
    if (bind_error_) return std::unexpected(HistoryError::sqlite(bind_error_, sqlite3_errstr(bind_error_)));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(db_->last_error());
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    bind_error_ = 0;
}

HistoryResult<std::int64_t> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
    }
    return sqlite3_changes64(db_->raw());
}

namespace {
const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}
}  // namespace

HistoryError Statement::column_type_error(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return HistoryError::sqlite(0, std::string("Invalid column type ") +
                                       storage_class_name(sqlite3_column_type(stmt_, column)) + " at index: " +
                                       std::to_string(column) + ", name: " + (name ? name : ""));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

HistoryResult<std::int64_t> Statement::int64_at(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(column_type_error(column));
    return sqlite3_column_int64(stmt_, column);
}

HistoryResult<double> Statement::real_at(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(column_type_error(column));
    return sqlite3_column_double(stmt_, column);
}

HistoryResult<std::string> Statement::text_at(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(column_type_error(column));
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

HistoryResult<std::optional<std::int64_t>> Statement::optional_int64_at(int column) const {
    if (is_null(column)) return std::optional<std::int64_t>{};
    auto v = int64_at(column);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>{*v};
}

HistoryResult<std::optional<double>> Statement::optional_real_at(int column) const {
    if (is_null(column)) return std::optional<double>{};
    auto v = real_at(column);
    if (!v) return std::unexpected(v.error());
    return std::optional<double>{*v};
}

// ---- HistoryDb

HistoryDb::HistoryDb(HistoryDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      statements_(std::move(other.statements_)),
      folder_(std::move(other.folder_)),
      summaries_(std::move(other.summaries_)),
      summaries_shared_(other.summaries_shared_),
      summaries_off_(other.summaries_off_),
      notes_into_(std::move(other.notes_into_)),
      notes_from_(std::move(other.notes_from_)) {
    other.statements_.clear();
}

HistoryDb& HistoryDb::operator=(HistoryDb&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        statements_ = std::move(other.statements_);
        other.statements_.clear();
        folder_ = std::move(other.folder_);
        summaries_ = std::move(other.summaries_);
        summaries_shared_ = other.summaries_shared_;
        summaries_off_ = other.summaries_off_;
        notes_into_ = std::move(other.notes_into_);
        notes_from_ = std::move(other.notes_from_);
    }
    return *this;
}

DaySummaries* HistoryDb::day_summaries() {
    if (summaries_off_ || !db_) return nullptr;
    if (summaries_shared_) return summaries_.get();
    if (!summaries_) summaries_ = std::make_shared<DaySummaries>();
    summaries_->check(*this);
    return summaries_.get();
}

void HistoryDb::keep_day_summaries(bool on) {
    summaries_off_ = !on;
    if (!on) summaries_.reset();
}

void HistoryDb::share_day_summaries(const HistoryDb& opener) {
    summaries_ = opener.summaries_;
    summaries_shared_ = summaries_ != nullptr;
    summaries_off_ = opener.summaries_off_;
}

std::int64_t HistoryDb::changes_so_far() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

void HistoryDb::written_days(std::int64_t changes_before, std::int64_t first_day, std::int64_t last_day) {
    if (summaries_ && !summaries_shared_) summaries_->written_days(*this, changes_before, first_day, last_day);
    if (notes_into_) notes_into_->note_days(changes_before, changes_so_far(), first_day, last_day);
}

void HistoryDb::written_everywhere() {
    if (summaries_ && !summaries_shared_) summaries_->written_everywhere(*this);
    if (notes_into_) notes_into_->note_everywhere(changes_so_far());
}

std::optional<std::int64_t> HistoryDb::data_version() {
    auto st = cached("PRAGMA data_version");
    if (!st) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto v = st->int64_at(0);
    if (!v) return std::nullopt;
    return *v;
}

HistoryDb::~HistoryDb() { close(); }

void HistoryDb::close() {
    for (auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    if (db_) {
        // An unfinished transaction is rolled back by the close.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    folder_.reset();
}

HistoryError HistoryDb::last_error() const {
    if (!db_) return HistoryError::sqlite(SQLITE_MISUSE, "connection is closed");
    return HistoryError::sqlite(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

HistoryResult<Statement> HistoryDb::cached(const char* sql) {
    if (!db_) return std::unexpected(last_error());
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            if (stmt) sqlite3_finalize(stmt);
            if (rc == SQLITE_OK) return std::unexpected(HistoryError::sqlite(SQLITE_MISUSE, "empty statement"));
            return std::unexpected(last_error());
        }
        it = statements_.emplace(sql, stmt).first;
    }
    return Statement(*this, it->second);
}

HistoryResult<void> HistoryDb::exec(const char* sql) {
    if (!db_) return std::unexpected(last_error());
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    int code = sqlite3_extended_errcode(db_);
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(HistoryError::sqlite(code ? code : rc, std::move(text)));
}

// ---- opening

namespace {

HistoryResult<HistoryDb> set_up_steps(HistoryDb& db, const DbOpenOptions& options, bool check_first,
                                      OpenBudgets* waits);

// `keep_log`: the file had a "-wal" before this open; a failed open must not let the close fold it in and
// delete it (the log of a damaged file goes with it when it is set aside). `waits`: the open's budgets of
// waiting (none: each step waits the busy timeout).
HistoryResult<HistoryDb> set_up(HistoryDb db, const DbOpenOptions& options, bool check_first, bool keep_log,
                                OpenBudgets* waits) {
    auto done = set_up_steps(db, options, check_first, waits);
    if (!done && keep_log && db.is_open()) sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The open's waits end here: the failed connection's close waits no more, an opened one's later
    // statements wait the usual busy timeout.
    if (db.is_open()) sqlite3_busy_timeout(db.raw(), 0);
    if (done && done->is_open()) sqlite3_busy_timeout(done->raw(), options.busy_timeout_ms);
    return done;
}

// The switch to the write-ahead log cannot stand inside a transaction, and SQLite answers it busy at once in
// a few states of another connection's switch; it is tried again within the open's wait. Its answer row is
// read: a file that cannot keep the log stays in its own mode, which the open goes on with.
HistoryResult<void> use_write_ahead_log(HistoryDb& db, OpenWaits* waits) {
    for (int attempt = 0;; ++attempt) {
        auto st = db.cached("PRAGMA journal_mode=WAL");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (row) return {};
        if (row.error().primary_code() != SQLITE_BUSY || !waits || !wait_within_budget(waits, attempt))
            return std::unexpected(row.error());
    }
}

HistoryResult<HistoryDb> set_up_steps(HistoryDb& db, const DbOpenOptions& options, bool check_first,
                                      OpenBudgets* waits) {
    // The wait comes first so that every step below waits out another connection's lock.
    OpenWaits* look = waits ? &waits->look : nullptr;
    wait_within(db.raw(), look, options);
    auto version = read_user_version(db);
    if (!version) return std::unexpected(version.error());
    if (*version > kHistorySchemaVersion) return std::unexpected(schema_too_new(*version));
    // From here on the file is ours to change, and a close may fold the log in as usual.
    sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (auto r = use_write_ahead_log(db, look); !r) return std::unexpected(r.error());
    if (auto r = db.exec("PRAGMA synchronous=NORMAL;"); !r) return std::unexpected(r.error());
    if (auto r = db.exec("PRAGMA foreign_keys=ON;"); !r) return std::unexpected(r.error());
    // A damaged file is found before an upgrade writes into it, so its set-aside copy keeps what it held. The
    // check holds no write lock: other opens of a large file need not wait for it.
    if (check_first)
        if (auto checked = quick_check(db); !checked) return std::unexpected(checked.error());
    // Several threads or processes may open one file at once: the version is read again under the write lock,
    // and the steps it calls for run in that one transaction, so only the first opener runs them. The wait for
    // that lock has its own budget: however long the copy and the checks before took, another program's
    // brief locks are waited out.
    if (waits) wait_within(db.raw(), &waits->write, options);
    if (auto r = db.exec("BEGIN IMMEDIATE;"); !r) return std::unexpected(r.error());
    auto fail = [&](HistoryError e) -> HistoryResult<HistoryDb> {
        if (sqlite3_get_autocommit(db.raw()) == 0) sqlite3_exec(db.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
        return std::unexpected(std::move(e));
    };
    version = read_user_version(db);
    if (!version) return fail(version.error());
    if (*version > kHistorySchemaVersion) return fail(schema_too_new(*version));
    if (*version <= 0)
        if (auto r = db.exec(kStep1); !r) return fail(r.error());
    if (*version <= 1)
        if (auto r = db.exec(kStep2); !r) return fail(r.error());
    if (*version <= 2)
        if (auto r = db.exec(kStep3); !r) return fail(r.error());
    if (auto r = db.exec(kDiskTimeIndex); !r) return fail(r.error());
    if (auto r = db.exec("COMMIT;"); !r) return fail(r.error());
    return std::move(db);
}

HistoryResult<HistoryDb> open_checked_as_told(const std::string& path, const HistoryResult<HistoryFolder>& folder,
                                              const DbOpenOptions& options, bool check_first,
                                              std::optional<std::string>* no_backup);

HistoryResult<HistoryDb> open_checked(const std::string& path, const HistoryResult<HistoryFolder>& folder,
                                      const DbOpenOptions& options, bool check_first,
                                      std::optional<std::string>* no_backup = nullptr) {
    auto db = open_checked_as_told(path, folder, options, check_first, no_backup);
    if (!db) return std::unexpected(with_refusal(std::move(db.error())));
    (void)os::take_sqlite_refusal();
    return db;
}

HistoryResult<HistoryDb> open_checked_as_told(const std::string& path, const HistoryResult<HistoryFolder>& folder,
                                              const DbOpenOptions& options, bool check_first,
                                              std::optional<std::string>* no_backup) {
    if (!folder) return std::unexpected(not_opened(folder.error()));
    OpenBudgets waits(options);
    auto before = backup_before_upgrade(path, *folder, options, waits.look);
    if (!before) return std::unexpected(before.error());
    if (no_backup) *no_backup = std::move(before->none_kept);
    const bool keep_log = taken_at(os::default_file_ops(), *folder->dir, folder->leaf + "-wal");
    auto db = open_connection(*folder, folder->leaf, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::unexpected(db.error());
    // The turn to upgrade an old file is given up once the upgrade is committed or has failed.
    return set_up(std::move(*db), options, check_first, keep_log, &waits);
}

}  // namespace

HistoryResult<HistoryDb> init_schema(HistoryDb db, const DbOpenOptions& options) {
    return set_up(std::move(db), options, false, false, nullptr);
}

HistoryResult<HistoryFolder> open_history_folder(const std::string& path) {
    const std::filesystem::path name = os::path_from_utf8(path);
    const std::string at = os::path_to_utf8(name.has_parent_path() ? name.parent_path() : std::filesystem::path("."));
    auto dir = os::default_file_ops().open_folder(at);
    if (!dir) {
        // A missing or unreadable folder is answered as SQLite answers a file it cannot open; a link or
        // something other than a folder is named.
        const os::IoKind kind = dir.error().kind;
        if (kind != os::IoKind::FilesystemLoop && kind != os::IoKind::NotADirectory)
            return std::unexpected(HistoryError::sqlite(SQLITE_CANTOPEN, "unable to open database file"));
        return std::unexpected(HistoryError::io(os::folder_open_refusal(dir.error(), at)));
    }
    return HistoryFolder{std::shared_ptr<os::Folder>(std::move(*dir)), os::path_to_utf8(name.filename())};
}

HistoryResult<void> history_folder_in_place(const HistoryFolder& folder, std::string_view consequence) {
    if (!folder.dir)
        return std::unexpected(HistoryError::io("the history's folder is not held, so " + std::string(consequence)));
    const std::string& at = folder.dir->path();
    auto now = os::default_file_ops().open_folder(at);
    if (now && os::same_node((*now)->status(), folder.dir->status())) return {};
    std::string why = "the history's folder was moved or replaced after it was opened, so " + std::string(consequence);
    if (!now) why += " (" + os::folder_open_refusal(now.error(), at) + ")";
    return std::unexpected(HistoryError::io(std::move(why)));
}

HistoryResult<HistoryDb> open_history_db(const std::string& path, const DbOpenOptions& options) {
    if (in_memory(path)) {
        auto db = open_memory(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        if (!db) return std::unexpected(db.error());
        return init_schema(std::move(*db), options);
    }
    return open_checked(path, open_history_folder(path), options, false);
}

HistoryResult<HistoryDb> open_history_db(const std::string& path, const HistoryFolder& folder,
                                         const DbOpenOptions& options) {
    if (!folder.dir) return open_history_db(path, options);
    return open_checked(path, folder, options, false);
}

HistoryResult<HistoryDb> open_history_db_read_only(const std::string& path, const DbOpenOptions& options) {
    auto folder = open_history_folder(path);
    if (!folder) return std::unexpected(not_opened(folder.error()));
    auto db = open_connection(*folder, folder->leaf, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::unexpected(with_refusal(std::move(db.error())));
    sqlite3_busy_timeout(db->raw(), options.busy_timeout_ms);
    auto version = read_user_version(*db);
    if (!version) return std::unexpected(version.error());
    if (*version > kHistorySchemaVersion) return std::unexpected(schema_too_new(*version));
    if (*version < kHistorySchemaVersion) {
        HistoryError e = schema_too_new(*version);
        e.kind = HistoryError::Kind::SchemaNotCurrent;
        return std::unexpected(std::move(e));
    }
    return std::move(*db);
}

std::optional<HistoryDb> open_reader_beside(HistoryDb& db) {
    // Inside a transaction the caller may see rows that no other connection sees yet.
    if (!db.raw() || !sqlite3_get_autocommit(db.raw())) return std::nullopt;
    const char* file = sqlite3_db_filename(db.raw(), "main");
    if (!file || !*file) return std::nullopt;  // in memory or temporary: no other connection can see it
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(db.raw(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs)
        return std::nullopt;
    // A file's connection reads beside it only through the same held folder: its name is one the layer
    // reaches through that folder's handle, passed on as it is, never read as a URI.
    if (!db.held_folder()) return std::nullopt;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file, &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs->zName);
    HistoryDb other(raw);
    if (rc != SQLITE_OK) return std::nullopt;
    other.keep_folder(db.held_folder());
    // Checked on the opener's connection now, before this one's reads start.
    (void)db.day_summaries();
    other.share_day_summaries(db);
    set_up_connection(raw);
    sqlite3_busy_timeout(raw, kHistoryBusyTimeoutMs);
    return other;
}

HistoryResult<RecoveredDb> open_or_recover(const std::string& path, std::uint64_t now_ms,
                                           const DbOpenOptions& options) {
    if (in_memory(path)) {
        auto db = open_history_db(path, options);
        if (!db) return std::unexpected(db.error());
        return RecoveredDb{std::move(*db), std::nullopt, std::nullopt, HistoryFolder{}};
    }
    const auto folder = open_history_folder(path);
    if (!folder) return std::unexpected(not_opened(folder.error()));
    HistoryError first;
    {
        std::optional<std::string> no_backup;
        auto db = open_checked(path, folder, options, true, &no_backup);
        if (db)
            return RecoveredDb{std::move(*db), std::nullopt, std::move(no_backup), folder.value_or(HistoryFolder{})};
        first = db.error();
    }  // the connection is closed here, before any file is moved
    // Only a file that SQLite itself calls damaged is set aside; a busy, locked, full, read-only or
    // unopenable file, and one from a newer version, is reported with every file left as it was.
    if (!is_damage(first)) return std::unexpected(std::move(first));
    if (!os::default_file_ops().status_at(*folder->dir, folder->leaf)) return std::unexpected(std::move(first));
    auto moved = set_aside(path, *folder, now_ms);
    if (!moved) return std::unexpected(moved.error());
    auto fresh = open_checked(path, folder, options, false);
    if (!fresh) return std::unexpected(fresh.error());
    return RecoveredDb{std::move(*fresh), std::move(*moved), std::nullopt, *folder};
}

}  // namespace vorn
