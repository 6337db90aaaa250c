// A second thread swaps a folder on an item's way for a link to a folder outside the home, atomically and
// over and over, while execute, undo and purge run. Whatever the timing, nothing outside the home changes and
// every item is at exactly one of its places.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <thread>

#include "change_fixture.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

constexpr int kRounds = 200;

// Every entry below `dir` with its size (-1 for a folder or link), links not followed. The stand-ins are
// never written to, so a change is a name that appears or disappears.
std::map<std::string, std::intmax_t> snapshot(const std::string& dir) {
    std::map<std::string, std::intmax_t> out;
    for (auto& e : fs::recursive_directory_iterator(os::path_from_utf8(dir)))
        out[e.path().string()] = e.is_regular_file() && !e.is_symlink() ? static_cast<std::intmax_t>(e.file_size()) : -1;
    return out;
}

// Exchanges `folder` with `link` (a link to a folder outside the home) as fast as it can, until stopped; then
// leaves the folder at its own name again.
class Swapper {
public:
    Swapper(std::string folder, std::string link) : folder_(std::move(folder)), link_(std::move(link)) {
        thread_ = std::thread([this] {
            while (!stop_.load(std::memory_order_relaxed)) exchange();
        });
    }
    ~Swapper() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        thread_.join();
        std::error_code ec;
        if (fs::is_symlink(os::path_from_utf8(folder_), ec)) exchange();
    }

private:
    void exchange() { ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE); }

    std::string folder_, link_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Journal lines written without forcing them to the disk: what is under test here is where files go, and
// hundreds of rounds must stay quick.
class WithoutSync : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> append(const std::string& path, std::string_view data, bool) override {
        return target().append(path, data, false);
    }
    std::expected<void, os::IoError> append_at(os::Folder& dir, const std::string& name, std::string_view data, bool,
                                               bool create) override {
        return target().append_at(dir, name, data, false, create);
    }
};

class SwapRace : public ChangeFixture {
protected:
    void SetUp() override {
        ChangeFixture::SetUp();
        outside = fx.root() + "/outside";
        fs::create_directories(os::path_from_utf8(outside));
        io.files = &quick;
    }
    // A fresh link to the outside folder for each round, inside the home next to nothing the operations touch
    // (an operation that removes the link it meets would otherwise end the swapping for good).
    std::string new_link(int round) {
        std::string link = fx.path("swap-link-" + std::to_string(round));
        fs::create_directory_symlink(os::path_from_utf8(outside), os::path_from_utf8(link));
        return link;
    }
    // A file outside with the name and size an item will have, so a followed link finds a perfect stand-in.
    void outside_file(const std::string& name) {
        std::ofstream(os::path_from_utf8(outside + "/" + name)) << std::string(100, 'o');
        CleanupFixture::set_mtime(outside + "/" + name, kOld);
    }
    void expect_outside_unchanged(const std::map<std::string, std::intmax_t>& before, int round) {
        EXPECT_EQ(snapshot(outside), before) << "round " << round << ": something outside the home changed";
    }
    // This round's items are each at their place or in the holding folder, never both, never neither, as
    // the run's journal says.
    void expect_in_one_place(const std::string& run_id, int round) {
        RunRecord run = load(run_id);
        for (const auto& e : run.entries) {
            bool home = present(e.from), held = present(e.to);
            EXPECT_NE(home, held) << "round " << round << ": " << e.from << (home ? " is at both places" : " is lost");
            EXPECT_EQ(held, e.status == "moved") << "round " << round << ": " << e.from << " journalled " << e.status;
        }
    }

    std::string outside;
    WithoutSync quick{os::default_file_ops()};
};

