// The C interface as the app sees it: the built library loaded by path, every export bound by name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_library.h"
#include "temp_dir.h"
#include "boundary/jobs.h"

using vorn::test::EngineLibrary;

namespace {

// Checks the engine's C interface end to end: replies to wrong arguments and unknown handles, the
// numbering of handles, the JSON envelopes, and calls made from many threads. Text replies pass
// through take() and are then compared as strings, while job_create answers a bare number with 0
// as its refusal. Complete replies are compared byte for byte, so a change in key order or wording
// fails here. Handle numbers come from state that lasts as long as the process, so the two tests
// that expect exact numbers run in child processes.
EngineLibrary& lib() { return EngineLibrary::get(); }

TEST(Ffi, VersionsAnswerConstants) {
    EXPECT_EQ(lib().abi_version(), 1u);
    // The same reply text stands in ManyThreadsCallAtOnce, so a new engine, abi or schema number
    // has to be changed in both places.
    EXPECT_EQ(lib().take(lib().engine_version()), R"({"data":{"abi":1,"engine":"0.1.9","schema":1},"ok":true})");
}

TEST(Ffi, NullAndNonUtf8ArgumentsAnswerPlainFailures) {
    EXPECT_EQ(lib().take(lib().control_request(nullptr)), R"({"error":"null pointer argument","ok":false})");
    EXPECT_EQ(lib().take(lib().history_open(nullptr)), R"({"error":"null pointer argument","ok":false})");
    EXPECT_EQ(lib().take(lib().history_request(1, nullptr)), R"({"error":"null pointer argument","ok":false})");
    // 0xff can't occur anywhere in UTF-8. The argument is refused before the JSON reader sees it,
    // which is why the error is a plain string and not the coded object that "hello" gets further
    // down.
    EXPECT_EQ(lib().take(lib().control_request("\xff\xfe")), R"({"error":"argument is not valid UTF-8","ok":false})");
    // scan_json answers without an "ok" key, on failure as well; callers tell a failure by "error"
    // alone.
    EXPECT_EQ(lib().take(lib().scan_json(nullptr)), R"({"error":"null pointer argument"})");
    // The first argument, the snapshots, is the one refused here. A null second argument is
    // accepted, as InvestigateWithNoSnapshotsAnswersEmptyList shows.
    EXPECT_EQ(lib().take(lib().investigate(nullptr, nullptr)),
              R"({"error":"invalid snapshots: null pointer argument","ok":false})");
    // A handle has no room for an error text, so a null argument is answered with 0.
    EXPECT_EQ(lib().job_create(1, nullptr), 0u);
}

TEST(Ffi, UnknownHandlesAreRefusedOrIgnored) {
    EXPECT_EQ(lib().take(lib().job_run(0)), R"({"error":"unknown job handle","ok":false})");
    EXPECT_EQ(lib().take(lib().job_progress(0)), R"({"error":"unknown job handle","ok":false})");
    // Handles count up from 1, so a number this large stands for one that was not handed out. The
    // request itself is valid JSON, which leaves the handle as the only reason to refuse.
    EXPECT_EQ(lib().take(lib().history_request(987654321, "{\"op\":\"status\"}")),
              R"({"error":"unknown or closed history handle","ok":false})");
    // These calls answer nothing to compare; the check is that the process survives a zero handle,
    // an unknown handle and a null string.
    lib().job_cancel(0);
    lib().job_release(0);
    lib().history_close(0);
    lib().history_close(987654321);
    lib().string_free(nullptr);
}

TEST(Ffi, FailedJobCreationsAnswerZero) {
    // Only kinds 1 and 2 exist, so 3 and 0 are refused even though "{}" is valid JSON.
    EXPECT_EQ(lib().job_create(3, "{}"), 0u);
    EXPECT_EQ(lib().job_create(0, "{}"), 0u);
    EXPECT_EQ(lib().job_create(1, "["), 0u);
    EXPECT_EQ(lib().job_create(2, "not json"), 0u);
    // 0xc3 opens a two-byte character and nothing follows it, so the text is not valid UTF-8.
    EXPECT_EQ(lib().job_create(1, "\xc3"), 0u);
    EXPECT_EQ(lib().job_create(2, nullptr), 0u);
}

// The engine's own handle sequence (the one linked into this test program), checked in a fresh process so
// that no earlier test in this process can have taken a number.
TEST(HandleSequence, StartsAtOneAndFailedCreationsTakeNoNumber) {
    // In the "threadsafe" style gtest starts the test program again for the child, so the handle
    // counter begins fresh. A plain fork would inherit whatever count this process had reached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both the exit code and the text on stderr must match. Three refusals come before the first
    // number and one between the second and the third, so a refusal that used up a number would
    // print something other than 1 2 3.
    EXPECT_EXIT(
        {
            bool refused = vorn::job_create(3, "{}") == 0 && vorn::job_create(1, "[") == 0 &&
                           vorn::job_create(2, "[") == 0;
            std::uint64_t first = vorn::next_handle();
            std::uint64_t second = vorn::next_handle();
            bool refused_again = vorn::job_create(0, "") == 0;
            std::uint64_t third = vorn::next_handle();
            std::fprintf(stderr, "handles %llu %llu %llu\n", static_cast<unsigned long long>(first),
                         static_cast<unsigned long long>(second), static_cast<unsigned long long>(third));
            std::exit(refused && refused_again ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "handles 1 2 3");
}

// Through the loaded library in a fresh process: a history and then a job take 1 and 2, refused creations
// take nothing, and each registry only knows its own handles.
TEST(HandleSequence, HistoriesAndJobsShareOneSequenceFromOne) {
    // The child starts as a new program and runs this body from the top, so its library, its
    // counter and its temporary folder are its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vorn::test::TempDir tmp;
    // The path goes through the JSON writer because the backslashes of a Windows path must be
    // escaped.
    std::string location = nlohmann::json{{"path", (tmp.path() / "history.sqlite").string()}}.dump();
    std::string walk = nlohmann::json{{"root", tmp.path().string()}}.dump();
    // The history takes 1, the job takes 2, and the refused creations before and after them take
    // nothing, so the last job gets 3. In between, closing 2 as a history and releasing 1 as a job
    // must leave both alive, which the progress and status calls then confirm.
    EXPECT_EXIT(
        {
            auto& l = lib();
            bool ok = l.job_create(3, "{}") == 0 && l.job_create(1, "[") == 0;
            std::string opened = l.take(l.history_open(location.c_str()));
            ok = ok && opened == R"({"data":{"handle":1,"recovered_from":null},"ok":true})";
            std::uint64_t job = l.job_create(2, walk.c_str());
            ok = ok && job == 2 && l.job_create(2, "{}") == 0;
            l.history_close(job);  // a job handle names no history
            l.job_release(1);      // a history handle names no job
            ok = ok && l.take(l.job_progress(job)).rfind(R"({"data":)", 0) == 0;
            ok = ok && l.take(l.history_request(1, R"({"op":"status"})")).find("unknown or closed") == std::string::npos;
            std::uint64_t next = l.job_create(2, walk.c_str());
            l.history_close(1);
            l.job_release(job);
            l.job_release(next);
            std::fprintf(stderr, "opened %s job %llu next %llu\n", opened.c_str(), static_cast<unsigned long long>(job),
                         static_cast<unsigned long long>(next));
            std::exit(ok && next == 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "job 2 next 3");
}

TEST(Ffi, ControlRepliesCrossTheBoundaryUnchanged) {
    // Errors from the control operations are objects with a code and a message, unlike the plain
    // strings for bad arguments and handles.
    EXPECT_EQ(lib().take(lib().control_request(R"({"op":"apps.list"})")),
              R"({"error":{"code":"unsupported_platform","message":"apps.list is not available on Windows."},"ok":false})");
    // "[]" is valid JSON, so it passes the reader and is refused for having no "op".
    EXPECT_EQ(lib().take(lib().control_request("[]")),
              R"({"error":{"code":"bad_request","message":"missing \"op\""},"ok":false})");
    std::string not_json = lib().take(lib().control_request("hello"));
    // Only the beginning is compared, since the rest is the JSON reader's own description of the
    // error.
    EXPECT_EQ(not_json.rfind(R"({"error":{"code":"bad_request","message":"request is not valid JSON: )", 0), 0u) << not_json;
    // A NUL inside the request's text ends up escaped in the reply, never as a raw byte.
    std::string nul = lib().take(lib().control_request(R"({"op":"a\u0000b"})"));
    // The reply crosses as a C string, so a raw NUL would end it right after the "a".
    EXPECT_EQ(nul, R"({"error":{"code":"unsupported_platform","message":"a\u0000b is not available on Windows."},"ok":false})");
}

// Every text export answers valid UTF-8 JSON with its envelope, also when the request is cut in the middle of
// a character by the JSON reader's own error position.
TEST(Ffi, ParseFailuresAnswerValidUtf8Envelopes) {
    // Each input is valid UTF-8, so it gets past the argument check and fails in the JSON reader.
    // The reader stops on single bytes: for the first input it stops at 0xc3, half of a two-byte
    // character, and quoting what it had read would put a broken character in the reply.
    const char* inputs[] = {"\xc3\xa9", "{\xc3\xa9}", "[\"a\",\xe2\x82\xac]", "{\"op\":\xf0\x9f\x98\x80}",
                            "\"\xc3\xa9\x01\"", "{\"roots\":[\"\xc3\xa9\"],}"};
    for (const char* input : inputs) {
        // investigate appears twice because it parses two texts: the snapshots, and then the
        // report, which is reached only with valid snapshots such as "[]".
        struct Reply {
            const char* export_name;
            std::string text;
        } replies[] = {{"control", lib().take(lib().control_request(input))},
                       {"scan", lib().take(lib().scan_json(input))},
                       {"history_open", lib().take(lib().history_open(input))},
                       {"investigate", lib().take(lib().investigate(input, nullptr))},
                       {"investigate report", lib().take(lib().investigate("[]", input))}};
        for (const auto& r : replies) {
            SCOPED_TRACE(std::string(r.export_name) + " <- " + input);
            // With false as its last argument parse returns a discarded value instead of throwing.
            // The parser also rejects invalid UTF-8 inside strings, so this one call checks the
            // encoding and the JSON together.
            auto parsed = nlohmann::json::parse(r.text, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << r.text;
            ASSERT_TRUE(parsed.is_object()) << r.text;
            EXPECT_TRUE(parsed.contains("error")) << r.text;
            // The default of true makes a missing "ok" fail just like a wrong one; scan is left
            // out because its replies have no such key.
            if (std::string(r.export_name) != "scan") EXPECT_EQ(parsed.value("ok", true), false) << r.text;
        }
    }
}

TEST(Ffi, InvestigateWithNoSnapshotsAnswersEmptyList) {
    // The report is optional, and no snapshots is a valid request with an empty result, not an
    // error.
    EXPECT_EQ(lib().take(lib().investigate("[]", nullptr)), R"({"data":[],"ok":true})");
    std::string bad = lib().take(lib().investigate("{", nullptr));
    EXPECT_EQ(bad.rfind(R"({"error":"invalid snapshots: )", 0), 0u) << bad;
}

TEST(Ffi, ManyThreadsCallAtOnce) {
    const std::string version = R"({"data":{"abi":1,"engine":"0.1.9","schema":1},"ok":true})";
    const std::string refused =
        R"({"error":{"code":"unsupported_platform","message":"apps.list is not available on Windows."},"ok":false})";
    const std::string unknown_job = R"({"error":"unknown job handle","ok":false})";
    // The threads only count what went wrong, and the main thread makes the one assertion after
    // they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Each thread gets its own copy of i, because the loop changes the variable while threads run.
    // The other names are captured by reference and outlive the threads, which are joined below.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                bool ok = true;
                // Adding i shifts the order per thread: at k = 0, thread 0 asks for the version
                // while thread 1 sends a control request, so different exports overlap.
                switch ((i + k) % 4) {
                    case 0: ok = lib().take(lib().engine_version()) == version; break;
                    case 1: ok = lib().take(lib().control_request(R"({"op":"apps.list"})")) == refused; break;
                    // Handles 1000 to 1049 lie far above the few numbers these tests take, so the
                    // job is expected to be unknown.
                    case 2: ok = lib().take(lib().job_progress(static_cast<uint64_t>(k) + 1000)) == unknown_job; break;
                    case 3:
                        // Kind 3 is refused, so this adds no job and takes no number. The cancel
                        // and release that follow answer nothing and only have to be harmless
                        // beside the other threads' lookups.
                        ok = lib().job_create(3, "{}") == 0;
                        lib().job_cancel(static_cast<uint64_t>(k));
                        lib().job_release(static_cast<uint64_t>(k));
                        break;
                }
                if (!ok) ++mismatches;
            }
        });
    // Every thread must have ended before the count is read and before the captured locals go
    // away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
