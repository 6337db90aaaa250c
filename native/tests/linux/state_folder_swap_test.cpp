// The held state folders against a folder exchanged with a link to an outside folder between the open and a
// change, once (each change in turn) and in a loop: the outside folder keeps its names, sizes and times, and
// every change either lands in the held folder or fails with the sentence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "os/file_system.h"
#include "os/state_folder.h"
#include "store_swap.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'700'000'000;

struct Change {
    const char* what;
    std::function<std::expected<void, IoError>(const StateFolder&, LockQueue&)> run;
};

std::expected<void, IoError> done(auto result) {
    if (!result) return std::unexpected(IoError{IoKind::Other, result.error().message});
    return {};
}

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"write", [](const StateFolder& f, LockQueue&) { return f.write("state.json", "new"); }},
        {"append", [](const StateFolder& f, LockQueue&) { return f.append("state.json", "x\n", true, false); }},
        {"create", [](const StateFolder& f, LockQueue&) { return f.append("new.jsonl", "x\n", true, true); }},
        {"remove", [](const StateFolder& f, LockQueue&) { return f.remove("notes.txt"); }},
        {"set aside", [](const StateFolder& f, LockQueue&) { return f.set_aside("state.json", "state.aside"); }},
        {"sweep", [](const StateFolder& f, LockQueue&) { return done(f.sweep_temporaries(kNow + 86'400 * 365)); }},
        {"lock", [](const StateFolder& f, LockQueue& q) { return done(f.lock(q, "cleanup.lock", 0ms, 1ms)); }},
    };
    return all;
}

void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
}

TEST(StateFolderSwap, EachChangeAfterItsFolderWasExchangedWithALinkFailsAndLeavesTheOutsideAlone) {
    for (const char* swapped : {"cleanup/plans", "cleanup"}) {
        for (const auto& change : changes()) {
            SCOPED_TRACE(std::string(change.what) + " with " + swapped + " exchanged");
            test::TempDir dir;
            const fs::path data = dir.path() / "data";
            const fs::path outside = dir.path() / "outside";
            test::fill_outside(outside);
            fs::create_directories(data / "cleanup" / "plans");
            auto root = StateFolder::open_data_folder(default_file_ops(), data.string());
            ASSERT_TRUE(root);
            auto plans = root->open_below("cleanup/plans", false);
            ASSERT_TRUE(plans);
            // The same names inside, so a change led outside would succeed there.
            for (const char* name : {"state.json", "notes.txt"}) std::ofstream(data / "cleanup" / "plans" / name) << "own\n";
            const fs::path link = dir.path() / "link";
            fs::create_directory_symlink(outside, link);
            exchange(data / swapped, link);
            const auto before = test::snapshot(outside);

            LockQueue queue;
            auto changed = change.run(*plans, queue);
            ASSERT_FALSE(changed) << "a change went ahead in a folder no longer at its place";
            EXPECT_NE(changed.error().message.find("the plans folder was moved or replaced after it was opened"),
                      std::string::npos)
                << changed.error().message;
            EXPECT_EQ(test::snapshot(outside), before);
        }
    }
}

TEST(StateFolderSwap, ChangesWhileTheFolderIsExchangedInALoopNeverReachTheOutside) {
    std::vector<test::SwapRow> rows;
    for (const char* folder : {"cleanup/plans", "cleanup"}) {
        rows.push_back({std::string("the module's changes, ") + folder + " exchanged", folder,
                        [](const fs::path& data, const fs::path&) { fs::create_directories(data / "cleanup" / "plans"); },
                        [](const fs::path& data, const fs::path&, const std::function<void(const std::string&)>& check) {
                            auto root = StateFolder::open_data_folder(default_file_ops(), data.string());
                            if (!root) return check(R"({"ok":false,"error":{"code":"io","message":"open"}})");
                            auto plans = root->open_below("cleanup/plans", false);
                            LockQueue queue;
                            for (const auto& change : changes()) {
                                std::string message = plans ? std::string() : plans.error().message;
                                if (plans) {
                                    // Something of each name, so a change led outside would succeed there.
                                    (void)plans->write("notes.txt", "own\n");
                                    (void)plans->write("state.json", "own\n");
                                    auto changed = change.run(*plans, queue);
                                    if (!changed) message = changed.error().message;
                                    (void)plans->remove("state.aside");
                                    (void)plans->remove("new.jsonl");
                                }
                                check(message.empty() ? std::string(R"({"ok":true})")
                                                      : nlohmann::json{{"ok", false},
                                                                       {"error", {{"code", "io"}, {"message", message}}}}
                                                            .dump());
                            }
                        }});
    }
    test::run_swap_rows(rows, 50);
}

}  // namespace
}  // namespace vorn::os
