// The C interface as the app sees it: the built library loaded by path, every export bound by name.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine_library.h"

using vorn::test::EngineLibrary;

namespace {

EngineLibrary& lib() { return EngineLibrary::get(); }

TEST(Ffi, VersionsAnswerConstants) {
    EXPECT_EQ(lib().abi_version(), 1u);
    EXPECT_EQ(lib().take(lib().engine_version()), R"({"data":{"abi":1,"engine":"0.1.9","schema":1},"ok":true})");
}

TEST(Ffi, NullAndNonUtf8ArgumentsAnswerPlainFailures) {
    EXPECT_EQ(lib().take(lib().control_request(nullptr)), R"({"error":"null pointer argument","ok":false})");
    EXPECT_EQ(lib().take(lib().history_open(nullptr)), R"({"error":"null pointer argument","ok":false})");
    EXPECT_EQ(lib().take(lib().history_request(1, nullptr)), R"({"error":"null pointer argument","ok":false})");
    EXPECT_EQ(lib().take(lib().control_request("\xff\xfe")), R"({"error":"argument is not valid UTF-8","ok":false})");
    EXPECT_EQ(lib().take(lib().scan_json(nullptr)), R"({"error":"null pointer argument"})");
    EXPECT_EQ(lib().take(lib().investigate(nullptr, nullptr)),
              R"({"error":"invalid snapshots: null pointer argument","ok":false})");
    EXPECT_EQ(lib().job_create(1, nullptr), 0u);
}

TEST(Ffi, UnknownHandlesAreRefusedOrIgnored) {
    EXPECT_EQ(lib().take(lib().job_run(0)), R"({"error":"unknown job handle","ok":false})");
    EXPECT_EQ(lib().take(lib().job_progress(0)), R"({"error":"unknown job handle","ok":false})");
    EXPECT_EQ(lib().take(lib().history_request(987654321, "{\"op\":\"status\"}")),
              R"({"error":"unknown or closed history handle","ok":false})");
    lib().job_cancel(0);
    lib().job_release(0);
    lib().history_close(0);
    lib().history_close(987654321);
    lib().string_free(nullptr);
}

TEST(Ffi, UnknownJobKindTakesNoHandle) {
    EXPECT_EQ(lib().job_create(3, "{}"), 0u);
    EXPECT_EQ(lib().job_create(0, "{}"), 0u);
}

TEST(Ffi, InvestigateWithNoSnapshotsAnswersEmptyList) {
    EXPECT_EQ(lib().take(lib().investigate("[]", nullptr)), R"({"data":[],"ok":true})");
    std::string bad = lib().take(lib().investigate("{", nullptr));
    EXPECT_EQ(bad.rfind(R"({"error":"invalid snapshots: )", 0), 0u) << bad;
}

TEST(Ffi, ManyThreadsCallAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> replies(16);
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) replies[i] = lib().take(lib().engine_version());
        });
    for (auto& t : threads) t.join();
    for (const auto& r : replies) EXPECT_EQ(r, R"({"data":{"abi":1,"engine":"0.1.9","schema":1},"ok":true})");
}

}  // namespace
