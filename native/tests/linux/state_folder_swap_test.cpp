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

// Checks that a StateFolder opened before its path was exchanged with a link refuses to change
// anything afterwards. Both tests take their operations from changes(), so a change added there is
// covered by both. The first test makes one exchange and compares snapshots around each change.
// The second hands the same changes to run_swap_rows, with a callback that reports each outcome as
// a JSON reply.
constexpr std::int64_t kNow = 1'700'000'000;

struct Change {
    const char* what;
    // Gets the held folder and a queue that only the lock change uses. Failures come back as an
    // IoError, whose message is what the tests look at.
    std::function<std::expected<void, IoError>(const StateFolder&, LockQueue&)> run;
};

// Brings changes that return a value on success, such as an opened folder or a lock, to the common
// void form. The value is dropped with the parameter when this returns. Of an error only the
// message survives, and its kind becomes Other.
std::expected<void, IoError> done(auto result) {
    if (!result) return std::unexpected(IoError{IoKind::Other, result.error().message});
    return {};
}

// Built once and shared by both tests, so the entries must not keep state between runs. Truncate,
// remove and set aside need notes.txt or state.json to exist, and the callers write these before
// each change. The sweep is given a time 365 days after kNow: 1,700,000,000 + 31,536,000 =
// 1,731,536,000.
const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"write", [](const StateFolder& f, LockQueue&) { return f.write("state.json", "new"); }},
        {"write private", [](const StateFolder& f, LockQueue&) { return f.write_private("key", "new"); }},
        {"truncate", [](const StateFolder& f, LockQueue&) { return f.truncate("notes.txt", 1); }},
        {"make a folder", [](const StateFolder& f, LockQueue&) { return done(f.open("made", true)); }},
        {"append", [](const StateFolder& f, LockQueue&) { return f.append("state.json", "x\n", true, false); }},
        {"create", [](const StateFolder& f, LockQueue&) { return f.append("new.jsonl", "x\n", true, true); }},
        {"remove", [](const StateFolder& f, LockQueue&) { return f.remove("notes.txt"); }},
        {"set aside", [](const StateFolder& f, LockQueue&) { return f.set_aside("state.json", "state.aside"); }},
        {"sweep", [](const StateFolder& f, LockQueue&) { return done(f.sweep_temporaries(kNow + 86'400 * 365)); }},
        {"lock", [](const StateFolder& f, LockQueue& q) { return done(f.lock(q, "cleanup.lock", 0ms, 1ms)); }},
    };
    return all;
}

// Swaps two existing names in one atomic step, so at no moment is either of them missing. Both
// must be on the same file system. A link is exchanged as a link, not followed.
void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
}

TEST(StateFolderSwap, EachChangeAfterItsFolderWasExchangedWithALinkFailsAndLeavesTheOutsideAlone) {
    struct Place {
        const char* swapped;  // below the data folder; empty: the data folder itself
        bool in_data_folder;  // the changes are made in the data folder itself, not in plans
    };
    // Four places by ten changes make 40 cases. Exchanging cleanup or the data folder leaves plans
    // itself untouched but changes where its path leads, so a check of the last component alone
    // wouldn't notice it.
    for (const Place place : {Place{"cleanup/plans", false}, Place{"cleanup", false}, Place{"", false}, Place{"", true}}) {
        for (const auto& change : changes()) {
            SCOPED_TRACE(std::string(change.what) + (place.in_data_folder ? " in the data folder" : " in plans") +
                         " with " + (*place.swapped ? place.swapped : "the data folder") + " exchanged");
            test::TempDir dir;
            const fs::path data = dir.path() / "data";
            const fs::path outside = dir.path() / "outside";
            test::fill_outside(outside);
            fs::create_directories(data / "cleanup" / "plans");
            // Both folders are opened before the exchange. Opened after it, they would test the
            // opening of a link and not a change through a folder already held.
            auto root = StateFolder::open_data_folder(default_file_ops(), data.string());
            ASSERT_TRUE(root);
            auto plans = root->open_below("cleanup/plans", false);
            ASSERT_TRUE(plans);
            const StateFolder& changed = place.in_data_folder ? *root : *plans;
            // The same names inside, so a change led outside would succeed there.
            for (const char* name : {"state.json", "notes.txt", "key"})
                std::ofstream(fs::path(changed.path()) / name) << "own\n";
            const fs::path link = dir.path() / "link";
            fs::create_directory_symlink(outside, link);
            // With cleanup/plans as the place, data/cleanup/plans is now the link to outside, and
            // the real plans folder stands at dir/link.
            exchange(*place.swapped ? data / place.swapped : data, link);
            // The held folders now stand at the link's name: nothing changes there either.
            const auto before = test::snapshot(outside);
            // Both snapshots are taken after the files are written and the exchange is made, so
            // that any difference found later comes from the change alone. The name link now leads
            // to the real folder.
            const auto held_before = test::snapshot(link);

            LockQueue queue;
            auto changed_now = change.run(changed, queue);
            ASSERT_FALSE(changed_now) << "a change went ahead in a folder no longer at its place";
            // The sentence names the folder the change was made in, not the one exchanged: with
            // the data folder swapped and a change in plans, it still says "the plans folder".
            EXPECT_NE(changed_now.error().message.find(std::string(place.in_data_folder ? "the data" : "the plans") +
                                                       " folder was moved or replaced after it was opened"),
                      std::string::npos)
                << changed_now.error().message;
            EXPECT_EQ(test::snapshot(outside), before);
            // The held folder must stay as it was too: a refused change may not leave a half-made
            // file or a new time in the folder that was moved away.
            EXPECT_EQ(test::snapshot(link), held_before);
        }
    }
}

// Each row gives a folder to exchange, a setup that makes cleanup/plans, and a body that runs the
// changes. An empty folder name stands for the data folder itself.
TEST(StateFolderSwap, ChangesWhileTheFolderIsExchangedInALoopNeverReachTheOutside) {
    std::vector<test::SwapRow> rows;
    for (const char* folder : {"cleanup/plans", "cleanup", ""}) {
        rows.push_back({std::string("the module's changes, ") + (*folder ? folder : "the data folder") + " exchanged", folder,
                        [](const fs::path& data, const fs::path&) { fs::create_directories(data / "cleanup" / "plans"); },
                        [](const fs::path& data, const fs::path&, const std::function<void(const std::string&)>& check) {
                            // Opened again in each run of the body, since an exchange may come at
                            // any point, even during the open. A failed open is a valid outcome
                            // here and is reported as an io error.
                            auto root = StateFolder::open_data_folder(default_file_ops(), data.string());
                            if (!root) return check(R"({"ok":false,"error":{"code":"io","message":"open"}})");
                            auto plans = root->open_below("cleanup/plans", false);
                            LockQueue queue;
                            for (const auto& change : changes()) {
                                // When plans couldn't be opened, its error is reported once for
                                // each change, so the number of replies stays the same either way.
                                std::string message = plans ? std::string() : plans.error().message;
                                if (plans) {
                                    // Something of each name, so a change led outside would succeed there.
                                    (void)plans->write("notes.txt", "own\n");
                                    (void)plans->write("state.json", "own\n");
                                    // The two writes before it may fail when an exchange comes in
                                    // between, and their results are dropped: only this change is
                                    // reported. The removes after it clear what set aside and
                                    // create leave behind, so that the next round starts with
                                    // those names free.
                                    auto changed = change.run(*plans, queue);
                                    if (!changed) message = changed.error().message;
                                    (void)plans->remove("state.aside");
                                    (void)plans->remove("new.jsonl");
                                }
                                // An empty message stands for success and gives {"ok":true}.
                                // Otherwise the text is put in through the JSON library, which
                                // escapes quotes and other special characters in it.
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
