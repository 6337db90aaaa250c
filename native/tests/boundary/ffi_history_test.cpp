// History handles across the C interface, on real database files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine_library.h"
#include "history_test_support.h"

namespace {

using vorn::test::EngineLibrary;
using vorn::test::TempDir;

EngineLibrary& lib() { return EngineLibrary::get(); }

// Building the options with the JSON library escapes backslashes and quotes in the path. Callers
// may pass .c_str() of the result directly, as the temporary lives until the end of the whole call
// expression.
std::string location(const std::string& path) { return nlohmann::json{{"path", path}}.dump(); }

TEST(FfiHistory, OpenGivesAHandleAndCloseEndsIt) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    // The reply is an envelope: "ok" is tested first, because "data" is only worth reading on
    // success.
    auto reply = nlohmann::json::parse(lib().take(lib().history_open(location(db).c_str())));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_TRUE(reply["data"]["recovered_from"].is_null());
    const std::uint64_t handle = reply["data"]["handle"];
    EXPECT_GT(handle, 0u);
    // A separate sqlite3 process reads the file while the handle is still open; a new database
    // carries schema version 3.
    EXPECT_EQ(vorn::test::sqlite3_cli(db, "PRAGMA user_version;"), "3\n");

    // The array form names the same file; a second handle is another number.
    auto second = nlohmann::json::parse(lib().take(lib().history_open(nlohmann::json::array({db}).dump().c_str())));
    ASSERT_EQ(second["ok"], true) << second.dump();
    EXPECT_NE(second["data"]["handle"].get<std::uint64_t>(), handle);

    lib().history_close(handle);
    // A closed handle is answered with an ordinary error reply, so a caller that keeps an old
    // number gets a message to act on.
    EXPECT_EQ(lib().take(lib().history_request(handle, R"({"op":"status"})")),
              R"({"error":"unknown or closed history handle","ok":false})");
    lib().history_close(handle);  // a second close finds nothing
    lib().history_close(second["data"]["handle"].get<std::uint64_t>());
}

using vorn::test::thread_gone;
using vorn::test::thread_names;

