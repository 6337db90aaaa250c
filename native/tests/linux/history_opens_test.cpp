// Every way the engine opens a history database, with a FIFO, a link, a device, a folder or a second name of
// a file elsewhere at the database or at a file SQLite opens beside it (-journal, -wal, -shm): each open
// answers at once, and nothing is read, written or made through the odd entry. Then opens that many start at
// once, and the copy before an upgrade cut off by a killed process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/guardian/guardian_fixture.h"
#include "engine_library.h"
#include "history/history_db.h"
#include "history/history_queries.h"
#include "history/history_store.h"
#include "linux/old_history_opens.h"
#include "lock_holder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A hang guard, not a speed target: an open that waits on a FIFO never returns by itself, so the bound only
// has to outlast the flushes of an upgrade's copy on a busy disk.
constexpr auto kAnswerWithin = 10s;

enum class Odd { Fifo, LinkToFifo, Device, LinkToDevice, Folder, DanglingLink, LinkToFile, HardLink };

const char* odd_name(Odd odd) {
    switch (odd) {
        case Odd::Fifo: return "a FIFO";
        case Odd::LinkToFifo: return "a link to a FIFO";
        case Odd::Device: return "a device";
        case Odd::LinkToDevice: return "a link to /dev/zero";
        case Odd::Folder: return "a folder";
        case Odd::DanglingLink: return "a dangling link";
        case Odd::LinkToFile: return "a link to a file elsewhere";
        case Odd::HardLink: return "a second name of a file elsewhere";
    }
    return "?";
}

constexpr Odd kOdds[] = {Odd::Fifo,   Odd::LinkToFifo,   Odd::Device,     Odd::LinkToDevice,
                         Odd::Folder, Odd::DanglingLink, Odd::LinkToFile, Odd::HardLink};
constexpr const char* kBeside[] = {"", "-journal", "-wal", "-shm"};
constexpr const char* kOutsideBytes = "bytes outside the data folder";

std::string read_file(const fs::path& p) { return vorn::guardian::test::slurp(p); }

int user_version(const std::string& path) {
    sqlite3* db = nullptr;
    int version = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return version;
}

fs::file_type kind_of(Odd odd) {
    switch (odd) {
        case Odd::Fifo: return fs::file_type::fifo;
        case Odd::Device: return fs::file_type::character;
        case Odd::Folder: return fs::file_type::directory;
        case Odd::HardLink: return fs::file_type::regular;
        default: return fs::file_type::symlink;
    }
}

// One case's folder: `data` holds the history, `outside` what links lead to.
struct Scene {
    vorn::test::TempDir dir;
    fs::path data = dir.path() / "data";
    fs::path outside = dir.path() / "outside";
    std::vector<fs::path> fifos;

    Scene() {
        fs::create_directory(data);
        fs::create_directory(outside);
    }
    std::string history() const { return (data / "history.sqlite").string(); }

    // Puts `odd` at `at`; false when this process may not make it (a device node needs the right to).
    bool plant(Odd odd, const fs::path& at) {
        auto fifo = [this](const fs::path& p) {
            EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
            fifos.push_back(p);
        };
        switch (odd) {
            case Odd::Fifo: fifo(at); return true;
            case Odd::LinkToFifo:
                fifo(outside / "fifo");
                fs::create_symlink(outside / "fifo", at);
                return true;
            case Odd::Device:
                if (::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) return false;
                return true;
            case Odd::LinkToDevice: fs::create_symlink("/dev/zero", at); return true;
            case Odd::Folder: fs::create_directory(at); return true;
            case Odd::DanglingLink: fs::create_symlink(outside / "made", at); return true;
            case Odd::LinkToFile:
                vorn::guardian::test::put(outside / "file", kOutsideBytes);
                fs::create_symlink(outside / "file", at);
                return true;
            case Odd::HardLink:
                vorn::guardian::test::put(outside / "file", kOutsideBytes);
                fs::create_hard_link(outside / "file", at);
                return true;
        }
        return false;
    }

