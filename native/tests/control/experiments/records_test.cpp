// The experiment records and the read operations: the baseline and verdict record forms, the identifier
// rule, loading and saving by a checked identifier, the public view, and "experiments.list" / "get".
#include <gtest/gtest.h>

#include <fstream>

#include "control/experiments/records.h"
#include "experiments_fixture.h"

namespace vorn::experiments::test {
namespace {

// Checks the record helpers on plain JSON first, then on real files in the harness's data folder,
// and last through the list and get operations. An experiment is one JSON file named by its id in
// the experiments folder. Text written there directly goes past the checks of save_experiment,
// which is how the tests get corrupt, stray and altered files for the read operations to cope
// with.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// created is JSON and not an integer so that a test can store a createdAt of another type. Members
// in extra replace defaults of the same name.
json record(const std::string& id, json created, json extra = json::object()) {
    json r = {{"id", id}, {"kind", "cleanup.move"}, {"state", "planned"}, {"createdAt", created}, {"actionId", "act-1"}};
    r.update(extra);
    return r;
}

TEST(ExperimentRecords, MeasurementRecordCopiesSixMembersAndNullsWhatIsMissing) {
    // The missing members become null instead of being left out, so a reader finds the same six
    // each time. Values are copied without a type check, as metrics of 7 shows, and ok and extra
    // are dropped.
    const json m = {{"at", 5}, {"samples", 3}, {"metrics", 7}, {"ok", true}, {"extra", 1}};
    EXPECT_EQ(measurement_record(m), (json{{"at", 5}, {"samples", 3}, {"intervalMs", nullptr}, {"metrics", 7},
                                           {"topProcesses", nullptr}, {"pressure", nullptr}}));
    // A measurement has its pressure inside memory; the record lifts it to the top level.
    EXPECT_EQ(measurement_record({{"memory", {{"pressure", "warn"}}}})["pressure"], "warn");
}

TEST(ExperimentRecords, SamplesTotalCountsOnlyUnsignedIntegers) {
    // Parsed from text because the parser stores 5 as an unsigned number, whereas a C++ int would
    // become a signed one. The text "5", the float 4.0 and the missing member add nothing, so the
    // total is 5.
    EXPECT_EQ(samples_total(json::parse(R"([{"samples":5},{"samples":"5"},{"samples":4.0},{}])")), 5u);
    EXPECT_EQ(samples_total(json::array()), 0u);
}

TEST(ExperimentRecords, FindProcessRowTakesTheLatestMeasurementAndTheExactName) {
    // The last measurement has no rows, so the search falls back to the one before it and finds v
    // 3 there, not the older v 1. App and app are different names, so an equal pid alone is no
    // match; the system can give a pid to another process later.
    const json ms = json::parse(R"([{"topProcesses":[{"pid":42,"name":"app","v":1}]},
                                    {"topProcesses":[{"pid":42,"name":"App","v":2},{"pid":42,"name":"app","v":3}]},
                                    {"topProcesses":[]}])");
    EXPECT_EQ((*find_process_row(ms, 42, "app"))["v"], 3);
    EXPECT_FALSE(find_process_row(ms, 42, "ap"));
    EXPECT_FALSE(find_process_row(ms, 43, "app"));
}

TEST(ExperimentRecords, VerdictRecordReplacesItsFourMembersAndKeepsTheBase) {
    const json base = {{"verdict", "old"}, {"actionId", "act-1"}};
    // The work is done on a copy: actionId is carried over from the base, the old verdict is
    // replaced, and the base itself keeps "old".
    const json v = verdict_record(base, "improved", "why", {{"n", 1}}, {{"comparable", true}});
    EXPECT_EQ(v, (json{{"verdict", "improved"}, {"reason", "why"}, {"numbers", {{"n", 1}}},
                       {"comparable", {{"comparable", true}}}, {"actionId", "act-1"}}));
    EXPECT_EQ(base["verdict"], "old");
}

TEST(ExperimentRecords, IdentifiersAreOnePlainFileName) {
    for (const char* good : {"exp-0123456789abcdef01234567", "exp-a", "exp-A-9"}) EXPECT_TRUE(is_experiment_id(good)) << good;
    // The prefix is case-sensitive, though the part after it may hold capitals. Dots, slashes,
    // backslashes and underscores are refused, which keeps an id from naming another folder or
    // extension. The last entry has allowed characters throughout but is 41 long.
    for (const char* bad : {"", "exp", "exp-../x", "exp-a.b", "exp-a_b", "exp-a/b", "exp-a\\b", "EXP-a", "xexp-a",
                            "exp-0123456789012345678901234567890123456"})
        EXPECT_FALSE(is_experiment_id(bad)) << bad;
}

TEST(ExperimentRecords, ASavedRecordGoesUnderTheIdItWasLoadedByNeverOneItsContentNames) {
    ExperimentsHarness h;
    const std::filesystem::path data = h.data();
    const std::string id = "exp-aaaa";
    json tampered = record(id, 1);
    ASSERT_TRUE(save_experiment(data, id, tampered));
    // The altered text is written straight to the file, so the file name and the id inside it
    // disagree. Loading then fails with "io" instead of returning a record whose id could be used
    // as a path.
    tampered["id"] = "../../escaped";
    write_file(experiment_path(data, id), tampered.dump());

    auto loaded = load_experiment(data, id);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, "io");
    // Joined to the experiments folder, this id would point two levels up, outside the data
    // folder.
    EXPECT_FALSE(save_experiment(data, "../../escaped", tampered));
    json r = record(id, 1);
    // The record is written under the id passed as an argument, which also replaces the altered
    // file with one that loads again.
    ASSERT_TRUE(set_experiment_state(data, id, r, "running", 7, "n"));
    EXPECT_FALSE(std::filesystem::exists(h.dir.path() / "escaped.json"));
    // An empty id would have produced a file with this name.
    EXPECT_FALSE(std::filesystem::exists(data / "experiments" / ".json"));
    EXPECT_EQ((*load_experiment(data, id))["state"], "running");
}

