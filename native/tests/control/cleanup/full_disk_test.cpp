// Execute, undo and purge with the disk filling up at every byte of their journal writes, then space coming
// back: every journal line stays whole (a cut one never swallows the next), and every item is where its
// journal says. Both ways a write can end on a full disk are driven: cut back to what was there (as the file
// layer does), and left cut (a cut that could not be undone, as after a crash).
#include "change_fixture.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

// A disk that fills up during the step's write number `full_at` (counted from 0), after `keep` bytes of it;
// from then on every append fails as a full disk does, until space_returns(). Counted by write, not by byte
// of the whole step, since a journal line's length changes from run to run (file ids, times, free space).
class FullFromByte : public os::ForwardingFileOps {
public:
    FullFromByte(os::FileOps& target, std::size_t full_at, std::size_t keep, bool leave_cut)
        : ForwardingFileOps(target), full_at_(full_at), keep_(keep), leave_cut_(leave_cut) {}
    std::expected<void, os::IoError> append_at(os::Folder& dir, const std::string& name, std::string_view data,
                                               bool durable, bool create) override {
        attempts.emplace_back(data);
        if (!full_ || (!hit && attempts.size() <= full_at_) || data.empty())
            return target().append_at(dir, name, data, durable, create);
        // This write fills the disk: a new file is made all the same, and a cut part may stay behind.
        std::string_view part;
        if (!hit && leave_cut_) part = data.substr(0, std::min(keep_, data.size() - 1));
        if (create || !part.empty()) (void)target().append_at(dir, name, part, durable, create);
        hit = true;
        return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
    }
    void space_returns() { full_ = false; }

    std::vector<std::string> attempts;
    bool hit = false;

private:
    std::size_t full_at_;
    std::size_t keep_;
    bool leave_cut_;
    bool full_ = true;
};

class FullDisk : public ChangeFixture {
protected:
    // Every line of the run's journal is whole: it reads as one JSON object, or (when cuts are left) it is
    // the cut start of a line that was written, ended by a line feed of its own before anything followed.
    void expect_lines_whole(const std::string& run_id, const std::vector<std::string>& attempts, bool leave_cut,
                            const std::string& context) {
        std::string text = read_all(paths.runs_dir + "/" + run_journal_name(run_id));
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            bool ended = end != std::string::npos;
            std::string line = text.substr(start, (ended ? end : text.size()) - start);
            start = ended ? end + 1 : text.size();
            json value = json::parse(line, nullptr, false);
            if (!value.is_discarded()) {
                EXPECT_TRUE(value.is_object() && value.contains("t")) << context << ": " << line;
                continue;
            }
            bool cut_start = false;
            for (std::string attempt : attempts) {
                if (!attempt.empty() && attempt[0] == '\n') attempt.erase(0, 1);
                if (!line.empty() && attempt.size() > line.size() && attempt.compare(0, line.size(), line) == 0)
                    cut_start = true;
            }
            EXPECT_TRUE(leave_cut && cut_start) << context << ": a line joined or damaged: " << line;
            if (!ended) EXPECT_TRUE(load(run_id).cut_last_line) << context;
        }
    }

    // Each entry is where the journal says: held when "moved" (or "purging": a deletion announced, not yet
    // made), back home when "restored" or "failed", nowhere when "purged" or "gone".
    void expect_journal_true(const std::string& run_id, const std::string& context) {
        for (const auto& e : load(run_id).entries) {
            if (e.status == "moved" || e.status == "purging") {
                EXPECT_TRUE(present(e.to) && !present(e.from)) << context << ": " << e.id << " not held";
            } else if (e.status == "restored" || e.status == "failed") {
                EXPECT_TRUE(present(e.from)) << context << ": " << e.id << " " << e.status << " not at home";
            } else {
                EXPECT_TRUE(e.status == "purged" || e.status == "gone") << context << ": " << e.id << " " << e.status;
                EXPECT_FALSE(present(e.from)) << context << ": " << e.id;
                EXPECT_FALSE(present(e.to)) << context << ": " << e.id;
            }
        }
    }

    Plan two_items(int round) {
        std::string n = std::to_string(10000 + round);
        return make_plan({aged("a" + n), aged("d" + n + "/")});
    }
    // The run's journal and held folder removed once judged, so that a table of many runs stays as quick as
    // its first.
    void forget(const std::string& run_id, const Plan& plan) {
        std::error_code ec;
        if (!run_id.empty()) {
            fs::remove(os::path_from_utf8(paths.runs_dir + "/" + run_journal_name(run_id)), ec);
            fs::remove_all(os::path_from_utf8(paths.trash_dir + "/" + run_id), ec);
        }
        for (const auto& item : plan.items) fs::remove_all(os::path_from_utf8(item.path), ec);
    }
    std::string only_new_run(std::vector<std::string>& seen) {
        std::vector<std::string> now = runs();
        std::string fresh;
        for (const auto& r : now)
            if (std::find(seen.begin(), seen.end(), r) == seen.end()) fresh = r;
        seen = now;
        return fresh;
    }
};

enum class Step { Execute, Undo, Purge };

const char* step_name(Step step) {
    return step == Step::Execute ? "execute" : step == Step::Undo ? "undo" : "purge";
}

