// The three signals judged from files: crash report names, action journals and the startup baseline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/guardian/signals.h"
#include "temp_dir.h"

namespace vorn::guardian {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Judges three signals straight from their evaluators, with the time passed in as an argument so
// that windows and stamps come out exact. Crash reports are judged by file name alone, maintenance
// by the last state in each journal, and startup items by comparison with a stored baseline. Each
// evaluator returns a result with a status, a reason when data is lacking, and evidence; the
// startup evaluator also hands back a baseline to record. The tests change single thresholds to
// show where "triggered" turns into "ok".
constexpr std::uint64_t kNow = 1'706'745'600'000;  // 2024-02-01 00:00:00 UTC
constexpr std::uint64_t kDay = 86'400'000;

// An empty policy overrides nothing, so this yields the row's own defaults. The lookup is
// dereferenced unchecked: the id must be in the catalogue.
Thresholds defaults_of(const char* signal) { return effective_thresholds(*find_signal(signal), SignalPolicy{}); }

// Binary mode keeps "\n" and "\r\n" as written on every platform. The temporary stream closes at
// the end of the statement, so the file is complete before an evaluator reads it. An existing file
// is replaced.
void touch(const fs::path& p, const std::string& text = "") { std::ofstream(p, std::ios::binary) << text; }

TEST(GuardianCrashSignal, ReportNamesCarryTheAppAndAUtcStamp) {
    struct Case {
        const char* name;
        // Separators at the end of the name are trimmed: "Editor_-_" gives "Editor", while "--"
        // leaves nothing and so is no report.
        const char* app;  // nullptr: not a report
        // Midnight of 2024-01-31 UTC is 1'706'659'200 s; 12:34:56 adds 45'296 s, giving
        // 1'706'704'496 s, stored in milliseconds.
        std::uint64_t at_ms;
    } cases[] = {
        {"Editor-2024-01-31-123456.ips", "Editor", 1'706'704'496'000},
        {"Editor_-_2024-01-31-123456.crash", "Editor", 1'706'704'496'000},
        {"Editor-2024-02-31-000000.ips", "Editor", 1'709'337'600'000},  // runs on into 2 March
        {"Editor-2024-01-31-123460.ips", "Editor", 1'706'704'500'000},  // a leap second
        {"2024-01-31-123456.ips", nullptr, 0},
        {"Editor-2024-13-31-123456.ips", nullptr, 0},
        {"Editor-1999-01-31-123456.ips", nullptr, 0},
        {"Editor-2024-01-31-123456.IPS", nullptr, 0},
        {"Editor-2024-01-31-123456.txt", nullptr, 0},
        {"Editor-2024-01-31-12345.ips", nullptr, 0},
        {"--2024-01-31-123456.ips", nullptr, 0},
        {"Editor-2024-01-31-243456.ips", nullptr, 0},
        // The first stamp decides: an invalid one is not passed over for a later one.
        {"A-2024-00-31-123456-2024-01-31-123456.ips", nullptr, 0},
        {"Mail.app-2023-12-01-000000.host.ips", "Mail.app", 1'701'388'800'000},
    };
    for (const auto& c : cases) {
        auto parsed = parse_crash_report_name(c.name);
        if (!c.app) {
            EXPECT_FALSE(parsed.has_value()) << c.name;
            // Stops before the empty result is dereferenced; the 0 in these rows is never
            // compared.
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.name;
        EXPECT_EQ(parsed->first, c.app) << c.name;
        EXPECT_EQ(parsed->second, c.at_ms) << c.name;
    }
}

TEST(GuardianCrashSignal, TheAppWithMostReportsInTheWindow) {
    vorn::test::TempDir dir;
    for (const char* name : {"Beta-2024-01-30-100000.ips", "Beta-2024-01-30-110000.ips", "Beta-2024-01-31-100000.ips",
                             "Alpha-2024-01-29-100000.ips", "Alpha-2024-01-30-100000.ips",
                             "Alpha-2024-02-01-230000.ips",   // within a day after now: counts
                             "Alpha-2024-02-03-000000.ips",   // further ahead: does not
                             "Gamma-2024-01-01-000000.crash",  // before the window
                             "Gamma-2024-01-31-000000.crash", "notes.txt"})
        touch(dir.path() / name);
    // Seven days back from kNow is 2024-01-25, so one of the two Gamma reports is counted.
    SignalResult r = eval_crash_repeat(dir.path(), kNow, defaults_of("crash_repeat"));
    EXPECT_EQ(r.status, "triggered");
    EXPECT_EQ(r.targets, std::vector<std::string>{"Alpha"});  // three each: the first name wins
    // The time of Alpha's earliest counted report, 2024-01-29 10:00 UTC.
    EXPECT_EQ(r.since, 1'706'522'400'000u);
    EXPECT_EQ(r.severity, "low");
    EXPECT_EQ(r.confidence, "medium");
    EXPECT_EQ(r.evidence["reportsByApp"], (json{{"Alpha", 3}, {"Beta", 3}, {"Gamma", 1}}));
    EXPECT_EQ(r.evidence["windowDays"], 7.0);
    EXPECT_EQ(r.evidence["folder"], dir.path().string());

    Thresholds stricter = defaults_of("crash_repeat");
    stricter["minReports"] = 4;
    // Reports are counted per app: seven lie in the window, but no app has more than three, so a
    // minimum of 4 is not met.
    SignalResult calm = eval_crash_repeat(dir.path(), kNow, stricter);
    EXPECT_EQ(calm.status, "ok");
    EXPECT_EQ(calm.confidence, "low");
    EXPECT_TRUE(calm.targets.empty());

    EXPECT_EQ(eval_crash_repeat(std::nullopt, kNow, defaults_of("crash_repeat")).reason, "no crash report folder known");
    const fs::path missing = dir.path() / "Library" / "Logs" / "DiagnosticReports";
    // A folder that cannot be listed is named in the reason, which keeps it apart from having no
    // folder at all and from a quiet "ok".
    EXPECT_EQ(eval_crash_repeat(missing, kNow, defaults_of("crash_repeat")).reason,
              missing.string() + " cannot be listed; no crash source");
}

TEST(GuardianMaintenanceSignal, ActionsWhoseJournalEndsFailed) {
    EXPECT_TRUE(has_jsonl_extension("a.jsonl"));
    // The match is case-sensitive, looks at the last extension only, and does not take the bare
    // name ".jsonl" as an extension.
    for (const char* name : {"b.json", "c.JSONL", ".jsonl", "d", "e.jsonl.tmp"}) EXPECT_FALSE(has_jsonl_extension(name)) << name;

    vorn::test::TempDir dir;
    const fs::path actions = dir.path() / "actions";
    EXPECT_EQ(eval_maintenance_failed(actions, kNow, defaults_of("maintenance_failed")).reason,
              "no action journals (<dataDir>/actions) exist yet");
    fs::create_directories(actions);
    // One line is not JSON and the other has no state. Both are skipped, so the journal exists but
    // says nothing.
    touch(actions / "empty.jsonl", "not json\n{\"note\":1}\n");
    EXPECT_EQ(eval_maintenance_failed(actions, kNow, defaults_of("maintenance_failed")).reason,
              "action journals contain no readable state transitions");

    // "at" is in seconds and "atMs" in milliseconds, so kNow is divided by 1000 before one hour is
    // taken off.
    const std::uint64_t secs = kNow / 1000 - 3600;
    touch(actions / "a1.jsonl", "{\"state\":\"proposed\",\"at\":1}\n{\"state\":\"failed\",\"at\":" +
                                    std::to_string(secs) + "}\r\n");
    touch(actions / "a2.jsonl", "{\"to\":\"failed\",\"atMs\":" + std::to_string(kNow - 7200'000) + "}\n");
    // The last state decides: this action failed once but ended cancelled, so it is examined and
    // not counted as failed.
    touch(actions / "a3.jsonl", "{\"state\":\"proposed\"}\n{\"state\":\"failed\"}\n{\"state\":\"cancelled\"}\n");
    // A failure 30 days old lies outside the window; the action is still examined.
    touch(actions / "a4.jsonl", "{\"state\":\"failed\",\"at\":" + std::to_string(kNow / 1000 - 30 * 86400) + "}\n");
    touch(actions / "a5.jsonl", std::string(5'000'001, ' '));
    touch(actions / "a6.json", "{\"state\":\"failed\",\"at\":" + std::to_string(secs) + "}\n");
    // "state" present but not a text: the line does not count, and "to" is not consulted.
    touch(actions / "a7.jsonl", "{\"state\":\"failed\",\"at\":" + std::to_string(secs) + "}\n{\"state\":5,\"to\":\"completed\"}\n");
    SignalResult r = eval_maintenance_failed(actions, kNow, defaults_of("maintenance_failed"));
    EXPECT_EQ(r.status, "triggered");
    EXPECT_EQ(r.evidence["actionsExamined"], 5);  // every .jsonl but the one without a state and the oversized one
    // a7 stays failed because its second line, whose state is a number, does not replace the
    // first.
    EXPECT_EQ(r.evidence["failedActions"], (json{"a1", "a2", "a7"}));
    EXPECT_EQ(r.evidence["failedCount"], 3);
    EXPECT_EQ(r.severity, "medium");
    EXPECT_EQ(r.confidence, "high");
    // The earliest counted failure: a2 failed two hours ago, a1 and a7 one hour ago.
    EXPECT_EQ(r.since, kNow - 7200'000);

    Thresholds t = defaults_of("maintenance_failed");
    t["minFailures"] = 4;
    EXPECT_EQ(eval_maintenance_failed(actions, kNow, t).status, "ok");
}

// Leaving out ids means that the caller sent none, which differs from sending an empty list.
BaselineArgs items(std::uint64_t count, std::vector<std::string> labels,
                   std::optional<std::vector<std::string>> ids = std::nullopt) {
    return BaselineArgs{count, std::move(labels), std::move(ids)};
}

TEST(GuardianStartupSignal, ComparesTheEnabledCountWithTheBaseline) {
    const Thresholds t = defaults_of("startup_regression");
    using Read = std::expected<std::optional<json>, std::string>;
    // A read has three outcomes: an error, no baseline yet, or the stored document. Here the
    // current items are what is lacking.
    EXPECT_EQ(eval_startup_regression(Read(std::nullopt), std::nullopt, kNow, t).reason,
              "enabled startup items could not be read");
    // An unreadable baseline is not treated as absent, since recording a new one would overwrite
    // what is there.
    EXPECT_EQ(eval_startup_regression(Read(std::unexpected("x is corrupt: y")), items(1, {}), kNow, t).reason,
              "baseline unreadable, left untouched: x is corrupt: y");
    SignalResult first = eval_startup_regression(Read(std::nullopt), items(2, {"a", "b"}, {{"ia", "ib"}}), kNow, t);
    EXPECT_EQ(first.reason, "no baseline yet: the current enabled startup items were recorded as the baseline");
    // The evaluator is given no path, so it returns the document and leaves the writing to its
    // caller.
    EXPECT_EQ(first.baseline_to_record, (json{{"enabledAgentCount", 2}, {"ids", {"ia", "ib"}}, {"labels", {"a", "b"}},
                                              {"recordedAtMs", kNow}, {"version", 1}}));
    EXPECT_EQ(eval_startup_regression(Read(json{{"labels", json::array()}}), items(1, {}), kNow, t).reason,
              "baseline has no enabledAgentCount, left untouched");

    const json ten = {{"enabledAgentCount", 10}, {"labels", {"a"}}, {"recordedAtMs", 5}, {"version", 1}};
    SignalResult up = eval_startup_regression(Read(ten), items(12, {"a", "b", "c"}), kNow, t);
    EXPECT_EQ(up.status, "triggered");
    EXPECT_EQ(up.severity, "low");
    EXPECT_EQ(up.since, 5u);
    // The increase is the difference of the counts, 12 - 10, while "added" comes from comparing
    // the labels.
    EXPECT_EQ(up.evidence["increase"], 2);
    EXPECT_EQ(up.evidence["added"], (json{"b", "c"}));
    EXPECT_EQ(up.evidence["addedKnown"], true);
    // An increase leaves the baseline alone; raising it would make the finding vanish on the next
    // run.
    EXPECT_FALSE(up.baseline_to_record.has_value());

    SignalResult down = eval_startup_regression(Read(json{{"enabledAgentCount", 14}}), items(12, {"a"}), kNow, t);
    EXPECT_EQ(down.status, "ok");
    EXPECT_EQ(down.evidence["increase"], -2);
    EXPECT_EQ(down.evidence["added"], json::array());
    // Without stored labels there is nothing to compare, so the empty "added" list is marked as
    // not known.
    EXPECT_EQ(down.evidence["addedKnown"], false);
    EXPECT_EQ(down.evidence["baselineRecordedAtMs"], 0);
    ASSERT_TRUE(down.baseline_to_record.has_value());
    // A drop from 14 to 12 lowers the baseline, so a later rise is measured from 12.
    EXPECT_EQ((*down.baseline_to_record)["enabledAgentCount"], 12);
}

// Startup items are acted on by id; a label is only shown. Without ids on both sides there is nothing a
// disable action could name, so nothing becomes a target.
TEST(GuardianStartupSignal, TargetsAreItemIdsNeverLabels) {
    const Thresholds t = defaults_of("startup_regression");
    using Read = std::expected<std::optional<json>, std::string>;
    const json with_ids = {{"enabledAgentCount", 1}, {"ids", {"com.a"}}, {"labels", {"Alpha"}}};
    SignalResult by_id =
        eval_startup_regression(Read(with_ids), items(3, {"Alpha", "Alpha"}, {{"com.a", "com.b", "com.c"}}), kNow, t);
    EXPECT_EQ(by_id.targets, (std::vector<std::string>{"com.b", "com.c"}));
    // Labels pair with ids only when the lists line up; here they do not, so the id is shown.
    EXPECT_EQ(by_id.target_labels, (std::vector<std::string>{"com.b", "com.c"}));
    EXPECT_EQ(by_id.evidence["addedIds"], (json{"com.b", "com.c"}));

    SignalResult paired =
        eval_startup_regression(Read(with_ids), items(2, {"Alpha", "Beta"}, {{"com.a", "com.b"}}), kNow, t);
    EXPECT_EQ(paired.targets, std::vector<std::string>{"com.b"});
    // Two ids and two labels line up by position, so com.b is shown as "Beta".
    EXPECT_EQ(paired.target_labels, std::vector<std::string>{"Beta"});
    EXPECT_EQ(paired.evidence["added"], json{"Beta"});

    SignalResult labels_only = eval_startup_regression(Read(with_ids), items(2, {"Alpha", "Beta"}), kNow, t);
    EXPECT_EQ(labels_only.status, "triggered");
    EXPECT_EQ(labels_only.evidence["added"], json{"Beta"});
    // The count alone is enough to trigger; without current ids the finding has nothing to act on.
    EXPECT_TRUE(labels_only.targets.empty());
}

}  // namespace
}  // namespace vorn::guardian
