// Every file of the history, SQLite's own, the set-aside of a damaged file and the recorder's lock, goes
// through the folder its open held: with that folder exchanged for a link to a folder outside (renameat2 with
// RENAME_EXCHANGE), nothing is read, set aside, locked or made outside, and an open that stops says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "history/history_db.h"
#include "history/history_store.h"
#include "history/recorder.h"
#include "linux/store_swap.h"
#include "sqlite_fault_vfs.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNowMs = 1'700'000'000'000;
constexpr const char* kMoved =
    "history file error: the history's folder was moved or replaced after it was opened, so ";

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The data folder, a folder outside holding a history of its own, and the means to exchange the data folder
// with a link to the outside one.
struct Scene {
    vorn::test::TempDir dir;
    fs::path data = dir.path() / "data";
    fs::path outside = dir.path() / "outside";
    fs::path link = dir.path() / "data.swap";
    Scene() {
        fs::create_directory(data);
        fs::create_directory(outside);
        fs::create_directory_symlink(outside, link);
    }
    std::string history() const { return (data / "history.sqlite").string(); }
    void exchange() const {
        ASSERT_EQ(::renameat2(AT_FDCWD, data.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
    }
};

// A damaged history in the data folder and another outside: when the data folder is exchanged for the link
// before the open, or after its open held the folder and before the set-aside, only the held folder's file
// is ever set aside, and only while that folder stands at the path.
TEST(HistoryFolderSwap, ADamagedFileIsSetAsideOnlyInTheHeldFolder) {
    enum class When { Never, BeforeTheOpen, AfterTheFolderWasHeld };
    struct Case {
        const char* name;
        When when;
        bool set_aside;
        const char* error;  // the answer's start when the open fails
    };
    const Case kCases[] = {
        {"no exchange", When::Never, true, ""},
        // The path is trusted as it stands when the open starts: a link at the folder is never followed.
        {"exchanged before the open", When::BeforeTheOpen, false, "history file error: the history is not opened: a link stands at "},
        {"exchanged after the folder was held", When::AfterTheFolderWasHeld, false, kMoved},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::string damaged(8192, 'x');
        put(scene.data / "history.sqlite", damaged);
        put(scene.outside / "history.sqlite", damaged);
        const auto outside_before = vorn::test::snapshot(scene.outside);

        vorn::test::FaultVfs vfs;
        if (c.when == When::BeforeTheOpen) scene.exchange();
        // The first read of the history, by the look before an upgrade, comes after the open held its folder.
        if (c.when == When::AfterTheFolderWasHeld)
            vfs.before_reads_of("history.sqlite", 1, 1, [&] { scene.exchange(); });
        auto opened = vorn::open_history_at(scene.history(), kNowMs);
        if (c.when == When::AfterTheFolderWasHeld) EXPECT_EQ(vfs.hooks_run(), 1);
        if (c.when != When::Never) scene.exchange();  // the data folder back at its name

        EXPECT_EQ(vorn::test::snapshot(scene.outside), outside_before);
        const fs::path aside = scene.data / ("history.sqlite.corrupt-" + std::to_string(kNowMs));
        EXPECT_EQ(fs::exists(aside), c.set_aside);
        if (c.set_aside) {
            EXPECT_TRUE(opened && opened->recovered_from == aside.string()) << (opened ? "" : opened.error());
        } else if (opened) {
            ADD_FAILURE() << "opened, set aside at " << opened->recovered_from.value_or("nothing");
        } else {
            EXPECT_EQ(opened.error().rfind(c.error, 0), 0u) << opened.error();
            std::ifstream in(scene.data / "history.sqlite", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
        }
    }
}

class QuietSampler : public vorn::HistorySampler {
public:
    vorn::Snapshot sample_metrics(bool, std::uint64_t) override { return {}; }
};

class NoBattery : public vorn::BatterySampler {
public:
    vorn::BatteryReading read_battery() override { return {}; }
};

vorn::HistoryResult<void> start(vorn::HistoryHandle& handle) {
    vorn::RecorderConfig slow;
    slow.base_interval_secs = 900;
    return vorn::start_history_recorder(handle, slow, std::make_unique<QuietSampler>(), std::make_unique<NoBattery>(),
                                        vorn::system_recorder_clock(), vorn::DbOpenOptions{});
}

// A handle's recorder started after the data folder was exchanged for a link records where the handle's own
// connection does, in the held folder: its connection and its lock are made there, and nothing outside.
TEST(HistoryFolderSwap, TheRecordersLockIsTakenOnlyInTheHeldFolder) {
    Scene scene;
    auto opened = vorn::open_history_at(scene.history(), kNowMs);
    ASSERT_TRUE(opened) << opened.error();
    const auto outside_before = vorn::test::snapshot(scene.outside);
    scene.exchange();
    auto started = start(*opened->handle);
    EXPECT_TRUE(started) << (started ? "" : vorn::format_history_error(started.error()));
    vorn::close_history(*opened->handle);
    scene.exchange();
    EXPECT_TRUE(fs::is_regular_file(scene.data / "history.sqlite.recorder-lock"));
    EXPECT_EQ(vorn::test::snapshot(scene.outside), outside_before);
}

}  // namespace
