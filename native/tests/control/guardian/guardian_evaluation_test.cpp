// Whole evaluations through guardian.evaluate: the short cuts, the signals of enabled policies, findings and
// proposals, what is logged and kept as the last run, and a history database that is only ever read.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "control/guardian/signal_result.h"
#include "guardian_fixture.h"
#include "history_fixture.h"

namespace vorn::guardian::test {
namespace {

namespace fs = std::filesystem;
using vorn::test::HistoryFixture;

// Runs complete evaluations through the guardian's operations and compares the answer with what is
// left in the log, the state file and the baseline. Each test sets policies first, because without
// an enabled one the evaluation stops early. Enabled signals are then judged from the history
// database, report folder or startup items named in the arguments; triggered ones become findings,
// and the policy class decides whether proposals follow and whether they need approval. This
// constant is the time the fixture's evaluations report unless nowMs is passed, which makes exact
// comparison of whole answers possible.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

json evaluate(const GuardianFolder& g, json args = json::object()) { return g.ok("evaluate", std::move(args)); }

TEST(GuardianEvaluation, PausedOrNothingEnabledEvaluatesNothing) {
    GuardianFolder g;
    // The path names a database that does not exist, yet the expected answer has no "history" key:
    // the short cut is taken before the path matters.
    json disabled = evaluate(g, {{"historyPath", (g.data() / "none.sqlite").string()}});
    EXPECT_EQ(disabled, (json{{"evaluatedAt", kNow}, {"findings", json::array()}, {"insufficient", json::array()},
                              {"note", "No signal policy is enabled; nothing was evaluated."}, {"ok", true},
                              {"proposedActions", json::array()}, {"signals", json::array()}, {"state", "disabled"}}));
    g.ok("pause");
    json paused = evaluate(g);
    // No policy is enabled here either, so being paused takes precedence over "disabled".
    EXPECT_EQ(paused["state"], "paused");
    EXPECT_EQ(paused["note"], "Guardian is paused; nothing was evaluated.");
    EXPECT_FALSE(paused.contains("history"));
    // A paused evaluation still leaves a log entry, but a short one without signal lists.
    EXPECT_EQ(g.ok("log", {{"limit", 1}})["entries"][0], (json{{"atMs", kNow}, {"kind", "evaluation"}, {"state", "paused"}}));
    // Neither short cut counts as a run, so a reader of the status does not mistake it for a
    // result.
    EXPECT_EQ(g.ok("status")["lastRun"], nullptr);
}

TEST(GuardianEvaluation, EvaluatesEveryEnabledSignalWithoutAHistoryPath) {
    GuardianFolder g;
    vorn::test::TempDir reports;
    // The stamp is 10:00 UTC on the day of kNow, which is 2023-11-14 22:13:20 UTC. The report is
    // about twelve hours old and falls inside the default window of 7 days.
    put(reports.path() / "App-2023-11-14-100000.ips", "");
    // Hand-edited: an unknown id, a class outside the three letters, and an override outside its range.
    put(g.file("state.json"), R"({"policies":{
        "nope":{"class":"B","enabled":true},
        "storage_growth":{"class":"D","enabled":true},
        "battery_drain_anomaly":{"enabled":true},
        "maintenance_failed":{"enabled":true},
        "crash_repeat":{"enabled":true,"thresholds":{"minReports":120}}}})");
    // A historyPath that is not text is treated as not given, unlike a relative path, which is
    // rejected as a bad request.
    json answer = evaluate(g, {{"historyPath", 5}, {"diagnosticsDir", reports.path().string()}});
    EXPECT_EQ(answer["state"], "evaluated");
    EXPECT_EQ(answer["history"], (json{{"note", "no historyPath given"}, {"used", false}}));
    std::vector<std::string> order;
    for (const auto& s : answer["signals"]) order.push_back(s["signal"]);
    // The order is the catalogue's. A JSON object iterates its keys alphabetically, which would
    // put battery_drain_anomaly first, so the policies cannot simply be walked as stored.
    EXPECT_EQ(order, (std::vector<std::string>{"storage_growth", "battery_drain_anomaly", "maintenance_failed", "crash_repeat"}));
    EXPECT_EQ(answer["signals"][0]["reason"], "no history database available");
    EXPECT_EQ(answer["signals"][1], (json{{"confidence", "none"}, {"evidence", json::object()},
                                          {"reason", "Vorn's history does not record battery or thermal samples, so "
                                                     "there is nothing to evaluate"},
                                          {"severity", "none"}, {"signal", "battery_drain_anomaly"}, {"since", nullptr},
                                          {"status", "insufficient_data"}}));
    // minReports 120 is out of range, so the default of 3 applies and one report is not enough.
    EXPECT_EQ(answer["signals"][3]["status"], "ok");
    EXPECT_EQ(answer["signals"][3]["evidence"]["reportsByApp"], (json{{"App", 1}}));
    EXPECT_FALSE(answer["signals"][3].contains("reason"));
    // Three of the four enabled signals lack data; crash_repeat is the one that could be judged.
    EXPECT_EQ(answer["insufficient"].size(), 3u);
    EXPECT_EQ(answer["insufficient"][2], (json{{"reason", "no action journals (<dataDir>/actions) exist yet"},
                                              {"signal", "maintenance_failed"}}));
    json entry = g.ok("log", {{"limit", 1}})["entries"][0];
    EXPECT_EQ(entry, (json{{"atMs", kNow}, {"insufficient", {"storage_growth", "battery_drain_anomaly", "maintenance_failed"}},
                           {"kind", "evaluation"}, {"ok", {"crash_repeat"}}, {"proposedActions", json::array()},
                           {"state", "evaluated"}, {"triggered", json::array()}}));
    json state = g.file_json("state.json");
    EXPECT_EQ(state["lastRun"], (json{{"atMs", kNow}, {"insufficient", 3}, {"proposedActions", 0}, {"triggered", json::array()}}));
    // The evaluation rewrites the state file, and the hand-edited entries are normalised on the
    // way: the unknown id disappears.
    EXPECT_FALSE(state["policies"].contains("nope"));
    // The unknown letter D is stored as A, so a damaged class ends up as observe-only instead of
    // keeping any right to propose.
    EXPECT_EQ(state["policies"]["storage_growth"]["class"], "A");
    // The same inputs at the same time give the same answer.
    EXPECT_EQ(evaluate(g, {{"diagnosticsDir", reports.path().string()}}), answer);
}