    // The odd entry is still there, and nothing was made, changed or set aside through it. `removable`: SQLite
    // may remove the entry by name as a stale companion of a file it has just made.
    void expect_left_alone(Odd odd, const fs::path& at, const std::string& label, bool removable = false) const {
        const fs::file_type type = fs::symlink_status(at).type();
        if (!removable || type != fs::file_type::not_found) EXPECT_EQ(type, kind_of(odd)) << label;
        EXPECT_FALSE(fs::exists(outside / "made")) << label;
        if (fs::exists(outside / "file")) EXPECT_EQ(read_file(outside / "file"), kOutsideBytes) << label;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
        EXPECT_LE(names.size(), 1u) << label;
    }
};

// Runs `open` on a thread of its own and returns its answer, or nothing when it did not answer in time. A
// stuck open is then let go by giving every FIFO of the scene a writer, so a fault fails the test instead of
// hanging it.
std::optional<std::string> answer_in_time(const std::function<std::string()>& open, const Scene& scene) {
    auto answer = std::async(std::launch::async, open);
    if (answer.wait_for(kAnswerWithin) == std::future_status::ready) return answer.get();
    while (answer.wait_for(10ms) != std::future_status::ready)
        for (const auto& f : scene.fifos) {
            const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    answer.get();
    return std::nullopt;
}

void make_history(const std::string& path) {
    auto db = vorn::open_history_db(path);
    ASSERT_TRUE(db) << vorn::format_history_error(db.error());
    vorn::Sample s;
    s.ts_ms = 1'700'000'000'000;
    s.cpu_percent = 12;
    s.mem_total_bytes = 16'000;
    s.mem_used_bytes = 4'000;
    ASSERT_TRUE(vorn::write_sample(*db, s, std::nullopt));
}

// A file of schema version 1 with one sample: the engine's open copies it aside before upgrading it.
void make_version_1(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE samples(ts_ms INTEGER PRIMARY KEY, cpu_percent REAL NOT NULL, "
                           "mem_total_bytes INTEGER NOT NULL, mem_used_bytes INTEGER NOT NULL, "
                           "swap_used_bytes INTEGER NOT NULL);"
                           "CREATE TABLE disk_samples(ts_ms INTEGER NOT NULL REFERENCES samples(ts_ms) ON DELETE "
                           "CASCADE, mount TEXT NOT NULL, total_bytes INTEGER NOT NULL, available_bytes INTEGER NOT "
                           "NULL, PRIMARY KEY(mount, ts_ms)) WITHOUT ROWID;"
                           "INSERT INTO samples VALUES(1700000000000, 12, 16000, 4000, 0);"
                           "PRAGMA user_version=1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

std::string location(const std::string& path) { return json{{"path", path}}.dump(); }

// The app's open: vorn_history_open, and the handle closed again when one was given.
std::string open_through_export(const std::string& path) {
    auto& lib = vorn::test::EngineLibrary::get();
    std::string reply = lib.take(lib.history_open(location(path).c_str()));
    auto parsed = json::parse(reply);
    if (parsed.value("ok", false)) lib.history_close(parsed["data"]["handle"].get<std::uint64_t>());
    return reply;
}

constexpr const char* kCannotOpen = "history database error: unable to open database file";
constexpr std::string_view kRefused = "history file error: the history is not opened: ";

// The word the engine gives for an odd entry it refused.
const char* refused_word(Odd odd) {
    switch (odd) {
        case Odd::Fifo:
        case Odd::Device:
        case Odd::Folder: return "not_a_file";
        case Odd::HardLink: return "second_name";
        default: return "link";
    }
}

// Each returns false when this process may not make the odd entry.
bool app_open_answers(Odd odd, const char* beside) {
    const std::string label = std::string(odd_name(odd)) + " at history.sqlite" + beside;
    Scene scene;
    if (*beside) make_history(scene.history());
    if (!scene.plant(odd, scene.history() + beside)) return false;
    auto reply = answer_in_time([&] { return open_through_export(scene.history()); }, scene);
    if (!reply) {
        ADD_FAILURE() << "the app's open waited with " << label;
        return true;
    }
    // Refused with its reason, never failing some other way; beside the database a name that SQLite need not
    // open (a dangling link at -journal) may leave the open to succeed.
    const json answer = json::parse(*reply);
    if (*beside && answer.value("ok", false)) {
        EXPECT_TRUE(answer["data"]["recovered_from"].is_null()) << label;
    } else {
        EXPECT_EQ(answer.value("ok", true), false) << label;
        EXPECT_EQ(answer.value("refused", ""), refused_word(odd)) << label << ": " << *reply;
        const std::string error = answer.value("error", "");
        EXPECT_TRUE(error.starts_with(kRefused)) << label << ": " << error;
        EXPECT_NE(error.find("history.sqlite" + std::string(beside)), std::string::npos) << label << ": " << error;
    }
    scene.expect_left_alone(odd, scene.history() + beside, "the app's open, " + label);
    return true;
}

bool guardian_open_answers(Odd odd, const char* beside) {
    const std::string label = std::string(odd_name(odd)) + " at history.sqlite" + beside;
    Scene scene;
    vorn::guardian::test::GuardianFolder g;
    g.ok("set_policy", {{"signal", "memory_pressure_recurring"}, {"enabled", true}});
    if (*beside) make_history(scene.history());
    if (!scene.plant(odd, scene.history() + beside)) return false;
    auto reply = answer_in_time([&] { return g.call("evaluate", {{"historyPath", scene.history()}}).dump(); }, scene);
    if (!reply) {
        ADD_FAILURE() << "the guardian's open waited with " << label;
        return true;
    }
    auto answer = json::parse(*reply);
    EXPECT_EQ(answer.value("ok", false), true) << label << ": " << *reply;
    const json& history = answer["history"];
    if (!*beside && odd == Odd::HardLink) {
        // A regular file by its look; the open refuses its second name, and says so.
        EXPECT_EQ(history,
                  (json{{"note", std::string(kRefused) + "history.sqlite has a second name (a hard link, as a backup "
                                                         "or snapshot tool makes), and a history file with two names "
                                                         "is never written"},
                        {"used", false}}))
            << label;
    } else if (!*beside) {
        EXPECT_EQ(history, (json{{"note", "history database at " + scene.history() + " is not a regular file"}, {"used", false}}))
            << label;
    } else if (history["used"] == false) {
        // A -journal that cannot be opened counts as one to roll back, which a read-only open may not do.
        const std::string note = history.value("note", "");
        EXPECT_TRUE(note == kCannotOpen || note == "history database error: attempt to write a readonly database" ||
                    note.starts_with(kRefused))
            << label << ": " << note;
    }
    scene.expect_left_alone(odd, scene.history() + beside, "the guardian's open, " + label);
    return true;
}

// The copy made before an upgrade, with the odd entry at the copy's names.
bool backup_answers(Odd odd, const char* beside) {
    const std::string label = std::string(odd_name(odd)) + " at history.sqlite.pre-v1-backup" + beside;
    Scene scene;
    make_version_1(scene.history());
    if (!scene.plant(odd, scene.history() + ".pre-v1-backup" + beside)) return false;
    auto reply = answer_in_time(
        [&] {
            auto db = vorn::open_history_db(scene.history());
            return db ? std::string("opened") : vorn::format_history_error(db.error());
        },
        scene);
    if (!reply) {
        ADD_FAILURE() << "the backup waited with " << label;
        return true;
    }
    // The copy is only a safeguard: the upgrade goes on without it.
    EXPECT_EQ(*reply, "opened") << label;
    EXPECT_EQ(user_version(scene.history()), 3) << label;
    const std::string backup = scene.history() + ".pre-v1-backup";
    if (*beside) {
        scene.expect_left_alone(odd, backup + beside, "the backup, " + label, true);
    } else {
        // What stood at the backup name is no copy: it is moved aside as it is, and a whole copy takes the name.
        scene.expect_left_alone(odd, backup + ".unusable-1", "the backup, " + label);
        // Read only once it is known to be a file: a FIFO there would hold the read.
        if (fs::symlink_status(backup).type() == fs::file_type::regular) EXPECT_EQ(user_version(backup), 1) << label;
        else ADD_FAILURE() << "no copy at the backup name, " << label;
    }
    return true;
}

TEST(HistoryOpens, OddEntriesAtTheDatabaseOrBesideItNeverHoldAnOpen) {
    int made = 0;
    for (Odd odd : kOdds) {
        for (const char* beside : kBeside) {
            made += app_open_answers(odd, beside);
            made += guardian_open_answers(odd, beside);
            made += backup_answers(odd, beside);
        }
    }
    EXPECT_GE(made, 72);  // every kind but the device node, which needs the right to make one
}

// A thread swaps the history's name with a FIFO's, over and over, while another opens the history in a loop,
// read-only and read-write in turn: whichever the name holds when SQLite opens it, no open waits.
TEST(HistoryOpenRace, APathFlippingBetweenDatabaseAndFifoNeverHoldsAnOpen) {
#if defined(__SANITIZE_THREAD__)
    constexpr auto kFlipFor = 3s;
#else
    constexpr auto kFlipFor = 10s;
#endif
    using Clock = std::chrono::steady_clock;
    vorn::test::TempDir dir;
    const fs::path path = dir.path() / "history.sqlite";
    const fs::path spare = dir.path() / "spare";
    make_history(path.string());
    ASSERT_EQ(::mkfifo(spare.c_str(), 0600), 0);
    auto flip = [&] { return ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) == 0; };
    if (!flip()) GTEST_SKIP() << "this file system cannot swap two names: " << std::strerror(errno);

    std::atomic<bool> stop{false};
    std::atomic<bool> opener_done{false};
    std::atomic<Clock::rep> open_began{0};  // 0 while no open runs
    std::atomic<int> opened{0};
    std::atomic<int> refused{0};
    std::thread flipper([&] {
        while (!stop.load()) flip();
    });
    std::thread opener([&] {
        for (bool read_only = true; !stop.load(); read_only = !read_only) {
            open_began.store(Clock::now().time_since_epoch().count());
            auto db = read_only ? vorn::open_history_db_read_only(path.string()) : vorn::open_history_db(path.string());
            open_began.store(0);
            ++(db ? opened : refused);
        }
        opener_done.store(true);
    });

    Clock::duration longest{};
    for (const auto end = Clock::now() + kFlipFor; Clock::now() < end && longest <= kAnswerWithin;) {
        std::this_thread::sleep_for(5ms);
        if (const Clock::rep began = open_began.load())
            longest = std::max(longest, Clock::now() - Clock::time_point(Clock::duration(began)));
    }
    stop.store(true);
    flipper.join();
    // An open stuck on the FIFO is let go by a writer, so a fault fails the test instead of hanging it.
    while (!opener_done.load()) {
        for (const fs::path& p : {path, spare}) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(10ms);
    }
    opener.join();
    EXPECT_LE(longest, kAnswerWithin) << "an open waited on the FIFO";
    // Both names were met: the loop really raced the swaps.
    EXPECT_GT(opened.load(), 0);
    EXPECT_GT(refused.load(), 0);
}

// ---- opens that start at once

constexpr std::uint64_t kNowMs = 1'700'000'000'000;

// A version-2 file as an older build left it: in the write-ahead log's mode, with a few rows.
const std::string kVersion2 = std::string("PRAGMA journal_mode=WAL;") + vorn::test::kVersion2Tables +
                             "INSERT INTO samples VALUES(1000, 12.5, 100, 50, 0), (2000, 20.0, 100, 60, 0);"
                             "INSERT INTO disk_samples VALUES(1000, '/', 500, 200);"
                             "INSERT INTO process_samples VALUES(1000, 'app', 3.0, 42);"
                             "PRAGMA user_version=2;";

void run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// The version and the rows of each table, as one line; what went wrong when the file cannot be read.
std::string contents_of(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out = std::string("unreadable: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return out;
    }
    for (const char* sql : {"PRAGMA user_version", "SELECT count(*) FROM samples", "SELECT count(*) FROM disk_samples",
                            "SELECT count(*) FROM process_samples"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK || sqlite3_step(st) != SQLITE_ROW) {
            out = std::string("unreadable: ") + sqlite3_errmsg(db);
            sqlite3_finalize(st);
            break;
        }
        out += (out.empty() ? "" : " ") + std::to_string(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

using vorn::test::CopyWatch;
using vorn::test::open_in_child;

// Every open of one new or old history started at the same moment succeeds, by threads of one process or by
// processes, and the file ends at version 3 with nothing set aside; an old file keeps one whole copy.
TEST(HistoryOpenRace, OpensOfOneHistoryStartedAtOnceAllSucceed) {
    struct Case {
        int threads;
        int processes;
        bool old;
    };
    constexpr Case kCases[] = {{2, 0, false}, {8, 0, false}, {32, 0, false}, {0, 2, false},
                               {8, 0, true},  {0, 2, true}};
    // A race lost now and then: each case is started afresh several times.
    constexpr int kRounds = 10;
    for (const Case& c : kCases) {
        const std::string label = std::to_string(c.threads ? c.threads : c.processes) +
                                  (c.threads ? " threads" : " processes") + (c.old ? ", a version-2 file" : ", a new file");
        for (int round = 0; round < kRounds; ++round) {
            vorn::test::TempDir dir;
            const std::string path = (dir.path() / "history.sqlite").string();
            if (c.old) run_sql(path, kVersion2);
            std::vector<std::string> failures;
            if (c.threads) {
                std::latch start(c.threads);
                std::vector<std::string> answers(static_cast<std::size_t>(c.threads));
                std::vector<std::thread> threads;
                for (int t = 0; t < c.threads; ++t)
                    threads.emplace_back([&, t] {
                        start.arrive_and_wait();
                        auto opened = vorn::open_history_at(path, kNowMs);
                        answers[static_cast<std::size_t>(t)] =
                            !opened ? opened.error() : opened->recovered_from ? "set aside" : "";
                    });
                for (auto& t : threads) t.join();
                for (const auto& a : answers)
                    if (!a.empty()) failures.push_back(a);
            } else {
                int go[2];
                ASSERT_EQ(::pipe(go), 0);
                std::vector<pid_t> children;
                for (int p = 0; p < c.processes; ++p) children.push_back(open_in_child(path, go));
                ::close(go[0]);
                ::close(go[1]);  // every child starts now
                for (pid_t child : children) {
                    int status = 0;
                    ASSERT_EQ(::waitpid(child, &status, 0), child);
                    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures.push_back("a child's open failed");
                }
            }
            EXPECT_TRUE(failures.empty()) << label << ", round " << round << ": " << failures.front();
            EXPECT_EQ(user_version(path), 3) << label;
            std::vector<std::string> names;
            // SQLite's own log files aside: nothing made, set aside or left over but the one copy.
            for (const auto& e : fs::directory_iterator(dir.path())) {
                const std::string name = e.path().filename().string();
                if (name != "history.sqlite-wal" && name != "history.sqlite-shm") names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            if (c.old) {
                EXPECT_EQ(names, (std::vector<std::string>{"history.sqlite", "history.sqlite.pre-v2-backup",
                                                           "history.sqlite.upgrade-lock"}))
                    << label;
                EXPECT_EQ(contents_of(path + ".pre-v2-backup"), "2 2 1 1") << label;
            } else {
                EXPECT_EQ(names, std::vector<std::string>{"history.sqlite"}) << label;
            }
            if (!failures.empty()) break;
        }
    }
}

void make_large_version_2(const std::string& path, int samples) {
    run_sql(path, vorn::test::large_version_2_sql(samples));
}

// ---- the copy before an upgrade, cut off

// A version-2 history of more than 100 MB, made once for the suite.
class HistoryBackupCutOff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new vorn::test::TempDir;
        source_ = (dir_->path() / "large.sqlite").string();
        run_sql(source_,
                std::string(kVersion2) +
                    "PRAGMA synchronous=OFF;"
                    "BEGIN;"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
                    " INSERT INTO samples SELECT 1700000000000 + i * 1000, 10.0, 16000, 4000, 0 FROM n;"
                    "INSERT INTO disk_samples SELECT ts_ms, '/', 500, 200 FROM samples WHERE ts_ms > 2000;"
                    "WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < 9)"
                    " INSERT INTO process_samples SELECT s.ts_ms, 'process-' || k.j || '-' || printf('%.40c', 'x'),"
                    " 1.5, 4096 FROM k CROSS JOIN samples s WHERE s.ts_ms > 2000;"
                    "COMMIT;"
                    // Packed as a copy packs it, so the copy grows to the source's size.
                    "VACUUM;"
                    "PRAGMA wal_checkpoint(TRUNCATE);");
        whole_ = contents_of(source_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static vorn::test::TempDir* dir_;
    static std::string source_;
    static std::string whole_;  // what the source holds, as contents_of says it
};

vorn::test::TempDir* HistoryBackupCutOff::dir_ = nullptr;
std::string HistoryBackupCutOff::source_;
std::string HistoryBackupCutOff::whole_;

// How far the copy has come: the largest file at the backup name or beside it under a longer name (where a
// copy may be written before it is named), 0 while there is none.
std::uintmax_t copy_under_way(const fs::path& folder) {
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("history.sqlite.pre-v2-backup", 0) != 0 || name.find("-journal") != std::string::npos)
            continue;
        // A file gone since the listing counts nothing (its size reads as -1).
        const std::uintmax_t size = fs::file_size(e.path(), ec);
        if (!ec) largest = std::max(largest, size);
        ec.clear();
    }
    return largest;
}

// A process killed while it copies the history before its upgrade leaves the backup name holding a whole
// copy or nothing; the next open then keeps a whole copy and upgrades, and its answer says no copy is missing.
TEST_F(HistoryBackupCutOff, AKilledCopyNeverStandsAsTheBackup) {
    ASSERT_GE(fs::file_size(source_), 100u << 20);
    ASSERT_EQ(whole_.rfind("2 ", 0), 0u) << whole_;
    const std::uintmax_t size = fs::file_size(source_);
    // Early, part way, and with all but the last pages written.
    const std::uintmax_t kill_at[] = {1u << 20, 8u << 20, 40u << 20, size - (1u << 20)};
    int killed = 0;
    for (const std::uintmax_t at : kill_at) {
        const std::string label = "killed once the copy passed " + std::to_string(at >> 20) + " MiB";
        vorn::test::TempDir dir;
        const std::string path = (dir.path() / "history.sqlite").string();
        fs::copy_file(source_, path);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = open_in_child(path, go);
        ::close(go[0]);
        ::close(go[1]);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            ASSERT_GE(done, 0);
            if (done == child) break;
            if (copy_under_way(dir.path()) >= at) {
                ::kill(child, SIGKILL);
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        killed += WIFSIGNALED(status);
        const std::string backup = path + ".pre-v2-backup";
        if (fs::exists(fs::symlink_status(backup))) EXPECT_EQ(contents_of(backup), whole_) << label;
        // What the killed copy left is old by the time of a later start: the next copy removes it.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".tmp-") != std::string::npos)
                fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));

        const json answer = json::parse(open_through_export(path));
        ASSERT_EQ(answer.value("ok", false), true) << label << ": " << answer.dump();
        EXPECT_FALSE(answer["data"].contains("backup_not_kept")) << label << ": " << answer.dump();
        EXPECT_EQ(contents_of(backup), whole_) << label;
        EXPECT_EQ(user_version(path), 3) << label;
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << label << ": " << e.path();
    }
    EXPECT_GT(killed, 0) << "no child was killed while it copied";
}

// When no whole copy can stand at the backup name the upgrade goes on, and the app's answer says that no copy
// was kept and why: here a FIFO holds the name and every name it could be moved to is taken.
TEST(HistoryBackupAnswer, TheAppsAnswerSaysWhenNoCopyWasKept) {
    vorn::test::TempDir dir;
    const std::string path = (dir.path() / "history.sqlite").string();
    run_sql(path, kVersion2);
    const std::string backup = path + ".pre-v2-backup";
    ASSERT_EQ(::mkfifo(backup.c_str(), 0600), 0);
    for (int n = 1; n <= 1000; ++n) ASSERT_EQ(::mkdir((backup + ".unusable-" + std::to_string(n)).c_str(), 0700), 0);
    const json answer = json::parse(open_through_export(path));
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    ASSERT_TRUE(answer["data"].contains("backup_not_kept")) << answer.dump();
    const std::string why = answer["data"]["backup_not_kept"];
    EXPECT_EQ(why.rfind("no copy of the version 2 history was kept before its upgrade: an unusable file stands at " +
                            backup + " and could not be moved aside",
                        0),
              0u)
        << why;
    EXPECT_EQ(fs::symlink_status(backup).type(), fs::file_type::fifo);
    EXPECT_EQ(user_version(path), 3);
}

// ---- a large old history opened by many at once while another program takes brief write locks

// A version-2 history of more than 400 MB (make_large_version_2), made once for the suite.
class HistoryLargeUpgrade : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new vorn::test::TempDir;
        source_ = (dir_->path() / "large.sqlite").string();
        make_large_version_2(source_, 48000);
        whole_ = contents_of(source_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static vorn::test::TempDir* dir_;
    static std::string source_;
    static std::string whole_;
};

vorn::test::TempDir* HistoryLargeUpgrade::dir_ = nullptr;
std::string HistoryLargeUpgrade::source_;
std::string HistoryLargeUpgrade::whole_;

// Another program in a child of its own: it holds the write lock 0.3 s of every 0.4 s until `stop` has no
// writer left, and writes a byte to `held` each time it has held it.
pid_t hold_write_lock_in_child(const std::string& path, const int (&stop)[2], const int (&held)[2]) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    ::close(stop[1]);
    ::close(held[0]);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ::_exit(2);
    sqlite3_busy_timeout(db, 10'000);
    ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char byte;
        if (::read(stop[0], &byte, 1) == 0) break;
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            ::usleep(300'000);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            (void)!::write(held[1], "x", 1);
        }
        ::usleep(100'000);
    }
    sqlite3_close(db);
    ::_exit(0);
}

// Sixteen processes open one large version-2 history at the same moment while another program takes brief
// write locks: the copy each makes and checks takes far longer than a busy timeout, yet every open succeeds,
// keeps its copy and upgrades, and the one copy at the backup name is whole.
TEST_F(HistoryLargeUpgrade, SixteenOpensOfALargeOldHistoryBesideBriefWriteLocksAllSucceed) {
    ASSERT_GE(fs::file_size(source_), 400u << 20);
    ASSERT_EQ(whole_.rfind("2 ", 0), 0u) << whole_;
    vorn::test::TempDir dir;
    const std::string path = (dir.path() / "history.sqlite").string();
    fs::copy_file(source_, path);

    int stop[2];
    int held[2];
    int go[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = hold_write_lock_in_child(path, stop, held);
    ::close(stop[0]);
    ::close(held[1]);
    // The other program holds the lock before any open starts.
    char byte;
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    // Made after the holder started, which must not keep the openers waiting for their start.
    ASSERT_EQ(::pipe(go), 0);
    constexpr int kOpeners = 16;
    std::vector<pid_t> children;
    for (int p = 0; p < kOpeners; ++p) children.push_back(open_in_child(path, go));
    ::close(go[0]);
    ::close(go[1]);  // every opener starts now
    int failed = 0;
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    ::close(stop[1]);
    int held_times = 0;
    while (::read(held[0], &byte, 1) == 1) ++held_times;
    ::close(held[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(failed, 0) << "of " << kOpeners << " opens";
    // The locks went on while the opens ran.
    EXPECT_GE(held_times, 2);
    EXPECT_EQ(user_version(path), 3);
    EXPECT_EQ(contents_of(path + ".pre-v2-backup"), whole_);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name != "history.sqlite-wal" && name != "history.sqlite-shm") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"history.sqlite", "history.sqlite.pre-v2-backup",
                                               "history.sqlite.upgrade-lock"}));
}

// ---- one copy per upgrade

// Opens of one old history started together make one copy between them: the others wait for it and find the
// file upgraded, so every open succeeds with the one whole copy kept, and the temporaries never hold much
// more than one copy. A copier killed part way blocks no one: the lock dies with it, and the next in turn
// makes the copy the killed one could not finish.
TEST(HistoryOpenRace, OpensOfOneOldHistoryMakeOneCopyBetweenThem) {
#if defined(__SANITIZE_THREAD__)
    constexpr int kSamples = 1000;
#else
    constexpr int kSamples = 4000;
#endif
    vorn::test::TempDir source_dir;
    const std::string source = (source_dir.path() / "history.sqlite").string();
    make_large_version_2(source, kSamples);
    const std::string whole = contents_of(source);
    const std::uintmax_t size = fs::file_size(source);
    ASSERT_GE(size, std::uintmax_t{kSamples} * 6000);

    struct Case {
        const char* name;
        int processes;
        int threads;
        bool kill_first;  // the first opener is started alone and killed once its copy is under way
    };
    constexpr Case kCases[] = {
        {"8 processes", 8, 0, false},
        {"8 threads", 0, 8, false},
        {"4 processes, the first killed while it copies", 4, 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        vorn::test::TempDir dir;
        const std::string path = (dir.path() / "history.sqlite").string();
        fs::copy_file(source, path);
        CopyWatch watch(dir.path());
        ASSERT_TRUE(watch.watching());
        int failed = 0;
        bool killed = false;
        if (c.threads) {
            std::latch start(c.threads);
            std::atomic<bool> done{false};
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < c.threads; ++t)
                threads.emplace_back([&] {
                    start.arrive_and_wait();
                    auto opened = vorn::open_history_at(path, kNowMs);
                    if (!opened || opened->recovered_from || opened->backup_not_kept) ++failures;
                });
            std::thread joiner([&] {
                for (auto& t : threads) t.join();
                done.store(true);
            });
            while (!done.load()) {
                watch.look();
                std::this_thread::sleep_for(1ms);
            }
            joiner.join();
            failed = failures.load();
        } else {
            std::vector<pid_t> children;
            auto start_children = [&](int count) {
                int go[2];
                ASSERT_EQ(::pipe(go), 0);
                for (int p = 0; p < count; ++p) children.push_back(open_in_child(path, go));
                ::close(go[0]);
                ::close(go[1]);  // they start now
            };
            std::size_t reaped = 0;
            if (c.kill_first) {
                start_children(1);
                // Killed once its copy has passed a megabyte, long before the copy is whole and named; the others
                // start once it is dead and find its cut-off copy. Starting them first would put their forks,
                // slow on a loaded machine, between the look and the kill, time enough for the copy to finish.
                int status = 0;
                pid_t done = 0;
                while (!killed && (done = ::waitpid(children[0], &status, WNOHANG)) == 0) {
                    watch.look();
                    if (copy_under_way(dir.path()) >= (1u << 20)) killed = ::kill(children[0], SIGKILL) == 0;
                    else std::this_thread::sleep_for(1ms);
                }
                if (killed) done = ::waitpid(children[0], &status, 0);
                ASSERT_EQ(done, children[0]);
                reaped = 1;
                if (!killed) failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
                start_children(c.processes - 1);
            } else {
                start_children(c.processes);
            }
            for (std::size_t k = reaped; k < children.size();) {
                int status = 0;
                const pid_t done = ::waitpid(children[k], &status, WNOHANG);
                ASSERT_GE(done, 0);
                if (done == 0) {
                    watch.look();
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                if (!(killed && k == 0)) failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
                ++k;
            }
        }
        watch.look();
        EXPECT_EQ(failed, 0);
        ASSERT_TRUE(!c.kill_first || killed) << "the first opener finished before it could be killed";
        EXPECT_EQ(watch.copies(), killed ? 2 : 1);
        // One copy with its journal, and the killed one's remains beside the next copy.
        EXPECT_LE(watch.peak(), (killed ? 2 : 1) * size + size / 2) << "of copies of " << size << " bytes";
        EXPECT_EQ(user_version(path), 3);
        EXPECT_EQ(contents_of(path + ".pre-v2-backup"), whole);
    }
}

// An open of an old history whose copy another process holds the turn for waits until its deadline and then
// answers busy, with the file left at its version and nothing copied.
TEST(HistoryUpgradeTurn, AnOpenWaitingForAnotherCopyPastItsDeadlineAnswersBusy) {
    vorn::test::TempDir dir;
    const std::string path = (dir.path() / "history.sqlite").string();
    run_sql(path, kVersion2);
    vorn::test::LockHeldElsewhere holder(path + ".upgrade-lock");
    ASSERT_TRUE(holder.held());
    vorn::DbOpenOptions options;
    options.copy_wait_ms = 300;
    const auto began = std::chrono::steady_clock::now();
    auto opened = vorn::open_history_at(path, kNowMs, options);
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              "history database error: database is locked: another Vorn is copying this history before its upgrade; "
              "try again");
    EXPECT_GE(waited, 300ms);
    EXPECT_EQ(user_version(path), 2);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".pre-v2-backup"), std::string::npos) << e.path();
}

}  // namespace
