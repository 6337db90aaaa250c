// Snapshots of several threads of one process that wait on the archaeology store while another process holds
// its lock: each gives up at the one deadline of its own wait, not after the threads before it gave up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "control/archaeology/dispatch.h"
#include "control/cleanup/cleanup_fixture.h"
#include "control/pro/pro_fixture.h"
#include "lock_holder.h"

namespace vorn::archaeology::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ArchaeologyStoreLock, FourThreadsBehindAnotherProcessAllAnswerBusyAtTheOneDeadline) {
    cleanup::test::CleanupFixture fx;
    cleanup::test::HomeEnv home(fx.home());
    fx.file("Documents/a.txt", 100, cleanup::test::kNow);
    fs::create_directories(fs::path(fx.data()) / "archaeology");
    vorn::test::LockHeldElsewhere other(fs::path(fx.data()) / "archaeology" / "store.lock");
    ASSERT_TRUE(other.held());

    std::atomic<int> busy{0};
    const auto took = vorn::test::time_each(4, [&](int n) {
        pro::test::FakeSystem system;
        ArchaeologyEnv env;
        env.system = &system;
        env.fixed_time = 1000 + n;
        env.volume = VolumeSource::None;
        json reply = json::parse(archaeology_dispatch("snapshot", {{"dataDir", fx.data()}}, env));
        if (reply["error"]["code"] == "busy") ++busy;
    });
    EXPECT_EQ(busy, 4);
    vorn::test::expect_one_deadline(took, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(fs::path(fx.data()) / "archaeology" / "index.json"));
}

}  // namespace
}  // namespace vorn::archaeology::test