// Closing without recorder_stop must end the recorder thread too. The test first waits until the
// recorder has settled into its long wait, since that is the state in which a close could hang.
TEST(FfiHistory, CloseStopsTheRecorder) {
    TempDir dir;
    auto reply = nlohmann::json::parse(lib().take(lib().history_open(location(dir.file("h.sqlite")).c_str())));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const std::uint64_t handle = reply["data"]["handle"];
    EXPECT_EQ(lib().take(lib().history_request(handle, R"({"op":"recorder_start","config":{"base_interval_secs":900}})")),
              R"({"data":{"recording":true},"ok":true})");
    // Declared outside the loop so that the checks below see the last status read.
    nlohmann::json recorder;
    // The first reading of a busy machine can take a while; only the wait is bounded here.
    for (int i = 0; i < 3000; ++i) {
        auto status = nlohmann::json::parse(lib().take(lib().history_request(handle, R"({"op":"status"})")));
        ASSERT_EQ(status["ok"], true) << status.dump();
        recorder = status["data"]["recorder"];
        // The is_object test must come first: indexing a null nlohmann value turns it into an
        // object, which would make the assertion after the loop pass wrongly. An interval of 0
        // means keep waiting, for up to 3000 sleeps of 10 ms, about 30 s plus the requests.
        if (recorder.is_object() && recorder["interval_secs"] != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(recorder.is_object()) << recorder.dump();
    EXPECT_EQ(recorder["running"], true);
    EXPECT_GE(recorder["interval_secs"].get<std::uint64_t>(), 225u);  // 900, or a quarter of it in a burst
    // The newline in the search text makes the name end there, so a longer thread name with the
    // same beginning does not match.
    EXPECT_NE(thread_names().find("vorn-recorder\n"), std::string::npos);

    // The close waits for the thread, which is in its 225 s or longer wait: it returns well before that.
    auto started = std::chrono::steady_clock::now();
    lib().history_close(handle);
    // The 60 s bound leaves room for a slow machine and is still far below 225 s, so a close that
    // sat out the interval would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(thread_gone("vorn-recorder"));
    EXPECT_EQ(lib().take(lib().history_request(handle, R"({"op":"recorder_stop"})")),
              R"({"error":"unknown or closed history handle","ok":false})");
}

// A file that is no database does not fail the open. It is moved aside, a fresh one takes its
// place, and the reply names where the old one went.
TEST(FfiHistory, DamagedFileIsReportedAsRecovered) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    vorn::test::write_file(db, "plain text, not a database");
    auto reply = nlohmann::json::parse(lib().take(lib().history_open(location(db).c_str())));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const std::string aside = reply["data"]["recovered_from"];
    // rfind with position 0 is a prefix test. Only the beginning of the new name is fixed, as the
    // rest varies.
    EXPECT_EQ(aside.rfind(db + ".corrupt-", 0), 0u) << aside;
    // The old bytes must survive unchanged under the new name.
    EXPECT_EQ(vorn::test::read_file(aside), "plain text, not a database");
    lib().history_close(reply["data"]["handle"].get<std::uint64_t>());
}

TEST(FfiHistory, OpenFailuresAnswerTheirTexts) {
    TempDir dir;
    const std::string newer = dir.file("newer.sqlite");
    // Version 4 is one above the 3 this build knows. Such a file is refused, not moved aside like
    // a damaged one.
    vorn::test::sqlite3_cli(newer, "CREATE TABLE t(x); PRAGMA user_version=4;");
    EXPECT_EQ(lib().take(lib().history_open(location(newer).c_str())),
              R"x({"error":"history database has schema 4, newer than this Vorn (3)","ok":false})x");
    // Missing parent folders are not created, so SQLite's own message comes through.
    EXPECT_EQ(lib().take(lib().history_open(location(dir.file("no/such/folder.sqlite")).c_str())),
              R"({"error":"history database error: unable to open database file","ok":false})");
    std::string missing_path = lib().take(lib().history_open("{}"));
    // Only the prefix and the word "path" are checked, which leaves the parser free to word the
    // rest.
    EXPECT_EQ(missing_path.rfind(R"({"error":"invalid options: )", 0), 0u) << missing_path;
    EXPECT_NE(missing_path.find("path"), std::string::npos) << missing_path;
}

// Two opens of one database (as two Vorn processes make them): the second recorder start is refused with
// the reason, and succeeds once the first recorder has stopped.
TEST(FfiHistory, SecondRecorderOnOneDatabaseIsRefused) {
    TempDir dir;
    // ASSERT macros cannot be used in a lambda that returns a value. If an open fails, reading the
    // missing handle as a number throws, and that fails the test.
    auto open = [&] {
        auto reply = nlohmann::json::parse(lib().take(lib().history_open(location(dir.file("h.sqlite")).c_str())));
        return reply["data"]["handle"].get<std::uint64_t>();
    };
    const std::uint64_t a = open(), b = open();
    const char* start = R"({"op":"recorder_start","config":{"base_interval_secs":900}})";
    EXPECT_EQ(lib().take(lib().history_request(a, start)), R"({"data":{"recording":true},"ok":true})");
    EXPECT_EQ(lib().take(lib().history_request(b, start)),
              R"({"error":"history file error: another Vorn is recording into this history","ok":false})");
    EXPECT_EQ(lib().take(lib().history_request(a, R"({"op":"recorder_stop"})")), R"({"data":{"recording":false},"ok":true})");
    // The same request on the same handle now succeeds, so the earlier refusal left b usable and
    // the stop on a released the claim to the database.
    EXPECT_EQ(lib().take(lib().history_request(b, start)), R"({"data":{"recording":true},"ok":true})");
    lib().history_close(a);
    // b is still recording here, so this close also has to stop a running recorder.
    lib().history_close(b);
}

}  // namespace
