// Sample writes, pruning, clearing and the read queries, on real database files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "history/history_db.h"
#include "history/history_queries.h"
#include "history_test_support.h"
#include "sqlite_fault_vfs.h"

namespace vorn {
namespace {

using test::process;
using test::reading;
using test::sqlite3_cli;
using test::TempDir;

// Each test runs the history functions on a new database file in a temporary directory and checks
// the outcome mostly by reading that file through the sqlite3 command line, so a result doesn't
// rest on the same connection that wrote it. SetUp opens the connection before the test body runs,
// and a failed open skips the body. Tests fill the tables either with write(), which goes through
// record_sample, or with raw INSERT statements where they need values the normal path would not
// store. Fault tests arm vfs around one call and heal it before going on.
struct QueriesTest : ::testing::Test {
    void SetUp() override {
        path = dir.file("history.sqlite");
        auto opened = open_history_db(path);
        ASSERT_TRUE(opened) << format_history_error(opened.error());
        db = std::move(*opened);
    }
    std::string cli(const std::string& sql) { return sqlite3_cli(path, sql); }
    // The moment comes from snap when it carries one; ts then has no effect, which is why callers
    // with their own snapshot pass 0. Only an error fails here: the flag inside the result, false
    // for a moment that already exists, is not looked at. ASSERT_TRUE leaves this helper alone, so
    // the calling test runs on after a failure.
    void write(std::uint64_t ts, std::optional<BatteryRow> battery = std::nullopt, bool with_processes = false,
               Snapshot snap = {}) {
        if (snap.taken_at_unix_ms == 0) snap = reading(ts);
        auto r = record_sample(db, snap, with_processes, battery);
        ASSERT_TRUE(r) << format_history_error(r.error());
    }
    // Declaration order matters: members are destroyed in reverse, so db goes first, while the VFS
    // it may use and the directory holding its file still exist.
    TempDir dir;
    test::FaultVfs vfs;  // disarmed unless a test arms it; registered before the connection opens
    std::string path;
    HistoryDb db;
};

TEST_F(QueriesTest, SnapshotBecomesOneSampleWithMergedProcessesAndKeptDisks) {
    Snapshot s = reading(5000, 42.5f, 6000, 16000);
    // One volume for each reason to be left out: removable, read-only, and a total of zero. Only
    // /data should join the "/" that reading() supplies.
    DiskMetrics removable, read_only, empty, data;
    removable.mount_point = "/media/stick", removable.total_bytes = 10, removable.removable = true;
    read_only.mount_point = "/cdrom", read_only.total_bytes = 10, read_only.read_only = true;
    empty.mount_point = "/empty";
    data.mount_point = "/data", data.total_bytes = 900, data.available_bytes = 100;
    s.disks.insert(s.disks.end(), {removable, read_only, empty, data});
    // pid 7 stands in both lists; two "worker" processes share one name; names are compared with case.
    s.top_processes_by_cpu = {process(7, "editor", 30.0f, 100), process(8, "worker", 5.0f, 10),
                              process(9, "worker", 2.5f, 20)};
    s.top_processes_by_memory = {process(7, "editor", 30.0f, 100), process(10, "Worker", 1.0f, 500)};
    write(0, std::nullopt, true, s);
    // Columns come out as time, CPU, memory total, memory used, swap; the total stands before the
    // used figure, the reverse of the arguments to reading().
    EXPECT_EQ(cli("SELECT * FROM samples;"), "5000|42.5|16000|6000|7\n");
    EXPECT_EQ(cli("SELECT mount, total_bytes, available_bytes FROM disk_samples ORDER BY mount;"),
              "/|1000000|400000\n/data|900|100\n");
    // pid 7 counts once, so editor stays at 30.0 and 100 rather than 60.0 and 200. The two workers
    // add up: 5.0 + 2.5 = 7.5 and 10 + 20 = 30. The default ordering compares bytes, which puts
    // "Worker" before the lowercase names.
    EXPECT_EQ(cli("SELECT name, cpu_percent, memory_bytes FROM process_samples ORDER BY name;"),
              "Worker|1.0|500\neditor|30.0|100\nworker|7.5|30\n");

    // Without processes, no process rows for that moment.
    write(6000, std::nullopt, false, s);
    EXPECT_EQ(cli("SELECT COUNT(*) FROM process_samples WHERE ts_ms=6000;"), "0\n");
}

TEST_F(QueriesTest, ExistingMomentIsNeverRewritten) {
    write(1000, BatteryRow{50.0, 1, std::nullopt, std::nullopt});
    Snapshot other = reading(1000, 99.0f);
    other.disks[0].mount_point = "/other";
    other.top_processes_by_cpu = {process(1, "late", 1.0f, 1)};
    auto again = record_sample(db, other, true, BatteryRow{10.0, 2, 5u, 90.0});
    ASSERT_TRUE(again);
    // A moment that exists is a success holding false, not an error, so callers must check both
    // levels.
    EXPECT_FALSE(*again);
    // The second write is skipped as a whole: its process and disk rows must not attach themselves
    // to the first sample, even though the first had no processes.
    EXPECT_EQ(cli("SELECT cpu_percent FROM samples; SELECT mount FROM disk_samples; SELECT COUNT(*) FROM "
                  "process_samples; SELECT percent, state FROM battery_samples;"),
              "10.0\n/\n0\n50.0|1\n");
}

TEST_F(QueriesTest, BatteryRowsOnlyForPossibleCharges) {
    const double nan = std::nan("");
    struct Case {
        double percent;
        std::optional<double> capacity;
        // A percent outside 0 to 100, or NaN, costs the whole battery row, while a bad capacity
        // costs only that column. Capacity must be above 0 and may reach 150, so 150.0 is kept and
        // 151.0 becomes NULL, which prints as nothing after the last bar.
        const char* stored;  // percent|state|cycle_count|capacity_pct, or "" for no row
    } cases[] = {
        {101.0, 90.0, ""},          {-1.0, 90.0, ""},          {nan, 90.0, ""},
        {55.0, 0.0, "55.0|1|3|"},   {55.0, -5.0, "55.0|1|3|"}, {55.0, 151.0, "55.0|1|3|"},
        {55.0, nan, "55.0|1|3|"},   {55.0, 150.0, "55.0|1|3|150.0"}, {100.0, 80.0, "100.0|1|3|80.0"},
    };
    // Every case needs a moment of its own, since a second write to the same one would be ignored.
    std::uint64_t ts = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + " / " + std::to_string(c.capacity.value_or(-1)));
        write(ts, BatteryRow{c.percent, 1, 3u, c.capacity});
        std::string t = std::to_string(ts);
        // The sample itself is stored even when its battery reading is refused.
        EXPECT_EQ(cli("SELECT COUNT(*) FROM samples WHERE ts_ms=" + t + ";"), "1\n");
        std::string row = cli("SELECT percent, state, cycle_count, capacity_pct FROM battery_samples WHERE ts_ms=" + t + ";");
        EXPECT_EQ(row, c.stored[0] ? std::string(c.stored) + "\n" : "");
        ts += 1000;
    }
    write(ts, BatteryRow{20.0, 2, std::nullopt, std::nullopt});
    // IS NULL is asked for because NULL and an empty text print alike.
    EXPECT_EQ(cli("SELECT cycle_count IS NULL, capacity_pct IS NULL FROM battery_samples WHERE ts_ms=" +
                  std::to_string(ts) + ";"),
              "1|1\n");
}