TEST_F(FullDisk, EveryByteOfEveryJournalWriteRunsOut) {
#ifdef _WIN32
    GTEST_SKIP() << "thousands of runs take too long under Wine; the journal rules are the same on every system";
#endif
    std::vector<std::string> seen = runs();
    int round = 0;
    // The step on `disk`; answers the run it concerns (empty when none was made).
    auto run_step = [&](Step step, Plan& plan, FullFromByte& disk) {
        plan = two_items(++round);
        if (step == Step::Execute) {
            (void)execute_all(plan, &disk);
            return only_new_run(seen);
        }
        EXPECT_EQ(execute_all(plan)["ok"], true);
        std::string run_id = only_new_run(seen);
        if (step == Step::Undo) (void)undo(run_id, json::object(), &disk);
        else (void)purge_all(run_id, &disk);
        return run_id;
    };
    for (Step step : {Step::Execute, Step::Undo, Step::Purge}) {
        // A round with room enough measures the step's writes.
        Plan plan;
        FullFromByte measured(os::default_file_ops(), SIZE_MAX, 0, false);
        forget(run_step(step, plan, measured), plan);
        seen = runs();
        ASSERT_FALSE(measured.attempts.empty());
        for (bool leave_cut : {false, true}) {
            // Cut back, every byte of one write ends alike (nothing of it stays): its first byte stands for
            // all. Left cut, each byte leaves another part behind.
            std::vector<std::pair<std::size_t, std::size_t>> cuts;
            for (std::size_t w = 0; w < measured.attempts.size(); ++w) {
                for (std::size_t b = 0; b < measured.attempts[w].size(); ++b) {
                    if (leave_cut || b == 0) cuts.emplace_back(w, b);
                }
            }
            for (auto [write, keep] : cuts) {
                const std::string context = std::string(step_name(step)) + (leave_cut ? " left cut" : " cut back") +
                                            " at write " + std::to_string(write) + " byte " + std::to_string(keep);
                FullFromByte disk(os::default_file_ops(), write, keep, leave_cut);
                std::string run_id = run_step(step, plan, disk);
                EXPECT_TRUE(disk.hit) << context;
                disk.space_returns();
                if (run_id.empty()) {
                    // The begin line did not fit: the run left nothing, and every item is at home.
                    EXPECT_EQ(step, Step::Execute) << context;
                    for (const auto& item : plan.items) EXPECT_TRUE(present(item.path)) << context;
                } else {
                    expect_journal_true(run_id, context);
                    // Space is back: the operation done again finishes, its lines whole after any cut one.
                    if (step == Step::Purge) (void)purge_all(run_id, &disk);
                    else (void)undo(run_id, json::object(), &disk);
                    expect_lines_whole(run_id, disk.attempts, leave_cut, context);
                    expect_journal_true(run_id, context);
                    for (const auto& e : load(run_id).entries)
                        EXPECT_EQ(e.status, step == Step::Purge ? "purged" : e.status == "failed" ? "failed" : "restored")
                            << context << ": " << e.id;
                }
                forget(run_id, plan);
                seen = runs();
                if (HasFailure()) return;
            }
        }
    }
}

#ifndef _WIN32
// The data folder on a real 2 MB file system, filled up but for a few pages while the runs are written.
class SmallFileSystem : public FullDisk {
protected:
    void SetUp() override {
        std::filesystem::create_directories(os::path_from_utf8(fx.data()));
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root; not run";
        if (::mount("tmpfs", fx.data().c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "a small file system could not be mounted here (" << std::strerror(errno) << "); not run";
        mounted_ = true;
        ChangeFixture::SetUp();
    }
    void TearDown() override {
        if (mounted_) ::umount2(fx.data().c_str(), MNT_DETACH);
    }
    // Fills the data folder's file system but for `pages` pages.
    void fill_but(int pages) {
        const std::string filler = fx.data() + "/filler";
        std::filesystem::remove(filler);
        std::ofstream out(filler, std::ios::binary);
        std::string block(4096, 'f');
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
        out.close();
        auto size = std::filesystem::file_size(filler);
        std::filesystem::resize_file(filler, size > 4096u * pages ? size - 4096u * pages : 0);
    }
    void space_returns() { std::filesystem::remove(fx.data() + "/filler"); }
    bool mounted_ = false;
};

TEST_F(SmallFileSystem, RunsOnANearlyFullDiskKeepEveryLineWhole) {
    std::vector<std::string> seen = runs();
    for (int pages = 0; pages < 4; ++pages) {
        for (Step step : {Step::Execute, Step::Undo, Step::Purge}) {
            const std::string context = "step " + std::to_string(static_cast<int>(step)) + " with " +
                                        std::to_string(pages) + " pages free";
            std::vector<Plan> plans;
            for (int i = 0; i < 6; ++i) plans.push_back(two_items(pages * 100 + static_cast<int>(step) * 10 + i));
            std::vector<std::string> run_ids;
            if (step != Step::Execute)
                for (const Plan& plan : plans) {
                    ASSERT_EQ(execute_all(plan)["ok"], true) << context;
                    run_ids.push_back(only_new_run(seen));
                }
            fill_but(pages);
            for (std::size_t i = 0; i < plans.size(); ++i) {
                if (step == Step::Execute) {
                    (void)execute_all(plans[i]);
                    if (auto fresh = only_new_run(seen); !fresh.empty()) run_ids.push_back(fresh);
                } else if (step == Step::Undo) {
                    (void)undo(run_ids[i]);
                } else {
                    (void)purge_all(run_ids[i]);
                }
            }
            space_returns();
            for (const auto& run_id : run_ids) {
                expect_journal_true(run_id, context);
                if (step == Step::Purge) (void)purge_all(run_id);
                else (void)undo(run_id);
                expect_lines_whole(run_id, {}, false, context);
                expect_journal_true(run_id, context);
            }
            if (HasFailure()) return;
        }
    }
}
#endif

}  // namespace
}  // namespace vorn::cleanup::test