// Memory samples 89, 91, 92, 50, 95 with processes of the last day: a finding, and one quit proposal for each of
// the three processes with the most memory.
TEST(GuardianEvaluation, RecurringMemoryPressureProposesQuittingTheLargestProcesses) {
    HistoryFixture h;
    const double percents[] = {89, 91, 92, 50, 95};
    // Samples lie one hour apart, from kNow minus 4 hours up to kNow itself. That gives exactly
    // the 5 samples and more than the 1 hour of coverage that the policy below asks for.
    for (int i = 0; i < 5; ++i)
        h.add(kNow - (4 - i) * kHour, 5.0, percents[i], {},
              {{"small", 1.0, 100}, {"bb", 1.0, 900}, {"aa", 1.0, 900}, {"mid", 1.0, 500}});
    GuardianFolder g;
    g.ok("set_policy", {{"signal", "memory_pressure_recurring"}, {"enabled", true}, {"class", "C"},
                        {"thresholds", {{"minSamples", 5}, {"minCoverageHours", 1}}}});
    json answer = evaluate(g, {{"historyPath", h.path()}});
    EXPECT_EQ(answer["history"], (json{{"note", nullptr}, {"used", true}}));
    ASSERT_EQ(answer["findings"].size(), 1u);
    const std::string signal = "memory_pressure_recurring";
    EXPECT_EQ(answer["findings"][0]["policyClass"], "C");
    // A finding carries the key of its first target, so it matches the recommendationId of the
    // first proposal.
    EXPECT_EQ(answer["findings"][0]["recommendationId"], guardian_dedupe_key(signal, "aa"));
    EXPECT_EQ(answer["findings"][0]["severity"], "high");
    ASSERT_EQ(answer["proposedActions"].size(), 3u);
    // "aa" and "bb" tie at 900 although "bb" was added first, so the name breaks the tie. "small"
    // comes fourth and is cut off.
    const char* names[] = {"aa", "bb", "mid"};
    for (int i = 0; i < 3; ++i) {
        // Class C means approval is required and automatic running is ruled out. The arguments
        // hold just a process name, which does not identify one process, hence
        // requiresTargetResolution.
        EXPECT_EQ(answer["proposedActions"][i],
                  (json{{"args", {{"name", names[i]}}}, {"autoEligible", false}, {"class", "C"},
                        {"executeOnlyVia", "actions.propose / actions.execute"}, {"grant", "guardian:" + signal},
                        {"kind", "optimize.quit"},
                        {"reason", std::string(names[i]) + " was flagged by " + signal +
                                       "; a graceful quit still needs you to confirm the exact process"},
                        {"recommendationId", guardian_dedupe_key(signal, names[i])}, {"requiresApproval", true},
                        {"requiresTargetResolution", true}, {"signal", signal}}));
    }
    // The log keeps a shortened proposal: class, kind and signal, without the process name or the
    // reason.
    EXPECT_EQ(g.ok("log", {{"limit", 1}})["entries"][0]["proposedActions"][0],
              (json{{"class", "C"}, {"kind", "optimize.quit"}, {"signal", signal}}));
    EXPECT_EQ(g.ok("status")["lastRun"]["triggered"], json{signal});

    // Observe-only: the same finding, and no proposal.
    g.ok("set_policy", {{"signal", signal}, {"enabled", true}, {"class", "A"}});
    json observed = evaluate(g, {{"historyPath", h.path()}});
    EXPECT_EQ(observed["findings"].size(), 1u);
    EXPECT_EQ(observed["proposedActions"], json::array());
}

