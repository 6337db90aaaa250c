// History handles across the C interface, on real database files.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_library.h"
#include "history_test_support.h"

namespace {

using vorn::test::EngineLibrary;
using vorn::test::TempDir;

EngineLibrary& lib() { return EngineLibrary::get(); }

std::string location(const std::string& path) { return nlohmann::json{{"path", path}}.dump(); }

TEST(FfiHistory, OpenGivesAHandleAndCloseEndsIt) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    auto reply = nlohmann::json::parse(lib().take(lib().history_open(location(db).c_str())));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_TRUE(reply["data"]["recovered_from"].is_null());
    const std::uint64_t handle = reply["data"]["handle"];
    EXPECT_GT(handle, 0u);
    EXPECT_EQ(vorn::test::sqlite3_cli(db, "PRAGMA user_version;"), "3\n");

    // The array form names the same file; a second handle is another number.
    auto second = nlohmann::json::parse(lib().take(lib().history_open(nlohmann::json::array({db}).dump().c_str())));
    ASSERT_EQ(second["ok"], true) << second.dump();
    EXPECT_NE(second["data"]["handle"].get<std::uint64_t>(), handle);

    lib().history_close(handle);
    EXPECT_EQ(lib().take(lib().history_request(handle, R"({"op":"status"})")),
              R"({"error":"unknown or closed history handle","ok":false})");
    lib().history_close(handle);  // a second close finds nothing
    lib().history_close(second["data"]["handle"].get<std::uint64_t>());
}

TEST(FfiHistory, DamagedFileIsReportedAsRecovered) {
    TempDir dir;
    const std::string db = dir.file("history.sqlite");
    vorn::test::write_file(db, "plain text, not a database");
    auto reply = nlohmann::json::parse(lib().take(lib().history_open(location(db).c_str())));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const std::string aside = reply["data"]["recovered_from"];
    EXPECT_EQ(aside.rfind(db + ".corrupt-", 0), 0u) << aside;
    EXPECT_EQ(vorn::test::read_file(aside), "plain text, not a database");
    lib().history_close(reply["data"]["handle"].get<std::uint64_t>());
}

TEST(FfiHistory, OpenFailuresAnswerTheirTexts) {
    TempDir dir;
    const std::string newer = dir.file("newer.sqlite");
    vorn::test::sqlite3_cli(newer, "CREATE TABLE t(x); PRAGMA user_version=4;");
    EXPECT_EQ(lib().take(lib().history_open(location(newer).c_str())),
              R"x({"error":"history database has schema 4, newer than this Vorn (3)","ok":false})x");
    EXPECT_EQ(lib().take(lib().history_open(location(dir.file("no/such/folder.sqlite")).c_str())),
              R"({"error":"history database error: unable to open database file","ok":false})");
    std::string missing_path = lib().take(lib().history_open("{}"));
    EXPECT_EQ(missing_path.rfind(R"({"error":"invalid options: )", 0), 0u) << missing_path;
    EXPECT_NE(missing_path.find("path"), std::string::npos) << missing_path;
}

}  // namespace
#endif
