// Archaeology snapshots taken by several processes sharing one data folder at the same moment: the store's
// file lock makes their index updates take turns, so every snapshot that was answered as stored is listed and
// the index stays whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/archaeology/dispatch.h"
#include "control/cleanup/cleanup_fixture.h"
#include "control/pro/pro_fixture.h"

namespace vorn::archaeology::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ArchaeologyProcesses, EverySnapshotStoredByEightProcessesAtOnceIsListed) {
    cleanup::test::CleanupFixture fx;
    cleanup::test::HomeEnv home(fx.home());
    for (int i = 0; i < 20; ++i) fx.file("Documents/f" + std::to_string(i) + ".txt", 100 + i, cleanup::test::kNow);
    fs::create_directories(fx.data());
    const fs::path replies = fs::path(fx.root()) / "replies";
    fs::create_directories(replies);

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    for (int n = 0; n < kProcesses; ++n) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child waits until every sibling exists, takes one snapshot, writes its answer and ends.
            ::close(start[1]);
            char byte;
            while (::read(start[0], &byte, 1) < 0) {
            }
            pro::test::FakeSystem system;
            ArchaeologyEnv env;
            env.system = &system;
            env.fixed_time = 1000 + n;
            env.volume = VolumeSource::Fixed;
            env.fixed_total_bytes = 1'000'000'000;
            env.fixed_available_bytes = 500'000'000;
            std::string reply;
            try {
                reply = archaeology_dispatch("snapshot", {{"dataDir", fx.data()}}, env);
            } catch (...) {
                reply = "exception";
            }
            std::ofstream(replies / (std::to_string(n) + ".json"), std::ios::binary) << reply;
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // every child reads end of file now and starts

    // No answer within the deadline fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "a snapshot process did not finish";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> stored;
    for (int n = 0; n < kProcesses; ++n) {
        const std::string text = slurp(replies / (std::to_string(n) + ".json"));
        json reply = json::parse(text, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << n << ": " << text;
        // A process may be told to try again; what it must never be told is that a lost snapshot was stored.
        if (reply.value("ok", false) != true) {
            EXPECT_EQ(reply["error"]["code"], "busy") << reply;
            continue;
        }
        ASSERT_EQ(reply["stored"], true) << reply;
        stored.insert(reply["snapshot"]["id"].get<std::string>());
    }
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kProcesses)) << "on an idle machine every process gets its turn";

    pro::test::FakeSystem system;
    ArchaeologyEnv env;
    env.system = &system;
    json listed = json::parse(archaeology_dispatch("list", {{"dataDir", fx.data()}}, env));
    ASSERT_EQ(listed["ok"], true) << listed;
    std::set<std::string> ids;
    for (const auto& row : listed["snapshots"]) ids.insert(row["id"].get<std::string>());
    for (const auto& id : stored) EXPECT_TRUE(ids.count(id)) << id << " was answered as stored but is not listed";

    json index = json::parse(slurp(fs::path(fx.data()) / "archaeology" / "index.json"), nullptr, false);
    ASSERT_TRUE(index.is_object());
    EXPECT_EQ(index["snapshots"].size(), stored.size());
    EXPECT_EQ(index["nextSeq"], kProcesses);
    // No slot file is left that the index does not name.
    std::size_t slots = 0;
    for (const auto& e : fs::directory_iterator(fs::path(fx.data()) / "archaeology" / "snapshots"))
        if (e.path().extension() == ".json") ++slots;
    EXPECT_EQ(slots, stored.size());
}

}  // namespace
}  // namespace vorn::archaeology::test
