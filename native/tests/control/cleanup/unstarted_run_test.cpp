// A run refused at its start leaves nothing: a full disk at the first journal line (through the fault layer,
// and on a small real filesystem where one can be mounted) removes the journal it made and the run's folder,
// with every item at home and the approval unspent. What a crash at that moment leaves is swept by the next
// change of the store, and nothing else is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "change_fixture.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/run_sweep.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

// Makes the new journal, as the system does, and then finds the disk full: the file stands, empty.
class FullAtFirstLine : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> append_at(os::Folder& dir, const std::string& name, std::string_view data,
                                               bool durable, bool create) override {
        if (!create || tripped_) return target().append_at(dir, name, data, durable, create);
        tripped_ = true;
        if (auto made = target().append_at(dir, name, {}, false, true); !made) return made;
        return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
    }

private:
    bool tripped_ = false;
};

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(os::path_from_utf8(dir), ec)) out.insert(e.path().filename().string());
    return out;
}

enum class FullDisk { FaultLayer, SmallFilesystem };

class UnstartedRun : public ChangeFixture, public ::testing::WithParamInterface<FullDisk> {
protected:
    void TearDown() override {
#ifdef __linux__
        if (mounted_) ::umount2(fx.data().c_str(), MNT_DETACH);
#endif
    }
    // The data folder on a filesystem of a few pages, the store made again on it; false when the system
    // refuses the mount.
    bool data_on_small_filesystem() {
#ifdef __linux__
        if (::mount("tmpfs", fx.data().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
            refusal_ = std::strerror(errno);
            return false;
        }
        mounted_ = true;
        auto made = cleanup_paths(fx.request(), kNow);
        EXPECT_TRUE(made) << made.error().message;
        if (made) paths = *made;
        return made.has_value();
#else
        refusal_ = "no small filesystem can be mounted here";
        return false;
#endif
    }
    // Writes into the data folder until the filesystem has no room left.
    void fill_data_folder() const {
#ifdef __linux__
        int fd = ::open((fx.data() + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        const int why = errno;
        ::close(fd);
        ASSERT_EQ(why, ENOSPC);
#endif
    }

    std::string refusal_;
    bool mounted_ = false;
};

TEST_P(UnstartedRun, AFullDiskAtTheFirstJournalLineLeavesNothingOfTheRun) {
    FullAtFirstLine fault(os::default_file_ops());
    os::FileOps* files = &fault;
    if (GetParam() == FullDisk::SmallFilesystem) {
        if (!data_on_small_filesystem()) GTEST_SKIP() << "a small filesystem cannot be mounted: " << refusal_;
        files = nullptr;
    }
    Plan plan = make_plan({aged("one"), aged("two/")});
    const std::string token = execute_token(plan, ids_of(plan));
    ASSERT_TRUE(fs::create_directories(os::path_from_utf8(paths.trash_dir)));
    const auto runs_before = names_in(paths.runs_dir);
    const auto held_before = names_in(paths.trash_dir);
    if (GetParam() == FullDisk::SmallFilesystem) fill_data_folder();

    json refused = execute(plan, ids_of(plan), token, files);
    EXPECT_EQ(refused["error"]["code"], "io") << refused.dump();
    EXPECT_EQ(refused["error"]["message"], "cannot write journal: No space left on device") << refused.dump();
    EXPECT_EQ(names_in(paths.runs_dir), runs_before) << "the run's journal stayed";
    EXPECT_EQ(names_in(paths.trash_dir), held_before) << "the run's folder stayed";
    for (const auto& item : plan.items) EXPECT_TRUE(present(item.path)) << item.path;

    // Room again: the same approval does the work.
    std::error_code ec;
    fs::remove(os::path_from_utf8(fx.data() + "/filler"), ec);
    json ran = execute(plan, ids_of(plan), token);
    ASSERT_TRUE(ran.value("ok", false)) << ran.dump();
    EXPECT_EQ(ran["moved"].size(), 2u);
    expect_every_file_accounted(plan);
}

INSTANTIATE_TEST_SUITE_P(Disks, UnstartedRun, ::testing::Values(FullDisk::FaultLayer, FullDisk::SmallFilesystem),
                         [](const auto& info) {
                             return info.param == FullDisk::FaultLayer ? "FaultLayer" : "SmallFilesystem";
                         });

class UnstartedRunSweep : public ChangeFixture {};

// What a crash between making a run's traces and its first line leaves, beside what must stay: the next
// change sweeps the first kind only. A run folder without a journal here may be another data folder's run
// about to begin (they share the holding folder), so only one unchanged for a while goes.
TEST_F(UnstartedRunSweep, TheNextChangeSweepsWhatACrashAtTheFirstLineLeft) {
    enum Journal { kNoJournal, kEmptyJournal, kWrittenJournal };
    enum Folder { kNoFolder, kEmptyFolder, kFolderHolding };
    struct Case {
        const char* label;
        Journal journal;
        Folder folder;
        std::int64_t folder_age;
        bool journal_stays, folder_stays;
    };
    const std::vector<Case> cases = {
        {"an empty journal and its empty folder", kEmptyJournal, kEmptyFolder, 5, false, false},
        {"an empty journal alone", kEmptyJournal, kNoFolder, 0, false, false},
        {"an empty folder long unchanged, no journal", kNoJournal, kEmptyFolder, 3600, false, false},
        {"an empty folder just made, no journal", kNoJournal, kEmptyFolder, 5, false, true},
        {"an empty journal, its folder holding something", kEmptyJournal, kFolderHolding, 3600, false, true},
        {"a folder holding something, no journal", kNoJournal, kFolderHolding, 3600, false, true},
        {"a written journal and its empty folder", kWrittenJournal, kEmptyFolder, 3600, true, true},
    };
    const char* changes[] = {"execute", "undo", "purge"};
    Plan plan = make_plan({aged("item")});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string change = changes[i % 3];
        SCOPED_TRACE(std::string(c.label) + ", then " + change);
        std::string run_id = "run-" + std::string(19, '0') + std::to_string(i);
        const std::string journal = run_journal_path(paths.runs_dir, run_id);
        const std::string folder = os::join_path(paths.trash_dir, run_id);
        if (c.journal != kNoJournal)
            std::ofstream(os::path_from_utf8(journal), std::ios::binary) << (c.journal == kWrittenJournal ? "{}\n" : "");
        if (c.folder != kNoFolder) {
            fs::create_directories(os::path_from_utf8(folder));
            if (c.folder == kFolderHolding) std::ofstream(os::path_from_utf8(folder + "/kept")) << "the user's";
            CleanupFixture::set_mtime(folder, kNow - c.folder_age);
        }
        // A read is no change: it sweeps nothing, since it takes no lock that keeps an execute out.
        cleanup_request("history", fx.request(), kNow);
        EXPECT_EQ(present(journal), c.journal != kNoJournal);
        EXPECT_EQ(present(folder), c.folder != kNoFolder);

        json members{{"runId", "run-ffffffffffffffffffff"}};
        if (change == "execute")
            members = {{"planId", plan.plan_id}, {"itemIds", ids_of(plan)}, {"approvalToken", "0.0.0"}};
        cleanup_request(change, fx.request(members), kNow);
        EXPECT_EQ(present(journal), c.journal_stays);
        EXPECT_EQ(present(folder), c.folder_stays);
        if (c.folder == kFolderHolding) EXPECT_EQ(read_all(folder + "/kept"), "the user's");
    }
    // Names of another form are never taken for a run's traces.
    const std::string other_journal = os::join_path(paths.runs_dir, "notes.jsonl");
    const std::string other_folder = os::join_path(paths.trash_dir, "run-NOT-A-RUN");
    std::ofstream(os::path_from_utf8(other_journal)) << "";
    fs::create_directories(os::path_from_utf8(other_folder));
    CleanupFixture::set_mtime(other_folder, kNow - 3600);
    cleanup_request("undo", fx.request({{"runId", "run-ffffffffffffffffffff"}}), kNow);
    EXPECT_TRUE(present(other_journal));
    EXPECT_TRUE(present(other_folder));
}

// A runs folder and a holding folder of very many names: each change looks at a part of each, and later
// changes take the rest, so every trace of a cut-off start goes in the end and nothing else does.
TEST_F(UnstartedRunSweep, ACrowdedStoreIsSweptAPartPerChange) {
    const int kCount = 700;
    auto id_of = [](int i) {
        std::string digits = std::to_string(i);
        return "run-" + std::string(20 - digits.size(), '0') + digits;
    };
    for (int i = 0; i < kCount; ++i) {
        // Odd ones are a crash's traces (an empty journal); even ones a run's (a written journal, its folder).
        std::ofstream(os::path_from_utf8(run_journal_path(paths.runs_dir, id_of(i))), std::ios::binary)
            << (i % 2 ? "" : "{}\n");
        fs::create_directories(os::path_from_utf8(os::join_path(paths.trash_dir, id_of(i))));
    }
    auto traces_left = [&] {
        int left = 0;
        for (int i = 1; i < kCount; i += 2)
            left += present(run_journal_path(paths.runs_dir, id_of(i))) +
                    present(os::join_path(paths.trash_dir, id_of(i)));
        return left;
    };
    ASSERT_EQ(traces_left(), kCount);
    EXPECT_GT(sweep_unstarted_runs(os::default_file_ops(), paths), 0u);
    EXPECT_GT(traces_left(), 0) << "one change looked at the whole folder";
    for (int change = 0; change < 100 && traces_left() > 0; ++change) (void)sweep_unstarted_runs(os::default_file_ops(), paths);
    EXPECT_EQ(traces_left(), 0);
    for (int i = 0; i < kCount; i += 2) {
        EXPECT_TRUE(present(run_journal_path(paths.runs_dir, id_of(i)))) << i;
        EXPECT_TRUE(present(os::join_path(paths.trash_dir, id_of(i)))) << i;
    }
}

}  // namespace
}  // namespace vorn::cleanup::test