TEST(GuardianEvaluation, StartupItemsBaselineAndProposalsById) {
    GuardianFolder g;
    g.ok("set_policy", {{"signal", "startup_regression"}, {"enabled", true}, {"class", "B"}});
    // With no baseline to compare against, the first run can only record one, so the signal
    // reports insufficient data instead of "ok".
    json first = evaluate(g, {{"enabledAgentCount", 1}, {"enabledAgentLabels", {"Alpha"}}, {"enabledAgentIds", {"com.a"}}});
    EXPECT_EQ(first["signals"][0]["status"], "insufficient_data");
    EXPECT_EQ(g.file_json("baseline.json"),
              (json{{"enabledAgentCount", 1}, {"ids", {"com.a"}}, {"labels", {"Alpha"}}, {"recordedAtMs", kNow}, {"version", 1}}));
    json entries = g.ok("log", {{"limit", 2}})["entries"];
    // Entries come newest first: index 0 is the evaluation, and index 1 the baseline entry logged
    // before it in the same run.
    EXPECT_EQ(entries[1], (json{{"atMs", kNow}, {"enabledAgentCount", 1}, {"kind", "baseline"}, {"signal", "startup_regression"}}));

    // The time is moved on by 1 ms so that a rewritten baseline would show a different
    // recordedAtMs in the check below.
    json more = evaluate(g, {{"enabledAgentCount", 2}, {"enabledAgentLabels", {"Alpha", "Beta Helper"}},
                             {"enabledAgentIds", {"com.a", "com.beta.helper"}}, {"nowMs", kNow + 1}});
    ASSERT_EQ(more["proposedActions"].size(), 1u);
    const json& p = more["proposedActions"][0];
    EXPECT_EQ(p["args"], (json{{"id", "com.beta.helper"}}));
    // The label appears in the text for people, while the arguments above carry the id that an
    // action works on.
    EXPECT_EQ(p["reason"], "Beta Helper was added to startup since the baseline");
    EXPECT_EQ(p["class"], "B");
    EXPECT_EQ(p["autoEligible"], true);
    EXPECT_EQ(p["requiresApproval"], false);
    // An id already names one item, so nothing is left to resolve, unlike quitting a process by
    // name.
    EXPECT_FALSE(p.contains("requiresTargetResolution"));
    EXPECT_EQ(g.file_json("baseline.json")["recordedAtMs"], kNow);  // an increase never raises the baseline

    // A caller that sends labels only gets the finding, and no proposal that would name a label as an id.
    json labels_only = evaluate(g, {{"enabledAgentCount", 2}, {"enabledAgentLabels", {"Alpha", "Beta Helper"}}});
    EXPECT_EQ(labels_only["findings"].size(), 1u);
    EXPECT_EQ(labels_only["proposedActions"], json::array());
}

