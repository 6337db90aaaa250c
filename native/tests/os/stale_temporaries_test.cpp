// The removal of temporaries that crashed state writes leave: which names and ages go, and that it acts
// through the folder it opened even when the folder's name is swapped for a link half way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "os/file_ops.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kAged = kNow - kStaleTemporaryAgeSecs - 1;
constexpr std::int64_t kYoung = kNow - 60;
const std::string kHex(32, 'a');

fs::file_time_type at(std::int64_t secs) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{secs}});
}

void put(const fs::path& p, const std::string& text, std::int64_t mtime) {
    std::ofstream(p, std::ios::binary) << text;
    fs::last_write_time(p, at(mtime));
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StaleTemporaries, OnlyOldEntriesOfTheWritersOwnShapeGo) {
    test::TempDir dir;
    struct Planted {
        std::string name;
        std::int64_t mtime;
        bool stays;
    } planted[] = {
        {"state.json.tmp-" + kHex, kAged, false},
        {"other.json.tmp-" + std::string(32, '7'), kAged, false},  // every file's in the folder
        {"state.json.tmp-" + std::string(32, 'b'), kYoung, true},  // a write may still be under way
        {"state.json.tmp-" + kHex.substr(1), kAged, true},         // 31 digits
        {"state.json.tmp-" + std::string(32, 'E'), kAged, true},   // not lower case
        {"state.json.tmp-" + kHex + "0", kAged, true},             // one digit more, read as another name
        {".tmp-" + kHex, kAged, true},                             // no file's name before the mark
        {"state.json.tmp", kAged, true},
        {"state.json", kAged, true},
    };
    for (const auto& p : planted) put(dir.path() / p.name, "left over", p.mtime);
    // A folder of that shape is never a temporary.
    fs::create_directory(dir.path() / ("folder.tmp-" + kHex));
    std::error_code ec;  // not every platform sets a folder's time; a young folder stays all the more
    fs::last_write_time(dir.path() / ("folder.tmp-" + kHex), at(kAged), ec);

    remove_stale_temporaries(default_file_ops(), dir.path(), kNow);
    for (const auto& p : planted) EXPECT_EQ(fs::exists(dir.path() / p.name), p.stays) << p.name;
    EXPECT_TRUE(fs::is_directory(dir.path() / ("folder.tmp-" + kHex)));
}

#if !defined(_WIN32)
TEST(StaleTemporaries, ALinkIsJudgedAndRemovedItselfNeverItsTarget) {
    test::TempDir dir;
    test::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "outside.txt";
    put(outside, "the user's own", kAged);
    // An old link to a fresh file goes (its own time counts); a fresh link to an old file stays.
    const fs::path old_link = dir.path() / ("a.json.tmp-" + kHex);
    const fs::path young_link = dir.path() / ("b.json.tmp-" + kHex);
    fs::create_symlink(outside, old_link);
    fs::create_symlink(outside, young_link);
    const timespec old_times[2] = {{kAged, 0}, {kAged, 0}};
    const timespec young_times[2] = {{kYoung, 0}, {kYoung, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old_link.c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, young_link.c_str(), young_times, AT_SYMLINK_NOFOLLOW), 0);

    remove_stale_temporaries(default_file_ops(), dir.path(), kNow);
    EXPECT_FALSE(fs::exists(fs::symlink_status(old_link)));
    EXPECT_TRUE(fs::is_symlink(young_link));
    EXPECT_EQ(slurp(outside), "the user's own");

    // A state folder that is itself a link is not swept at all.
    const fs::path linked = elsewhere.path() / "linked";
    fs::create_directory_symlink(dir.path(), linked);
    fs::remove(young_link);
    put(dir.path() / ("c.json.tmp-" + kHex), "left over", kAged);
    remove_stale_temporaries(default_file_ops(), linked, kNow);
    EXPECT_TRUE(fs::exists(dir.path() / ("c.json.tmp-" + kHex)));
}

// Swaps the state folder for a link to another folder right after it was listed: a removal by name would then
// land in the other folder.
class SwapAfterListing : public ForwardingFileOps {
public:
    SwapAfterListing(fs::path folder, fs::path moved_to, fs::path link_to)
        : ForwardingFileOps(default_file_ops()), folder_(std::move(folder)), moved_to_(std::move(moved_to)),
          link_to_(std::move(link_to)) {}
    std::expected<std::vector<std::string>, IoError> list_folder(Folder& dir) override {
        auto names = target().list_folder(dir);
        std::error_code ec;
        fs::rename(folder_, moved_to_, ec);
        if (!ec) fs::create_directory_symlink(link_to_, folder_, ec);
        swapped = !ec;
        return names;
    }
    bool swapped = false;

private:
    fs::path folder_, moved_to_, link_to_;
};

// The sweep as an unprivileged user in a child process (root may do anything whatever the folders' modes):
// 0 when the folder was swapped, 1 when it was not.
int sweep_as_unprivileged(const fs::path& state, const fs::path& moved, const fs::path& other) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        SwapAfterListing swap(state, moved, other);
        remove_stale_temporaries(swap, state, kNow);
        ::_exit(swap.swapped ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StaleTemporaries, AFolderSwappedForALinkAfterListingLeadsNoRemovalElsewhere) {
    test::TempDir dir;
    const fs::path state = dir.path() / "state";
    const fs::path moved = dir.path() / "state-moved";
    const fs::path other = dir.path() / "other";
    const std::string name = "state.json.tmp-" + kHex;
    fs::create_directory(state);
    fs::create_directory(other);
    put(state / name, "left over", kAged);
    put(other / name, "a file of the same name elsewhere", kAged);
    // The other folder can be written and entered but not listed by the user that sweeps.
    if (::geteuid() == 0) {
        for (const auto& p : {dir.path(), state, other, state / name, other / name})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
    }
    fs::permissions(other, fs::perms::owner_write | fs::perms::owner_exec);

    const int result = sweep_as_unprivileged(state, moved, other);
    fs::permissions(other, fs::perms::owner_all);
    ASSERT_EQ(result, 0) << "the folder was not swapped (2: privileges could not be dropped)";
    ASSERT_TRUE(fs::is_symlink(state));
    EXPECT_EQ(slurp(other / name), "a file of the same name elsewhere");
    // The sweep acted on the folder it had opened, wherever it now is.
    EXPECT_FALSE(fs::exists(moved / name));
}
#endif

}  // namespace
}  // namespace vorn::os