TEST(ExperimentRecords, SetStateAppendsHistoryOnlyToAnArray) {
    ExperimentsHarness h;
    json with = record("exp-b", 1, {{"history", json::array()}});
    // The record passed in is updated as well as saved, so the checks can look at the same object.
    ASSERT_TRUE(set_experiment_state(h.data(), "exp-b", with, "running", 9, "approved; measuring"));
    EXPECT_EQ(with["history"], json::parse(R"([{"state":"running","at":9,"note":"approved; measuring"}])"));
    EXPECT_EQ(with["updatedAt"], 9);
    json without = record("exp-c", 1);
    ASSERT_TRUE(set_experiment_state(h.data(), "exp-c", without, "running", 9, "n"));
    // A record without a history does not get one; reading the missing key gives null. A history
    // of another type is left alone too, and the state change succeeds in both cases.
    EXPECT_EQ(without["history"], nullptr);
    json other = record("exp-d", 1, {{"history", "text"}});
    ASSERT_TRUE(set_experiment_state(h.data(), "exp-d", other, "running", 9, "n"));
    EXPECT_EQ(other["history"], "text");
}

TEST(ExperimentsList, EmptyWithoutAFolder) {
    ExperimentsHarness h;
    EXPECT_EQ(h.call("list"), (json{{"experiments", json::array()}, {"total", 0}, {"ok", true}}));
}