TEST_F(QueriesTest, FailedWriteLeavesNothingOfTheSample) {
    Snapshot s = reading(7000);
    s.top_processes_by_cpu = {process(1, "a", 1.0f, 1)};
    vfs.fail_writes(SQLITE_FULL);
    auto r = record_sample(db, s, true, BatteryRow{50.0, 1, std::nullopt, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(format_history_error(r.error()), "history database error: database or disk is full");
    vfs.heal();
    // Adding the four counts lets a single 0 show that no table kept a row.
    EXPECT_EQ(cli("SELECT (SELECT COUNT(*) FROM samples) + (SELECT COUNT(*) FROM disk_samples) + (SELECT COUNT(*) "
                  "FROM process_samples) + (SELECT COUNT(*) FROM battery_samples);"),
              "0\n");
    // The connection is usable again afterwards.
    write(8000);
    // Exactly 1 also shows that the failed sample was not carried along by the later commit.
    EXPECT_EQ(cli("SELECT COUNT(*) FROM samples;"), "1\n");
}

TEST_F(QueriesTest, PruneByAgeAndByCount) {
    constexpr std::uint64_t kDay = 86'400'000;
    // Moments 1000 to 2499, one millisecond apart, so the expected minimum after each prune
    // follows directly from the number removed.
    for (std::uint64_t i = 0; i < 1500; ++i) write(1000 + i, BatteryRow{50.0, 1, std::nullopt, std::nullopt});
    // now below 30 days: nothing goes by age; the row limit keeps the newest 1,000.
    auto removed = prune_history(db, 29 * kDay, 1000, 30);
    ASSERT_TRUE(removed);
    // The arguments are now, the row limit and the days to keep. 29 days minus 30 falls below
    // zero; wrapped as unsigned it would become a huge cutoff and remove all 1,500 rows instead of
    // 500.
    EXPECT_EQ(*removed, 500u);
    // Disk and battery rows must go together with their samples, leaving 1,000 in each table.
    EXPECT_EQ(cli("SELECT MIN(ts_ms), COUNT(*) FROM samples; SELECT COUNT(*), MIN(ts_ms) FROM disk_samples; "
                  "SELECT COUNT(*) FROM battery_samples;"),
              "1500|1000\n1000|1500\n1000\n");
    // A row limit beyond the signed range keeps everything (it must not wrap into a negative offset).
    removed = prune_history(db, 29 * kDay, std::numeric_limits<std::uint64_t>::max(), 30);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0u);
    // By age: the cutoff itself stays.
    removed = prune_history(db, 2000 + kDay, 100'000, 1);
    ASSERT_TRUE(removed);
    // The cutoff is 2000 + one day - one day = 2000, so 1500 to 1999 go and 2000 stays.
    EXPECT_EQ(*removed, 500u);
    EXPECT_EQ(cli("SELECT MIN(ts_ms), COUNT(*) FROM samples;"), "2000|500\n");
    // A time beyond the signed range keeps its meaning.
    removed = prune_history(db, std::numeric_limits<std::uint64_t>::max(), 100'000, 1);
    ASSERT_TRUE(removed);
    // All that was left, 2000 to 2499, is older than this. Taken as signed, the time would be -1
    // and nothing would be removed.
    EXPECT_EQ(*removed, 500u);
}

TEST_F(QueriesTest, ClearIsAllOrNothing) {
    for (std::uint64_t i = 0; i < 50; ++i) {
        Snapshot s = reading(1000 + i);
        s.top_processes_by_cpu = {process(1, "a", 1.0f, 1), process(2, "b", 2.0f, 2)};
        write(0, BatteryRow{50.0, 1, std::nullopt, std::nullopt}, true, s);
    }
    const std::string full = "50|50|100|50\n";
    const std::string counts = "SELECT (SELECT COUNT(*) FROM samples), (SELECT COUNT(*) FROM disk_samples), "
                               "(SELECT COUNT(*) FROM process_samples), (SELECT COUNT(*) FROM battery_samples);";
    // The failure loop compares against these counts, so they must hold before it starts.
    ASSERT_EQ(cli(counts), full);
    // A failure at any write of the clear leaves every table full.
    for (int pass = 0; pass < 40; ++pass) {
        // pass is the number of writes let through before the failure, so each round breaks the
        // clear one write later.
        vfs.fail_writes(SQLITE_IOERR_WRITE, pass);
        auto r = clear_history(db);
        vfs.heal();
        // The first success means the clear finished before reaching the failing write, so later
        // rounds would have nothing to add.
        if (r) break;
        SCOPED_TRACE("failing after " + std::to_string(pass) + " writes");
        EXPECT_EQ(cli(counts), full);
    }
    ASSERT_TRUE(clear_history(db));
    EXPECT_EQ(cli(counts), "0|0|0|0\n");
    EXPECT_TRUE(clear_history(db));  // an empty database clears too
}

TEST_F(QueriesTest, EmptyDatabase) {
    // Two levels again: the query succeeds, and the optional inside it is empty because there is
    // no oldest or newest moment.
    auto span = query_time_span(db);
    ASSERT_TRUE(span);
    EXPECT_FALSE(*span);
    EXPECT_EQ(*count_samples(db), 0);
    EXPECT_FALSE(*has_battery_samples(db));
    EXPECT_TRUE(query_series(db, CPU_SERIES_SQL, 0)->empty());
    EXPECT_TRUE(list_mounts(db)->empty());
    auto health = latest_battery_health(db, 1'000'000);
    EXPECT_FALSE(health->cycle_count);
    EXPECT_FALSE(health->capacity_pct);
}

TEST_F(QueriesTest, SeriesSpanAndMounts) {
    write(1000, std::nullopt, false, reading(1000, 10.0f, 4000, 16000));
    write(2000, std::nullopt, false, reading(2000, 20.0f, 8000, 16000));
    // A total of 0 allows no percentage, so this moment is missing from the memory series below
    // but present in the CPU and swap series.
    write(3000, std::nullopt, false, reading(3000, 30.0f, 0, 0));  // a moment with no memory total
    auto span = query_time_span(db);
    EXPECT_EQ((*span)->oldest_ms, 1000);
    EXPECT_EQ((*span)->newest_ms, 3000);
    EXPECT_EQ(*count_samples(db), 3);
    EXPECT_EQ(*query_series(db, CPU_SERIES_SQL, 2000),
              (std::vector<SeriesPoint>{{2000, 20.0}, {3000, 30.0}}));
    // 4000 / 16000 gives 25.0 and 8000 / 16000 gives 50.0.
    EXPECT_EQ(*query_series(db, MEMORY_SERIES_SQL, 0), (std::vector<SeriesPoint>{{1000, 25.0}, {2000, 50.0}}));
    EXPECT_EQ(*query_series(db, SWAP_SERIES_SQL, 3000), (std::vector<SeriesPoint>{{3000, 7.0}}));

    // Values are time, mount, total, available, whereas DiskPoint lists available before total:
    // (2000,'/b',10,6) is read back as {2000, 6, 10}. The two mounts differ only in case and must
    // stay apart.
    sqlite3_cli(path, "INSERT INTO disk_samples VALUES(2000,'/B',10,5),(2000,'/b',10,6),(3000,'/b',10,4);");
    EXPECT_EQ(*list_mounts(db), (std::vector<std::string>{"/", "/B", "/b"}));
    EXPECT_EQ(*query_disk_series(db, "/b", 2000), (std::vector<DiskPoint>{{2000, 6, 10}, {3000, 4, 10}}));
    EXPECT_EQ(*query_disk_series(db, "/b", 3000), (std::vector<DiskPoint>{{3000, 4, 10}}));
    // Mounts match exactly; an unknown one, here with a trailing slash, gives an empty series and
    // no error.
    EXPECT_TRUE(query_disk_series(db, "/B/", 0)->empty());
}

TEST_F(QueriesTest, AppUsageBoundsAndOrder) {
    sqlite3_cli(path,
                "INSERT INTO samples VALUES(1000,0,1,1,0),(2000,0,1,1,0),(3000,0,1,1,0);"
                "INSERT INTO process_samples VALUES(1000,'b',10.0,100),(2000,'b',10.0,101),(1000,'a',10.0,7),"
                "(2000,'a',10.0,7),(1000,'c',1.0,5),(3000,'c',50.0,5);");
    // The end is excluded, so equal bounds select nothing even though 2000 has rows.
    EXPECT_TRUE(query_app_usage(db, 2000, 2000)->empty());
    auto rows = *query_app_usage(db, 1000, 3000);  // 3000 excluded, 1000 included
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "a");  // tie on the mean: by name
    EXPECT_EQ(rows[1].name, "b");
    EXPECT_EQ(rows[1].snapshots, 2);
    EXPECT_EQ(rows[1].mean_memory_bytes, 100u);  // 100.5 truncated
    EXPECT_EQ(rows[1].peak_memory_bytes, 101u);
    EXPECT_EQ(rows[2].name, "c");
    // The 50.0 at 3000 lies outside the window and must not reach the peak.
    EXPECT_DOUBLE_EQ(rows[2].peak_cpu_percent, 1.0);
    // Moments are counted, not rows: five process rows fall in this window, at two distinct times.
    EXPECT_EQ(*count_process_snapshots(db, 1000, 3000), 2);
    EXPECT_EQ(*count_process_snapshots(db, 1000, 3001), 3);
}

TEST_F(QueriesTest, BatteryQueries) {
    sqlite3_cli(path,
                "INSERT INTO samples VALUES(1000,0,1,1,0),(2000,0,1,1,0),(3000,0,1,1,0),(4000,0,1,1,0);"
                "INSERT INTO battery_samples VALUES(1000,90.0,1,-4,88.0),(2000,80.0,7,NULL,NULL),"
                "(3000,70.0,1,12,NULL),(4000,60.0,2,NULL,NULL);"
                "INSERT INTO process_samples VALUES(1000,'x',5.0,1),(3000,'x',7.0,1),(3000,'y',20.0,1),"
                "(4000,'y',50.0,1);");
    EXPECT_TRUE(*has_battery_samples(db));
    auto rows = *query_battery_samples(db, 1000, 3000);  // both bounds included
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cycle_count, 0u);  // a negative count reads as 0
    // State 7 was inserted directly to stand for a value the reader doesn't know.
    EXPECT_EQ(rows[1].state, 0);         // an unknown state reads as 0
    EXPECT_FALSE(rows[1].capacity_pct);
    // An upper bound beyond the signed range must still include everything; read as -1 it would
    // match no row.
    EXPECT_EQ(query_battery_samples(db, 0, std::numeric_limits<std::uint64_t>::max())->size(), 4u);

    // Each field is looked up on its own, so the two may come from different rows: the row at 3000
    // has a cycle count but a NULL capacity.
    auto health = *latest_battery_health(db, 3500);
    EXPECT_EQ(health.cycle_count, 12u);   // from 3000
    EXPECT_EQ(health.capacity_pct, 88.0);  // from 1000, older
    health = *latest_battery_health(db, std::numeric_limits<std::uint64_t>::max());
    // The newest row, 4000, has no cycle count, so the one at 3000 still answers.
    EXPECT_EQ(health.cycle_count, 12u);

    auto usage = *query_battery_app_usage(db, 1000, 4000);  // 4000 is charging, so left out
    // Only 1000 and 3000 have state 1. The unknown state at 2000 doesn't count as discharging.
    EXPECT_EQ(usage.moments, 2);
    ASSERT_EQ(usage.apps.size(), 2u);
    EXPECT_EQ(usage.apps[0].name, "y");
    EXPECT_DOUBLE_EQ(usage.apps[0].cpu_sum, 20.0);
    EXPECT_EQ(usage.apps[1].name, "x");
    EXPECT_EQ(usage.apps[1].snapshots, 2);
    // x adds up to 5.0 + 7.0 = 12.0 and follows y with 20.0; y's 50.0 at 4000 is not part of its
    // sum.
    EXPECT_DOUBLE_EQ(usage.apps[1].cpu_sum, 12.0);
    EXPECT_DOUBLE_EQ(usage.apps[1].cpu_max, 7.0);
}

TEST_F(QueriesTest, UnexpectedValueTypeIsAnError) {
    // SQLite's column affinity keeps text that isn't a number as text, so the row is accepted and
    // the mismatch shows only on reading.
    sqlite3_cli(path, "INSERT INTO samples VALUES(5, 'high', 1, 1, 0);");
    auto series = query_series(db, CPU_SERIES_SQL, -1);
    ASSERT_FALSE(series);
    EXPECT_EQ(format_history_error(series.error()),
              "history database error: Invalid column type Text at index: 1, name: cpu_percent");
}

TEST_F(QueriesTest, ReadStatementsArePreparedOnce) {
    write(1000);
    // Walks the connection's list of statements not yet finalized, so any statement a query
    // prepares and keeps raises the count.
    auto prepared = [&] {
        int n = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db.raw(), nullptr); s; s = sqlite3_next_stmt(db.raw(), s)) ++n;
        return n;
    };
    ASSERT_TRUE(query_series(db, CPU_SERIES_SQL, 0));
    ASSERT_TRUE(query_disk_series(db, "/", 0));
    // Taken after both queries have run once, so their own statements are already in the baseline
    // and repeats must add none.
    const int after_first = prepared();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(query_series(db, CPU_SERIES_SQL, 0));
        ASSERT_TRUE(query_disk_series(db, "/", 0));
    }
    EXPECT_EQ(prepared(), after_first);
}

}  // namespace
}  // namespace vorn