// One plan serves every round (saving a plan forces it to the disk); each round runs on its own items.
TEST_F(SwapRace, ExecuteNeverMovesAFileFromBehindASwappedFolder) {
    std::string sub = fx.dir("AppData/Local/Temp/sub", kOld);
    std::vector<std::string> items;
    for (int round = 0; round < kRounds; ++round)
        for (const char* n : {"a", "b"}) {
            std::string name = "r" + std::to_string(round) + n;
            items.push_back(aged("sub/" + name));
            outside_file(name);
        }
    Plan plan = make_plan(items);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        std::vector<std::string> ids{plan.items[2 * round].id, plan.items[2 * round + 1].id};
        auto before = snapshot(outside);
        std::string run_id;
        {
            Swapper swapping(sub, new_link(round));
            json ran = execute(plan, ids, execute_token(plan, ids));
            run_id = ran.value("runId", "");
        }
        expect_outside_unchanged(before, round);
        // Refused before it began (a way through a link fails the checks): then nothing moved.
        if (run_id.empty())
            for (int i : {0, 1}) EXPECT_TRUE(present(plan.items[2 * round + i].path)) << round;
        else
            expect_in_one_place(run_id, round);
    }
}

TEST_F(SwapRace, UndoNeverPutsAnItemBackBehindASwappedFolder) {
    std::string sub = fx.dir("AppData/Local/Temp/sub", kOld);
    std::vector<std::string> items;
    for (int round = 0; round < kRounds; ++round)
        for (const char* n : {"a", "b"}) items.push_back(aged("sub/r" + std::to_string(round) + n));
    Plan plan = make_plan(items);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        std::vector<std::string> ids{plan.items[2 * round].id, plan.items[2 * round + 1].id};
        json ran = execute(plan, ids, execute_token(plan, ids));
        ASSERT_TRUE(ran["ok"]) << ran.dump();
        auto before = snapshot(outside);
        {
            Swapper swapping(sub, new_link(round));
            undo(ran["runId"]);
        }
        expect_outside_unchanged(before, round);
        // A failed undo leaves the item held and "moved"; a done one puts it back and journals "restored".
        RunRecord run = load(ran["runId"]);
        for (std::size_t i = 0; i < run.entries.size(); ++i) {
            const JEntry& e = run.entries[i];
            bool home = present(e.from), held = present(ran["moved"][i]["to"]);
            EXPECT_NE(home, held) << "round " << round << ": " << e.from << (home ? " is at both places" : " is lost");
            EXPECT_EQ(home, e.status == "restored") << "round " << round << ": " << e.from << " journalled " << e.status;
        }
    }
}

TEST_F(SwapRace, PurgeNeverDeletesBehindAFolderSwappedInsideAnItem) {
    for (int i = 0; i < 4; ++i) outside_file("f" + std::to_string(i));
    auto before = snapshot(outside);
    std::vector<std::string> items;
    for (int round = 0; round < kRounds; ++round) {
        std::string item = "AppData/Local/Temp/r" + std::to_string(round);
        for (int i = 0; i < 4; ++i) fx.file(item + "/sub/f" + std::to_string(i), 100, kOld);
        fx.dir(item + "/sub", kOld);
        items.push_back(fx.dir(item, kOld));
    }
    Plan plan = make_plan(items);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        std::vector<std::string> ids{plan.items[round].id};
        json ran = execute(plan, ids, execute_token(plan, ids));
        ASSERT_TRUE(ran["ok"]) << ran.dump();
        std::string held = ran["moved"][0]["to"];
        {
            Swapper swapping(held + "/sub", new_link(round));
            purge_all(ran["runId"]);
        }
        expect_outside_unchanged(before, round);
        RunRecord run = load(ran["runId"]);
        EXPECT_FALSE(present(plan.items[round].path));
        // Purged and gone, or still held and still "moved" (or "purging", when the deletion stopped part way).
        if (run.entries[0].status == "purged") EXPECT_FALSE(present(held)) << round;
        else EXPECT_TRUE(present(held)) << round << " " << run.entries[0].status;
    }
}

}  // namespace
}  // namespace vorn::cleanup::test

#endif
