// Scan jobs through the C interface, with real walks over fixture trees.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <thread>

#include "engine_library.h"
#include "temp_tree.h"

namespace {

using vorn::test::EngineLibrary;
using vorn::test::TempTree;
using nlohmann::json;

// Runs scan jobs over small temporary trees and reads their replies as JSON. Kind 1 takes a list
// of "roots" and answers a list of entries; kind 2 takes one "root" and answers counts such as
// "files". A job is created first, then run, watched and cancelled through its handle, and the
// handle stays valid after a finished or failed run until it is released. Progress counters belong
// to the job, not to a single run.
EngineLibrary& lib() { return EngineLibrary::get(); }

// parse throws on text that is not JSON, so a malformed reply fails the calling test on the spot.
json call(char* reply) { return json::parse(lib().take(reply)); }

std::string xray_options(const TempTree& t) { return json({{"root", t.str()}}).dump(); }
std::string files_options(const TempTree& t, bool hash = false) {
    return json({{"roots", {t.str()}}, {"hash_duplicates", hash}}).dump();
}

// Creates folders * files files of 3 bytes each, named like d0/f0.txt; the tests below derive
// their expected counts and sizes from this.
void fill(const TempTree& t, int folders, int files) {
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < files; ++f) t.file("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", 3);
}

TEST(ScanJobs, ProgressOfACreatedJobIsAllZero) {
    TempTree t;
    std::uint64_t h = lib().job_create(2, xray_options(t).c_str());
    ASSERT_NE(h, 0u);
    // Progress can be asked for before any run, and "finished" stays false until one has ended.
    EXPECT_EQ(lib().take(lib().job_progress(h)),
              R"({"data":{"allocated_bytes":0,"cancelled":false,"entries":0,"errors":0,"finished":false},"ok":true})");
    lib().job_release(h);
}

TEST(ScanJobs, CancelBeforeRunStopsAtTheFirstCheck) {
    TempTree t;
    fill(t, 3, 5);
    for (std::uint32_t kind : {1u, 2u}) {
        // Kind 1 also asks for duplicate hashing, so the cancel has to hold with that option on as
        // well.
        std::uint64_t h = lib().job_create(kind, (kind == 1 ? files_options(t, true) : xray_options(t)).c_str());
        ASSERT_NE(h, 0u);
        // The cancel is remembered by the job, so it works although nothing is running yet.
        lib().job_cancel(h);
        json run = call(lib().job_run(h));
        // A cancelled run is still a successful answer: "ok" is true and "cancelled" tells the
        // difference.
        ASSERT_TRUE(run["ok"].get<bool>()) << run.dump();
        EXPECT_TRUE(run["data"]["cancelled"].get<bool>());
        if (kind == 1) EXPECT_TRUE(run["data"]["entries"].empty());
        else EXPECT_EQ(run["data"]["files"], 0);
        json prog = call(lib().job_progress(h));
        EXPECT_TRUE(prog["data"]["cancelled"].get<bool>());
        // Finished means that the run has ended, whether or not it covered the tree.
        EXPECT_TRUE(prog["data"]["finished"].get<bool>());
        lib().job_release(h);
    }
}

TEST(ScanJobs, RunningTwiceAddsToTheSameCounters) {
    TempTree t;
    fill(t, 2, 4);
    std::uint64_t h = lib().job_create(2, xray_options(t).c_str());
    json first = call(lib().job_run(h));
    json second = call(lib().job_run(h));
    ASSERT_TRUE(second["ok"].get<bool>());
    EXPECT_EQ(first["data"]["files"], 8);
    EXPECT_EQ(second["data"]["files"], 8);  // a fresh walk
    json prog = call(lib().job_progress(h));
    // Each walk counts 2 folders and 8 files but not the root, so two runs give 20.
    EXPECT_EQ(prog["data"]["entries"], 2 * (2 + 8));
    // 8 files of 3 bytes are 24 per walk, and 48 after the second.
    EXPECT_EQ(prog["data"]["allocated_bytes"], 2 * 8 * 3);
    EXPECT_TRUE(prog["data"]["finished"].get<bool>());
    lib().job_release(h);
}

TEST(ScanJobs, ReleaseDuringARunLetsTheRunFinish) {
    TempTree t;
    // 20 folders of 100 files make 2000 entries, enough work for the release to have a chance of
    // landing during the walk.
    fill(t, 20, 100);
    std::uint64_t h = lib().job_create(1, files_options(t).c_str());
    ASSERT_NE(h, 0u);
    std::string reply;
    // The run blocks its caller, so it gets a thread of its own. It writes reply, which must not
    // be read before the join.
    std::thread runner([&] { reply = lib().take(lib().job_run(h)); });
    // Wait until the walk has begun, then release under it: a release before the run starts would answer an
    // unknown handle to the run. The limit only turns a walk that never begins into a failure.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool began = false;
    while (!began && std::chrono::steady_clock::now() < give_up) {
        json p = call(lib().job_progress(h));
        // A quick run may end between two polls, so "finished" counts as begun too.
        began = p["data"]["entries"].get<std::uint64_t>() > 0 || p["data"]["finished"].get<bool>();
        if (!began) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    lib().job_release(h);
    runner.join();
    EXPECT_TRUE(began) << "the run never began";
    json run = json::parse(reply);
    ASSERT_TRUE(run["ok"].get<bool>());
    // All 2000 files are listed, so the release did not cut the walk short.
    EXPECT_EQ(run["data"]["entries"].size(), 2000u);
    // The release takes the handle away for every later call, even though the run it belonged to
    // answered normally.
    EXPECT_EQ(lib().take(lib().job_progress(h)), R"({"error":"unknown job handle","ok":false})");
    EXPECT_EQ(lib().take(lib().job_run(h)), R"({"error":"unknown job handle","ok":false})");
}

TEST(ScanJobs, XRayFailureAnswersItsTextAndKeepsTheJob) {
    TempTree t;
    std::string missing = t.path("nope");
    std::uint64_t h = lib().job_create(2, json({{"root", missing}}).dump().c_str());
    ASSERT_NE(h, 0u);
    // Comparing parsed values keeps the escaping of the path out of the comparison.
    EXPECT_EQ(call(lib().job_run(h)), json({{"error", "path not found: " + missing}, {"ok", false}}));
    // The failed run leaves the job in place, so the caller still has to release it.
    EXPECT_TRUE(call(lib().job_progress(h))["ok"].get<bool>());
    lib().job_release(h);
    // Options that don't fit the kind are refused at creation, before any walk: a negative limit
    // for kind 1, and for kind 2 an object with a limit but no "root".
    EXPECT_EQ(lib().job_create(1, R"({"max_entries":-1})"), 0u);
    EXPECT_EQ(lib().job_create(2, R"({"max_entries":1})"), 0u);
}

TEST(ScanJobs, ScanJsonAnswersTheBareResult) {
    TempTree t;
    t.file("a.txt", 2);
    // The result stands alone here, with no "data" or "ok" around it as job_run has.
    json r = call(lib().scan_json(files_options(t).c_str()));
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["kind"], "txt");
    // A key given twice is an error, where a plain JSON parse would quietly keep one of the two
    // values.
    EXPECT_EQ(lib().take(lib().scan_json("{\"roots\":[],\"roots\":[]}")).rfind("{\"error\":", 0), 0u);
}

}  // namespace