TEST(GuardianEvaluation, StorageProposalFollowsThePolicyClass) {
    HistoryFixture h;
    // 21 samples, 12 hours apart, cover 10 days. The last value falls from 200 billion at i = 20
    // to 100 billion at i = 0, a steady 10 billion a day, and the span fits in the default window
    // of 14 days.
    for (int i = 20; i >= 0; --i)
        h.add(kNow - i * 12 * kHour, 5.0, 10.0, {{"/v", 500'000'000'000, 100'000'000'000 + i * 5'000'000'000LL}});
    for (const char* klass : {"B", "C"}) {
        // A new folder for each class keeps the first policy, log and last run out of the second
        // pass.
        GuardianFolder g;
        g.ok("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", klass}});
        json answer = evaluate(g, {{"historyPath", h.path()}});
        ASSERT_EQ(answer["proposedActions"].size(), 1u) << klass;
        const json& p = answer["proposedActions"][0];
        EXPECT_EQ(p["class"], klass);
        // Class B is the one that may run without asking; autoEligible and requiresApproval have
        // to stay opposites.
        EXPECT_EQ(p["autoEligible"], std::string(klass) == "B");
        EXPECT_EQ(p["requiresApproval"], std::string(klass) != "B");
        EXPECT_EQ(p["args"], (json{{"risk", "safe"}}));
        // The proposal and the finding have different keys here: the proposal is keyed by
        // "safe-cleanup", while a finding without a named target uses "-".
        EXPECT_EQ(p["recommendationId"], guardian_dedupe_key("storage_growth", "safe-cleanup"));
        EXPECT_EQ(answer["findings"][0]["recommendationId"], guardian_dedupe_key("storage_growth", "-"));
    }
    const std::string key = guardian_dedupe_key("storage_growth", "-");
    EXPECT_EQ(key.size(), 16u);
    // npos means that no character outside the lower-case hexadecimal digits was found.
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

std::string file_bytes(const fs::path& p) { return slurp(p); }

// The history path may name any file: it is opened read only, never upgraded, and nothing is written beside it.
TEST(GuardianEvaluation, TheHistoryDatabaseIsOnlyRead) {
    vorn::test::TempDir dir;
    struct Case {
        const char* name;
        // SQLite reports user_version 0 until it is set, which is why other.sqlite is described as
        // schema 0.
        const char* sql;
        std::string note;
    } cases[] = {
        {"older.sqlite",
         "CREATE TABLE samples(ts_ms INTEGER PRIMARY KEY, cpu_percent REAL, mem_total_bytes INTEGER, "
         "mem_used_bytes INTEGER, swap_used_bytes INTEGER); PRAGMA user_version=2;",
         "history database has schema 2; only schema 3 is read without upgrading it"},
        {"other.sqlite", "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('keep');",
         "history database has schema 0; only schema 3 is read without upgrading it"},
        {"newer.sqlite", "PRAGMA user_version=9;", "history database has schema 9, newer than this Vorn (3)"},
    };
    GuardianFolder g;
    g.ok("set_policy", {{"signal", "memory_pressure_recurring"}, {"enabled", true}});
    for (const auto& c : cases) {
        const fs::path path = dir.path() / c.name;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
        // The connection is closed before the bytes are read, so the snapshot is of a finished
        // file that this test no longer holds open.
        sqlite3_close(db);
        const std::string before = file_bytes(path);
        json answer = evaluate(g, {{"historyPath", path.string()}});
        EXPECT_EQ(answer["history"], (json{{"note", c.note}, {"used", false}})) << c.name;
        EXPECT_EQ(answer["signals"][0]["reason"], "no history database available");
        // Comparing all bytes catches an upgrade of the tables as well as a changed version number
        // in the header.
        EXPECT_EQ(file_bytes(path), before) << c.name;
    }
    put(dir.path() / "text.sqlite", "not a database at all, just some text that is long enough to be a header.....");
    json text = evaluate(g, {{"historyPath", (dir.path() / "text.sqlite").string()}});
    // Content that is not a database leads to an unused history, and the evaluation itself still
    // succeeds.
    EXPECT_EQ(text["history"]["used"], false);
    EXPECT_EQ(slurp(dir.path() / "text.sqlite"), "not a database at all, just some text that is long enough to be a header.....");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted. The exact list would
    // expose any journal, -wal or -shm file that SQLite had put beside a database.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"newer.sqlite", "older.sqlite", "other.sqlite", "text.sqlite"}));

    const fs::path missing = dir.path() / "missing.sqlite";
    EXPECT_EQ(evaluate(g, {{"historyPath", missing.string()}})["history"]["note"],
              "history database not found at " + missing.string());
    // SQLite's ordinary open call creates a file that is not there, so a mistyped path must not
    // leave an empty database behind.
    EXPECT_FALSE(fs::exists(missing));
    // A relative path would depend on the process's working directory; it is refused with an error
    // instead of being noted as an unused history.
    EXPECT_EQ(g.call("evaluate", {{"historyPath", "history.sqlite"}})["error"],
              (json{{"code", "bad_request"}, {"message", "\"historyPath\" must be an absolute path"}}));
}

}  // namespace
}  // namespace vorn::guardian::test