TEST(ExperimentsList, NewestFirstThenByIdSkippingStrayAndCorruptFiles) {
    ExperimentsHarness h;
    const auto folder = std::filesystem::path(h.data()) / "experiments";
    // exp-a and exp-b share a time, so the id decides and exp-a comes first. exp-n has text as its
    // createdAt, which has no place among the numbers and goes last.
    for (const json& r : {record("exp-b", 100), record("exp-a", 100), record("exp-c", 200), record("exp-n", "x")})
        write_file(folder / (r["id"].get<std::string>() + ".json"), r.dump());
    // This record lacks kind, state and actionId, which come back as null in its row. The verdict
    // is taken from inside result.
    write_file(folder / "exp-r.json", R"({"id":"exp-r","result":{"verdict":"improved"},"createdAt":50})");
    write_file(folder / "exp-bad.json", "{not json");
    // Each of these files holds a record created at 999, later than the others, so one that was
    // read by mistake would appear as exp-z at the top.
    for (const char* stray : {"notes.json", "exp-a.json.tmp", "exp-a_b.json", "exp-0123456789012345678901234567890123456.json"})
        write_file(folder / stray, record("exp-z", 999).dump());

    json all = h.call("list");
    std::vector<std::string> order;
    for (const auto& row : all["experiments"]) order.push_back(row["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"exp-c", "exp-a", "exp-b", "exp-r", "exp-n"}));
    EXPECT_EQ(all["total"], 5);
    EXPECT_EQ(all["experiments"][3], (json{{"id", "exp-r"}, {"kind", nullptr}, {"state", nullptr}, {"createdAt", 50},
                                           {"verdict", "improved"}, {"actionId", nullptr}}));

    struct Case {
        json limit;
        std::size_t rows;
    };
    // A limit of 0 is raised to 1. A negative, fractional or text limit is ignored, so "1" gives
    // five rows and not one. The total counts the records before the limit is applied.
    for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{10000, 5}, Case{-1, 5}, Case{1.5, 5}, Case{"1", 5}}) {
        json listed = h.call("list", {{"limit", c.limit}});
        EXPECT_EQ(listed["experiments"].size(), c.rows) << c.limit;
        EXPECT_EQ(listed["total"], 5);
    }
}

TEST(ExperimentsGet, AnswersThePublicViewAndRefusesBadIds) {
    ExperimentsHarness h;
    // The member with a leading underscore stays in the file and is left out of the answer.
    ASSERT_TRUE(save_experiment(h.data(), "exp-g", record("exp-g", 1, {{"_private", "kept"}})));
    json got = h.call("get", {{"id", "exp-g"}});
    EXPECT_EQ(got["experiment"]["id"], "exp-g");
    EXPECT_FALSE(got["experiment"].contains("_private"));
    EXPECT_EQ((*load_experiment(h.data(), "exp-g"))["_private"], "kept");

    // json() is null, so an id of the wrong type gets the same refusal as a badly formed one.
    for (const json& bad : {json("exp-../x"), json("exp-a.b"), json(5), json()}) {
        json refused = h.call("get", {{"id", bad}});
        EXPECT_EQ(refused["error"], (json{{"code", "bad_request"}, {"message", R"(missing or invalid experiment "id")"}}));
    }
    EXPECT_EQ(h.call("get", {{"id", "exp-none"}})["error"]["message"], "unknown experiment");
    // A valid id whose file cannot be parsed is an error for get, while list passes over such a
    // file.
    write_file(std::filesystem::path(h.data()) / "experiments" / "exp-bad.json", "{");
    json corrupt = h.call("get", {{"id", "exp-bad"}});
    EXPECT_EQ(corrupt["error"]["code"], "io");
    EXPECT_NE(corrupt["error"]["message"].get<std::string>().find("is corrupt"), std::string::npos);
}

TEST(ExperimentsDomain, UnknownActionsAndAMissingDataFolder) {
    ExperimentsHarness h;
    EXPECT_EQ(h.call("remove")["error"], (json{{"code", "unknown_op"}, {"message", "unknown operation: experiments.remove"}}));
    // Dispatched without the harness, so the request has no dataDir. The operation is unknown as
    // well, and the answer shows that the data folder is checked first.
    json no_dir = json::parse(experiments_dispatch("remove", json::object(), h.host));
    EXPECT_EQ(no_dir["error"], (json{{"code", "bad_request"}, {"message", R"(missing "dataDir")"}}));
}

}  // namespace
}  // namespace vorn::experiments::test
