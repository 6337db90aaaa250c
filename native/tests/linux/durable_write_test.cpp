// State files survive a power loss: the new content is forced to disk before the rename that makes it the
// file, and the folder after it, so the name never points at an empty or partial file. The test binary
// stands in front of the C library's fsync, rename and renameat and records what the writers ask of them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "control/guardian/guardian_fixture.h"
#include "control/mod.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace {

std::atomic<bool> recording{false};
// A rename onto a file of this name fails with EIO while it is set.
std::atomic<const char*> refused_rename_target{nullptr};
std::mutex events_mutex;
std::vector<std::string> events;

void record(std::string event) {
    if (!recording) return;
    std::lock_guard lock(events_mutex);
    events.push_back(std::move(event));
}

std::string path_of_fd(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    record("fsync " + path_of_fd(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    record("rename " + std::filesystem::path(from).filename().string() + " " +
           std::filesystem::path(to).filename().string());
    if (const char* refused = refused_rename_target.load(); refused && std::filesystem::path(to).filename() == refused) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

// The same for a rename inside a held folder.
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*)>(::dlsym(RTLD_NEXT, "renameat"));
    record("rename " + std::filesystem::path(from).filename().string() + " " +
           std::filesystem::path(to).filename().string());
    if (const char* refused = refused_rename_target.load(); refused && std::filesystem::path(to).filename() == refused) {
        errno = EIO;
        return -1;
    }
    return real(from_dir, from, to_dir, to);
}

namespace vorn {
namespace {

class DurableWrite : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lock(events_mutex);
        events.clear();
        recording = true;
    }
    void TearDown() override { recording = false; }
    std::vector<std::string> recorded() {
        recording = false;
        std::lock_guard lock(events_mutex);
        return events;
    }
    // The folder as the kernel names it (the temporary folder may lie behind a link).
    std::string real_dir() { return std::filesystem::canonical(dir_.path()).string(); }
    test::TempDir dir_;
};

TEST_F(DurableWrite, AtomicJsonWriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    ASSERT_TRUE(write_json_atomically(dir_.path() / "state.json", nlohmann::json{{"a", 1}}).has_value());
    auto seen = recorded();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("fsync " + real_dir() + "/state.json.tmp-", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1].rfind("rename state.json.tmp-", 0), 0u) << seen[1];
    EXPECT_EQ(seen[1].substr(seen[1].size() - 11), " state.json");
    EXPECT_EQ(seen[2], "fsync " + real_dir());
}

TEST_F(DurableWrite, WholeFileReplacementSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    ASSERT_TRUE(os::write_file_atomic(os::default_file_system(), dir_.path() / "key", "secret").has_value());
    auto seen = recorded();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("fsync " + real_dir() + "/key.tmp-", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1].rfind("rename key.tmp-", 0), 0u) << seen[1];
    EXPECT_EQ(seen[1].substr(seen[1].size() - 4), " key");
    EXPECT_EQ(seen[2], "fsync " + real_dir());
}

}  // namespace
}  // namespace vorn

namespace vorn::guardian::test {
namespace {

// A change that takes permissions away writes the policy file first, so a failure half way still withdraws the
// grant; one that widens them writes the state first, so a failure never grants what the state does not hold.
TEST(GuardianRevocation, TheRestrictivePolicyFileIsWrittenFirst) {
    struct Refusal {
        Refusal() { refused_rename_target = "state.json"; }
        ~Refusal() { refused_rename_target = nullptr; }
    };
    GuardianFolder g;
    g.grant_storage();
    {
        Refusal refusal;  // every write of state.json now fails
        json revoked = g.call("revoke_all");
        EXPECT_EQ(revoked["error"]["code"], "io") << revoked;
    }
    EXPECT_TRUE(g.grant().covered_kinds.empty());

    GuardianFolder widen;
    {
        Refusal refusal;
        json widened = widen.call("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}});
        EXPECT_EQ(widened["error"]["code"], "io") << widened;
    }
    EXPECT_TRUE(widen.grant().covered_kinds.empty());
    EXPECT_FALSE(widen.grant().found);
}

}  // namespace
}  // namespace vorn::guardian::test
