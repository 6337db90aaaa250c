// Opening the history database file: a new file, upgrades with their one backup, a file from a newer version,
// damaged files set aside, and the failures that must leave every file as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "history/history_db.h"
#include "history/history_queries.h"
#include "history/history_store.h"
#include "history_test_support.h"
#include "sqlite_fault_vfs.h"

namespace vorn {
namespace {

using test::exists;
using test::read_file;
using test::sqlite3_cli;
using test::TempDir;
using test::write_file;

constexpr std::uint64_t kNow = 1'700'000'000'123;

const char* kVersion1Fixture =
    "CREATE TABLE samples(ts_ms INTEGER PRIMARY KEY, cpu_percent REAL NOT NULL, mem_total_bytes INTEGER NOT NULL,"
    " mem_used_bytes INTEGER NOT NULL, swap_used_bytes INTEGER NOT NULL);"
    "CREATE TABLE disk_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    " mount TEXT NOT NULL, total_bytes INTEGER NOT NULL, available_bytes INTEGER NOT NULL,"
    " PRIMARY KEY(mount, ts_ms)) WITHOUT ROWID;"
    "INSERT INTO samples VALUES(1000, 12.5, 100, 50, 0), (2000, 20.0, 100, 60, 0);"
    "INSERT INTO disk_samples VALUES(1000, '/', 500, 200);"
    "PRAGMA user_version=1;";

const char* kVersion2Extra =
    "CREATE TABLE process_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE CASCADE,"
    " name TEXT NOT NULL, cpu_percent REAL NOT NULL, memory_bytes INTEGER NOT NULL,"
    " PRIMARY KEY(name, ts_ms)) WITHOUT ROWID;"
    "CREATE INDEX process_samples_ts ON process_samples(ts_ms);"
    "INSERT INTO process_samples VALUES(1000, 'app', 3.0, 42);"
    "PRAGMA user_version=2;";

std::string fixture_sql(int version) {
    return version == 1 ? kVersion1Fixture : std::string(kVersion1Fixture) + kVersion2Extra;
}

std::string schema_of(const std::string& db) {
    return sqlite3_cli(db, "SELECT type || ' ' || name FROM sqlite_master ORDER BY name;");
}

const char* kSchemaV3 =
    "table battery_samples\n"
    "table disk_samples\n"
    "index disk_samples_ts\n"
    "table process_samples\n"
    "index process_samples_ts\n"
    "table samples\n";

// Every name in the folder with its bytes.
std::map<std::string, std::string> folder_state(const TempDir& dir) {
    std::map<std::string, std::string> out;
    for (const auto& name : dir.names()) {
        auto p = dir.path() / name;
        if (!std::filesystem::is_regular_file(p)) {
            out[name] = "<dir>";
            continue;
        }
        std::string bytes = read_file(p.string());
        out[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

TEST(HistoryDb, NewFileGetsVersion3WalAndTheSchema) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    for (bool empty_file : {false, true}) {
        SCOPED_TRACE(empty_file ? "existing file of length 0" : "missing file");
        std::filesystem::remove(db);
        if (empty_file) write_file(db, "");
        {
            auto opened = open_history_at(db, kNow);
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_FALSE(opened->recovered_from);
            EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");
            EXPECT_EQ(sqlite3_cli(db, "PRAGMA journal_mode;"), "wal\n");
            EXPECT_EQ(schema_of(db), kSchemaV3);
            EXPECT_EQ(sqlite3_cli(db, "SELECT sql LIKE '%WITHOUT ROWID' FROM sqlite_master WHERE name IN "
                                      "('disk_samples','process_samples');"),
                      "1\n1\n");
        }
        for (const auto& name : dir.names()) EXPECT_EQ(name.find(".pre-v"), std::string::npos) << name;
        for (const auto& name : dir.names()) EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
    }
}

TEST(HistoryDb, ConnectionSettings) {
    TempDir dir;
    auto db = open_history_db(dir.file("h.sqlite"));
    ASSERT_TRUE(db);
    auto pragma = [&](const char* sql) {
        auto st = db->cached(sql);
        EXPECT_TRUE(st);
        EXPECT_TRUE(*st->step());
        return *st->int64_at(0);
    };
    EXPECT_EQ(pragma("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(pragma("PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), 5000);
}

TEST(HistoryDb, OldVersionsUpgradeWithOneBackup) {
    for (int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        const std::string backup = db + ".pre-v" + std::to_string(version) + "-backup";
        sqlite3_cli(db, fixture_sql(version));
        {
            auto opened = open_history_at(db, kNow);
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_FALSE(opened->recovered_from);
        }
        EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");
        EXPECT_EQ(schema_of(db), kSchemaV3);
        EXPECT_EQ(sqlite3_cli(db, "SELECT COUNT(*) FROM samples; SELECT COUNT(*) FROM disk_samples;"), "2\n1\n");
        ASSERT_TRUE(exists(backup));
        EXPECT_EQ(sqlite3_cli(backup, "PRAGMA user_version; SELECT COUNT(*) FROM samples;"),
                  std::to_string(version) + "\n2\n");
        const std::string backup_bytes = read_file(backup);

        // A second open finds version 3: no second copy, the first one untouched.
        ASSERT_TRUE(open_history_at(db, kNow + 1));
        EXPECT_EQ(read_file(backup), backup_bytes);
        int backups = 0;
        for (const auto& name : dir.names()) backups += name.find(".pre-v") != std::string::npos;
        EXPECT_EQ(backups, 1);
    }
}

// A version-3 file written before the disk time index existed gains it at open, with no backup, its version and
// its rows kept; the prune's cascade then removes the disk rows of the samples it deletes.
TEST(HistoryDb, Version3FileWithoutTheDiskTimeIndexGainsItAtOpen) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    sqlite3_cli(db, fixture_sql(2) +
                        "CREATE TABLE battery_samples(ts_ms INTEGER PRIMARY KEY REFERENCES samples(ts_ms) ON DELETE "
                        "CASCADE, percent REAL NOT NULL, state INTEGER NOT NULL, cycle_count INTEGER, capacity_pct "
                        "REAL); INSERT INTO disk_samples VALUES(2000, '/', 500, 190); PRAGMA user_version=3;");
    {
        auto opened = open_history_db(db);
        ASSERT_TRUE(opened) << format_history_error(opened.error());
        EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");
        EXPECT_EQ(schema_of(db), kSchemaV3);
        EXPECT_EQ(sqlite3_cli(db, "SELECT COUNT(*) FROM disk_samples;"), "2\n");
        auto removed = prune_history(*opened, 2500, 1000, 0);
        ASSERT_TRUE(removed);
        EXPECT_EQ(*removed, 2u);
        EXPECT_EQ(sqlite3_cli(db, "SELECT COUNT(*) FROM disk_samples; SELECT COUNT(*) FROM process_samples;"),
                  "0\n0\n");
    }
    ASSERT_TRUE(open_history_db(db));  // a second open finds the index there
    EXPECT_EQ(schema_of(db), kSchemaV3);
    for (const auto& name : dir.names()) EXPECT_EQ(name.find(".pre-v"), std::string::npos) << name;
}

// Every row of the three tables of a version-2 file, in key order.
constexpr const char* kEveryRow =
    "SELECT * FROM samples ORDER BY ts_ms; SELECT * FROM disk_samples ORDER BY mount, ts_ms;"
    "SELECT * FROM process_samples ORDER BY name, ts_ms;";

// A whole copy already at the backup name is never written again. Anything else there is no copy of this
// history: it is kept, moved to a name of its own, and a whole copy takes the backup name.
TEST(HistoryDb, AnExistingBackupIsTrustedOnlyWhenItIsWhole) {
    // Pages past the first few: a copy cut short loses some of the file while its first pages read well.
    const std::string source = fixture_sql(2) + "CREATE TABLE padding(x); INSERT INTO padding VALUES(zeroblob(20000));";
    struct Case {
        const char* name;
        std::function<void(const std::string& db, const std::string& backup)> plant;
        bool trusted;
    };
    const Case cases[] = {
        {"a whole copy", [](const std::string& db, const std::string& b) { write_file(b, read_file(db)); }, true},
        {"a text file", [](const std::string&, const std::string& b) { write_file(b, "an older copy"); }, false},
        {"an empty file", [](const std::string&, const std::string& b) { write_file(b, ""); }, false},
        {"a copy with a row fewer",
         [&](const std::string&, const std::string& b) {
             sqlite3_cli(b, source + "DELETE FROM samples WHERE ts_ms = 2000;");
         },
         false},
        {"a copy of another version", [](const std::string&, const std::string& b) { sqlite3_cli(b, fixture_sql(1)); },
         false},
        {"a copy with the same rows counted but other values",
         [&](const std::string&, const std::string& b) {
             sqlite3_cli(b, source + "UPDATE samples SET cpu_percent = 99;");
         },
         false},
        {"the first half of a whole copy",
         [](const std::string& db, const std::string& b) {
             const std::string bytes = read_file(db);
             write_file(b, bytes.substr(0, bytes.size() / 2));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        const std::string backup = db + ".pre-v2-backup";
        sqlite3_cli(db, source);
        c.plant(db, backup);
        const std::string planted = read_file(backup);
        auto opened = open_history_at(db, kNow);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_FALSE(opened->backup_not_kept) << *opened->backup_not_kept;
        EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");
        EXPECT_EQ(sqlite3_cli(backup, "PRAGMA user_version; SELECT COUNT(*) FROM samples; "
                                      "SELECT COUNT(*) FROM disk_samples; SELECT COUNT(*) FROM process_samples;"),
                  "2\n2\n1\n1\n");
        EXPECT_EQ(sqlite3_cli(backup, kEveryRow), sqlite3_cli(db, kEveryRow));
        if (c.trusted) {
            EXPECT_EQ(read_file(backup), planted);
            EXPECT_FALSE(exists(backup + ".unusable-1"));
        } else {
            ASSERT_TRUE(exists(backup + ".unusable-1"));
            EXPECT_EQ(read_file(backup + ".unusable-1"), planted);
        }
        for (const auto& name : dir.names()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

// Where no whole copy can be made, the upgrade goes on without one, the backup name stays free, nothing of
// the attempt is left behind, and the answer says that no copy was kept and why.
TEST(HistoryDb, AnUpgradeWithoutAWholeCopySaysSo) {
    struct Case {
        const char* name;
        int code;
        int pass;
        const char* why;
    };
    const Case cases[] = {
        {"a full disk at once", SQLITE_FULL, 0, "database or disk is full"},
        {"a full disk part way", SQLITE_FULL, 3, "database or disk is full"},
        {"a write error part way", SQLITE_IOERR_WRITE, 2, "disk I/O error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        sqlite3_cli(db, fixture_sql(2) + "CREATE TABLE padding(x); INSERT INTO padding VALUES(zeroblob(50000));");
        {
            test::FaultVfs vfs;
            vfs.fail_writes_to(".pre-v2-backup", c.code, c.pass);
            auto opened = open_history_at(db, kNow);
            ASSERT_TRUE(opened) << opened.error();
            EXPECT_GT(vfs.failed_writes(), 0);
            ASSERT_TRUE(opened->backup_not_kept);
            EXPECT_EQ(opened->backup_not_kept->rfind("no copy of the version 2 history was kept before its upgrade: ", 0),
                      0u)
                << *opened->backup_not_kept;
            EXPECT_NE(opened->backup_not_kept->find(c.why), std::string::npos) << *opened->backup_not_kept;
        }
        EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");
        EXPECT_EQ(sqlite3_cli(db, "SELECT COUNT(*) FROM samples;"), "2\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"history.sqlite", "history.sqlite.upgrade-lock"}));
    }
}

// The rows of `query` read through a connection that may only read, or why it could not read them; long
// answers are told by their number of lines and a hash.
std::string read_only_rows(const std::string& db, const char* query = kEveryRow) {
    sqlite3* conn = nullptr;
    std::string out;
    int rc = sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
    char* error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            conn, query,
            [](void* into, int n, char** values, char**) {
                auto& text = *static_cast<std::string*>(into);
                for (int i = 0; i < n; ++i) text += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
                text += '\n';
                return 0;
            },
            &out, &error);
    if (rc != SQLITE_OK) out = std::string("unreadable: ") + (error ? error : sqlite3_errmsg(conn));
    sqlite3_free(error);
    sqlite3_close(conn);
    if (out.size() > 200)
        out = std::to_string(std::count(out.begin(), out.end(), '\n')) + " lines, hash " +
              std::to_string(std::hash<std::string>{}(out));
    return out;
}

// A version-2 file with `samples` samples, each with a disk row and a process row.
std::string fixture_with_samples(int samples) {
    return fixture_sql(2) + "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(samples) +
           ") INSERT INTO samples SELECT 10000 + i * 1000, i % 97, 16000, 4000 + i, 0 FROM n;"
           "INSERT INTO disk_samples SELECT ts_ms, '/', 500, 200 FROM samples WHERE ts_ms > 10000;"
           "INSERT INTO process_samples SELECT ts_ms, 'app', 1.5, 4096 FROM samples WHERE ts_ms > 10000;";
}

// What a crash in the middle of a large write into `scratch` leaves, put at `at`: the file part way written
// and its hot journal beside it (the pages the write had changed, to be played back).
void plant_cut_off_write(const std::string& scratch, const std::string& at, bool with_file) {
    sqlite3_cli(scratch, fixture_with_samples(20'000));
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &conn), SQLITE_OK);
    // A cache of a few pages makes the write spill changed pages into the file before it commits.
    ASSERT_EQ(sqlite3_exec(conn, "PRAGMA cache_size=5; BEGIN; UPDATE samples SET cpu_percent = cpu_percent + 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    if (with_file) write_file(at, read_file(scratch));
    write_file(at + "-journal", read_file(scratch + "-journal"));
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
    std::filesystem::remove(scratch);
}

// A journal at the backup name's journal name, with or without the cut-off file it belongs to: it is moved
// aside with its file, and the whole copy that takes the backup name opens read-only and is not changed by a
// read-write open (a journal left beside it would be played back into it).
TEST(HistoryDb, AJournalAtTheBackupNameIsSetAsideWithItsFile) {
    for (bool with_file : {true, false}) {
        SCOPED_TRACE(with_file ? "a cut-off file and its hot journal" : "a hot journal alone");
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        const std::string backup = db + ".pre-v2-backup";
        sqlite3_cli(db, fixture_with_samples(2'000));
        plant_cut_off_write(dir.file("scratch.sqlite"), backup, with_file);
        const std::string planted = with_file ? read_file(backup) : "";
        const std::string planted_journal = read_file(backup + "-journal");
        ASSERT_GT(planted_journal.size(), 512u);
        if (with_file) ASSERT_NE(read_only_rows(backup), read_only_rows(db)) << "the planted file reads as a copy";

        auto opened = open_history_at(db, kNow);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_FALSE(opened->backup_not_kept) << *opened->backup_not_kept;
        EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");

        const std::string whole = read_only_rows(db);
        EXPECT_EQ(read_only_rows(backup), whole);
        EXPECT_EQ(read_only_rows(backup, "PRAGMA user_version; PRAGMA quick_check;"), "2\nok\n");
        EXPECT_FALSE(exists(backup + "-journal"));
        const std::string kept = read_file(backup);
        EXPECT_EQ(sqlite3_cli(backup, "SELECT count(*) FROM samples;"), "2002\n");
        EXPECT_TRUE(read_file(backup) == kept) << "a read-write open changed the copy";
        EXPECT_EQ(read_only_rows(backup), whole);

        // Compared as bytes, never printed.
        EXPECT_TRUE(read_file(backup + ".unusable-1-journal") == planted_journal);
        if (with_file) EXPECT_TRUE(read_file(backup + ".unusable-1") == planted);
        else EXPECT_FALSE(exists(backup + ".unusable-1"));
        for (const auto& name : dir.names()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

// What copies cut off by a crash left beside the backup names is removed at every open once it is older than a
// copy under way can be, also beside a history upgraded long ago; anything else is left alone.
TEST(HistoryDb, CutOffCopiesAreSweptAtEveryOpen) {
    using namespace std::chrono_literals;
    const std::string hex = "0123456789abcdef0123456789abcdef";
    struct Entry {
        std::string name;
        std::chrono::minutes age;
        bool removed;
    };
    const Entry entries[] = {
        {"history.sqlite.pre-v2-backup.tmp-" + hex, 60min, true},
        {"history.sqlite.pre-v2-backup.tmp-" + hex + "-journal", 60min, true},
        {"history.sqlite.pre-v1-backup.tmp-" + hex, 16min, true},
        {"history.sqlite.pre-v1-backup.tmp-" + hex + "-wal", 16min, true},
        {"history.sqlite.pre-v1-backup.tmp-" + hex + "-shm", 16min, true},
        // A copy that may still be under way.
        {"history.sqlite.pre-v2-backup.tmp-fedcba9876543210fedcba9876543210", 1min, false},
        {"history.sqlite.pre-v2-backup.tmp-fedcba9876543210fedcba9876543210-journal", 1min, false},
        // Not a temporary of a backup name of this history.
        {"history.sqlite.pre-v2-backup.tmp-0123", 60min, false},
        {"history.sqlite.pre-v3-backup.tmp-" + hex, 60min, false},
        {"other.sqlite.pre-v2-backup.tmp-" + hex, 60min, false},
        {"history.sqlite.pre-v2-backup.tmp-" + hex + "-notes", 60min, false},
        {"history.sqlite.pre-v2-backup", 60min, false},
    };
    for (int version : {3, 2}) {
        SCOPED_TRACE("beside a version " + std::to_string(version) + " history");
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        if (version == 3) ASSERT_TRUE(open_history_at(db, kNow));
        else sqlite3_cli(db, fixture_sql(2));
        for (const Entry& e : entries) {
            if (version == 2 && e.name == "history.sqlite.pre-v2-backup") continue;
            write_file(dir.file(e.name), "left by a copy");
            std::filesystem::last_write_time(dir.file(e.name), std::filesystem::file_time_type::clock::now() - e.age);
        }
        auto opened = open_history_at(db, kNow);
        ASSERT_TRUE(opened) << opened.error();
        for (const Entry& e : entries) {
            if (version == 2 && e.name == "history.sqlite.pre-v2-backup") continue;
            EXPECT_EQ(exists(dir.file(e.name)), !e.removed) << e.name;
        }
        if (version == 2) EXPECT_EQ(read_only_rows(db + ".pre-v2-backup"), read_only_rows(db));
    }
}

// Another program adds samples while the copy before the upgrade is made: the copy and what it is checked
// against are of one state of the file, so a whole copy is kept. The writer adds a sample every 100 ms and,
// through the file layer, also at moments in the middle of the copy's reads of the history.
TEST(HistoryDb, AWriterDuringTheUpgradeLeavesAWholeCopy) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    sqlite3_cli(db, "PRAGMA journal_mode=WAL;" + fixture_with_samples(3'000));

    test::FaultVfs vfs;
    std::mutex m;
    std::condition_variable changed;
    int asked = 0;
    int added = 0;
    bool stop = false;
    std::string writer_error;
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(writer, 10'000);
    std::thread adding([&] {
        std::unique_lock lock(m);
        for (std::int64_t ts = 100'000'000;; ts += 1000) {
            changed.wait_for(lock, 100ms, [&] { return stop || asked > added; });
            if (stop) return;
            lock.unlock();
            const std::string insert = "INSERT INTO samples VALUES(" + std::to_string(ts) + ", 50, 100, 60, 0);";
            char* error = nullptr;
            if (sqlite3_exec(writer, insert.c_str(), nullptr, nullptr, &error) != SQLITE_OK && writer_error.empty())
                writer_error = error ? error : "insert failed";
            sqlite3_free(error);
            lock.lock();
            ++added;
            changed.notify_all();
        }
    });
    // Every fifth read of the history by a read-only connection first waits for one more sample.
    vfs.before_reads_of("history.sqlite", 5, 6, [&] {
        std::unique_lock lock(m);
        const int want = ++asked;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return added >= want; });
    });

    auto opened = open_history_at(db, kNow);
    {
        std::lock_guard lock(m);
        stop = true;
        changed.notify_all();
    }
    adding.join();
    sqlite3_close(writer);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(writer_error, "");
    EXPECT_GT(vfs.hooks_run(), 0) << "no sample was added in the middle of the copy";
    EXPECT_FALSE(opened->backup_not_kept) << *opened->backup_not_kept;

    const std::string backup = db + ".pre-v2-backup";
    EXPECT_EQ(read_only_rows(backup, "PRAGMA user_version; PRAGMA quick_check;"), "2\nok\n");
    // The copy holds the history as it stood at one moment: every row it had then.
    const std::string latest = read_only_rows(backup, "SELECT max(ts_ms) FROM samples;");
    const std::string up_to_then = "SELECT * FROM samples WHERE ts_ms <= " + latest.substr(0, latest.size() - 1) +
                                   " ORDER BY ts_ms; SELECT * FROM disk_samples ORDER BY mount, ts_ms;"
                                   "SELECT * FROM process_samples ORDER BY name, ts_ms;";
    EXPECT_EQ(read_only_rows(backup), read_only_rows(db, up_to_then.c_str()));
    // And the history kept every sample the writer added.
    EXPECT_GE(std::stoi(read_only_rows(db, "SELECT count(*) FROM samples;")), 3002 + vfs.hooks_run());
}

TEST(HistoryDb, BackupNameIsBoundSoAnApostropheStillGetsACopy) {
    TempDir dir;
    const std::string db = dir.file("it's history.sqlite");
    sqlite3_cli(db, fixture_sql(1));
    ASSERT_TRUE(open_history_at(db, kNow));
    ASSERT_TRUE(exists(db + ".pre-v1-backup"));
    EXPECT_EQ(sqlite3_cli(db + ".pre-v1-backup", "SELECT COUNT(*) FROM samples;"), "2\n");
}

TEST(HistoryDb, PathsAreNeverReadAsUris) {
    TempDir dir;
    // The working folder is put back before the folder goes, so later tests do not run inside a deleted one.
    struct WorkingFolder {
        std::filesystem::path old = std::filesystem::current_path();
        ~WorkingFolder() {
            std::error_code ec;
            std::filesystem::current_path(old, ec);
        }
    } restore;
    std::filesystem::current_path(dir.path());
    // As a URI this would open "x.sqlite" read-only; as a path it is a file of exactly this name, and so is
    // its backup copy.
    const std::string name = "file:x.sqlite?mode=ro";
    sqlite3_cli("./" + name, fixture_sql(1));
    auto opened = open_history_at(name, kNow);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(sqlite3_cli("./" + name, "PRAGMA user_version;"), "3\n");
    EXPECT_TRUE(exists(dir.file(name + ".pre-v1-backup")));
    EXPECT_FALSE(exists(dir.file("x.sqlite")));
}

TEST(HistoryDb, NewerSchemaIsRefusedAndLeftUntouched) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    // A newer version's file with its log still beside it: written through a connection that keeps the log.
    sqlite3* newer = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &newer), SQLITE_OK);
    sqlite3_db_config(newer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(newer,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE future(x);"
                           "INSERT INTO future VALUES(1); PRAGMA user_version=4;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(newer);
    ASSERT_TRUE(exists(db + "-wal"));
    auto before = folder_state(dir);
    before.erase("history.sqlite-shm");  // SQLite's shared index of the log; readers update it
    auto opened = open_history_at(db, kNow);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "history database has schema 4, newer than this Vorn (3)");
    auto after = folder_state(dir);
    after.erase("history.sqlite-shm");
    EXPECT_EQ(after, before);
}

struct DamagedCase {
    const char* name;
    void (*make)(const std::string& db);
};

const DamagedCase kDamaged[] = {
    {"a text file", [](const std::string& db) { write_file(db, "these are my notes, not a database\n"); }},
    {"a truncated database",
     [](const std::string& db) {
         sqlite3_cli(db, "CREATE TABLE t(x INTEGER PRIMARY KEY, y TEXT); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                         "SELECT i+1 FROM c WHERE i<3000) INSERT INTO t SELECT i, printf('%0100d', i) FROM c;"
                         "CREATE INDEX ty ON t(y); PRAGMA user_version=3;");
         std::filesystem::resize_file(db, 40960);
     }},
    {"a database that fails the quick check",
     [](const std::string& db) {
         sqlite3_cli(db, "CREATE TABLE t(x INTEGER PRIMARY KEY, y TEXT); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                         "SELECT i+1 FROM c WHERE i<3000) INSERT INTO t SELECT i, printf('%0100d', i) FROM c;"
                         "CREATE INDEX ty ON t(y);");
         std::string bytes = read_file(db);
         for (int i = 0; i < 300; ++i) bytes[4096 * 30 + 200 + i] = '\xff';
         write_file(db, bytes);
     }},
};

TEST(HistoryDb, DamagedFileIsSetAsideWithItsLogs) {
    for (const auto& c : kDamaged) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        c.make(db);
        write_file(db + "-wal", "the damaged file's log");
        write_file(db + "-shm", "the damaged file's index");
        // A journal that is not hot (its first byte is 0): nothing plays it back or removes it.
        const std::string journal = std::string(512, '\0') + "the damaged file's journal";
        write_file(db + "-journal", journal);
        const std::string damaged = read_file(db);
        auto opened = open_history_at(db, kNow);
        ASSERT_TRUE(opened) << opened.error();
        const std::string aside = db + ".corrupt-" + std::to_string(kNow);
        ASSERT_TRUE(opened->recovered_from);
        EXPECT_EQ(*opened->recovered_from, aside);
        EXPECT_EQ(read_file(aside), damaged);
        EXPECT_EQ(read_file(aside + "-wal"), "the damaged file's log");
        EXPECT_TRUE(exists(aside + "-shm"));
        EXPECT_EQ(read_file(aside + "-journal"), journal);
        EXPECT_FALSE(exists(db + "-journal"));
        EXPECT_FALSE(exists(db + ".corrupt-" + std::to_string(kNow) + "-1"));
        EXPECT_EQ(sqlite3_cli(db, "PRAGMA user_version;"), "3\n");
        EXPECT_EQ(schema_of(db), kSchemaV3);
    }
}

TEST(HistoryDb, SetAsideNeverReplacesAnExistingFile) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    const std::string taken = db + ".corrupt-" + std::to_string(kNow);
    write_file(taken, "an earlier set-aside");
    write_file(taken + "-1-wal", "someone else's file");
    write_file(db, "not a database");
    auto opened = open_history_at(db, kNow);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(read_file(taken), "an earlier set-aside");
    EXPECT_EQ(read_file(taken + "-1-wal"), "someone else's file");
    EXPECT_EQ(*opened->recovered_from, taken + "-2");
    EXPECT_EQ(read_file(taken + "-2"), "not a database");
}

// Failures that are not damage: an error, and the folder exactly as it was.
struct UntouchedCase {
    const char* name;
    const char* expected_error;
};

// What an open of an old file adds however it ends: the empty lock file that the opens of one old file take
// turns to upgrade it by, which stays as every lock file does.
std::map<std::string, std::string> with_upgrade_lock(std::map<std::string, std::string> state) {
    state["history.sqlite.upgrade-lock"] = "0 bytes, hash " + std::to_string(std::hash<std::string>{}(""));
    return state;
}

void expect_untouched_error(const TempDir& dir, const std::string& db, const char* expected_error,
                            const DbOpenOptions& options = {}, bool old_file = false) {
    const auto before = folder_state(dir);
    auto opened = open_history_at(db, kNow, options);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), expected_error);
    EXPECT_EQ(folder_state(dir), old_file ? with_upgrade_lock(before) : before);
}

TEST(HistoryDb, LockedFileIsAnErrorAndLeftAsItWas) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    sqlite3_cli(db, fixture_sql(2));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    DbOpenOptions quick;
    quick.busy_timeout_ms = 100;
    expect_untouched_error(dir, db, "history database error: database is locked", quick);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// The open's waits for a lock share one busy timeout: the look before an upgrade and the set-up do not each
// wait it out again, so the answer comes once the timeout has passed, never at a multiple of it.
TEST(HistoryDb, LockedFileAnswersAfterOneBusyTimeout) {
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        TempDir dir;
        const std::string db = dir.file("history.sqlite");
        sqlite3_cli(db, fixture_sql(version));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        DbOpenOptions options;
        options.busy_timeout_ms = 3000;
        const auto started = std::chrono::steady_clock::now();
        auto opened = open_history_at(db, kNow, options);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), "history database error: database is locked");
        EXPECT_GE(waited, std::chrono::milliseconds(2900));
        // Two waits would take 6000 ms or more; the margin is for a loaded machine.
        EXPECT_LT(waited, std::chrono::milliseconds(5400));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // Once the lock is gone the same open succeeds, and later statements wait the usual timeout.
        auto later = open_history_db(db, options);
        ASSERT_TRUE(later) << format_history_error(later.error());
    }
}

TEST(HistoryDb, FullDiskIsAnErrorAndLeftAsItWas) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    sqlite3_cli(db, fixture_sql(2));
    sqlite3_cli(db + ".pre-v2-backup", fixture_sql(2));  // a whole copy: the only writes are the upgrade's
    test::FaultVfs vfs;
    vfs.fail_writes(SQLITE_FULL);
    expect_untouched_error(dir, db, "history database error: database or disk is full", {}, true);
    EXPECT_GT(vfs.failed_writes(), 0);
}

TEST(HistoryDb, UnopenablePathsAreErrors) {
    TempDir dir;
    expect_untouched_error(dir, dir.file("missing/history.sqlite"), "history database error: unable to open database file");
    std::filesystem::create_directory(dir.file("a-folder"));
    expect_untouched_error(dir, dir.file("a-folder"),
                           "history file error: the history is not opened: something other than a plain file (a "
                           "FIFO, device, socket or folder) stands at a-folder");
    // A second name of a file elsewhere: pages written through it would land in that file.
    write_file(dir.file("elsewhere"), "bytes of another file");
    std::error_code linked;
    std::filesystem::create_hard_link(dir.file("elsewhere"), dir.file("a-second-name"), linked);
    if (!linked)
        expect_untouched_error(dir, dir.file("a-second-name"),
                               "history file error: the history is not opened: a-second-name has a second name (a "
                               "hard link, as a backup or snapshot tool makes), and a history file with two names is "
                               "never written");
#if !defined(_WIN32)
    // A FIFO would hold an open until something writes into it: it is refused without being opened.
    ASSERT_EQ(::mkfifo(dir.file("a-fifo").c_str(), 0600), 0);
    expect_untouched_error(dir, dir.file("a-fifo"),
                           "history file error: the history is not opened: something other than a plain file (a "
                           "FIFO, device, socket or folder) stands at a-fifo");
#endif
}

TEST(HistoryDb, ForeignTablesInAnEmptyVersionAreNotDamage) {
    // Another program's database at the path: its tables are not ours to move away.
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    sqlite3_cli(db, "CREATE TABLE samples(x); INSERT INTO samples VALUES('theirs');");
    auto opened = open_history_at(db, kNow);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "history database error: table samples already exists");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"history.sqlite"});
    EXPECT_EQ(sqlite3_cli(db, "SELECT x FROM samples; PRAGMA user_version;"), "theirs\n0\n");
}

// Runs inside a child that has dropped to an unprivileged user (see the test below); skipped otherwise.
TEST(HistoryDbChild, OpenAsUnprivilegedUser) {
    const char* db = std::getenv("VORN_TEST_CHILD_DB");
    if (!db) GTEST_SKIP() << "runs only as the child of ReadOnlyFileIsAnErrorAndLeftAsItWas";
    auto opened = open_history_at(db, kNow);
    std::printf("RESULT:%s\n", opened ? "opened" : opened.error().c_str());
}

TEST(HistoryDb, ReadOnlyFileIsAnErrorAndLeftAsItWas) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    sqlite3_cli(db, fixture_sql(2));
    sqlite3_cli(db + ".pre-v2-backup", fixture_sql(2));  // a whole copy, trusted without a write
    std::filesystem::permissions(db, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
    const auto before = folder_state(dir);
    std::string result;
#if defined(_WIN32)
    // The read-only attribute holds for every user.
    if (true) {
#else
    if (geteuid() != 0) {
#endif
        auto opened = open_history_at(db, kNow);
        result = opened ? "opened" : opened.error();
    } else {
#if !defined(_WIN32)
        // Root writes any file: drop to an unprivileged user in a child, in a folder it may write, running a
        // copy of this test program that it may execute.
        if (test::run_tool({"setpriv", "--version"}).exit_code != 0) GTEST_SKIP() << "setpriv is not installed";
        const std::string exe = dir.file("tests-copy");
        std::filesystem::copy_file("/proc/self/exe", exe);
        std::filesystem::permissions(exe, std::filesystem::perms::all);
        ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
        setenv("VORN_TEST_CHILD_DB", db.c_str(), 1);
        auto run = test::run_tool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe,
                                   "--gtest_filter=HistoryDbChild.OpenAsUnprivilegedUser"});
        unsetenv("VORN_TEST_CHILD_DB");
        std::filesystem::remove(exe);
        auto at = run.out.find("RESULT:");
        ASSERT_NE(at, std::string::npos) << run.out;
        result = run.out.substr(at + 7, run.out.find('\n', at) - at - 7);
#endif
    }
    EXPECT_EQ(result, "history file error: the history is not opened: history.sqlite cannot be written: the "
                      "permissions of the file or of its folder do not allow it");
    EXPECT_EQ(folder_state(dir), with_upgrade_lock(before));
}

}  // namespace
}  // namespace vorn
