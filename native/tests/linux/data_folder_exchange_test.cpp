// The stores that keep their files in the data folder itself (game mode's saved state and last revert, the
// storage timeline) facing the data folder exchanged after it was opened, with a link to an outside copy or
// with another folder: each change fails with the sentence, and no file anywhere is made, changed or removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/gamer/gamer_apply.h"
#include "control/pro/storage_timeline.h"
#include "os/file_system.h"
#include "os/state_folder.h"
#include "store_swap.h"
#include "temp_dir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Swaps the two names in one step, so neither is ever missing, and a link is swapped itself rather
// than what it leads to. Both must exist. A failed ASSERT here returns only from this helper: the
// caller runs on, with the failure recorded.
void exchange(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a << " " << b;
}

// Exchanges the data folder right after the request opened it by its path.
class ExchangeAfterOpen : public os::ForwardingFileOps {
public:
    explicit ExchangeAfterOpen(std::function<void()> exchange)
        : ForwardingFileOps(os::default_file_ops()), exchange_(std::move(exchange)) {}
    // The real open comes first, so the folder handed back was opened before its name came to mean
    // something else.
    std::expected<os::FolderPtr, os::IoError> open_folder(const std::string& path) override {
        auto opened = target().open_folder(path);
        // The member is emptied before the call, so only the first open exchanges. A second
        // exchange would put the data folder back at its name and undo what is being tested.
        if (exchange_) std::exchange(exchange_, nullptr)();
        return opened;
    }

private:
    std::function<void()> exchange_;
};

// One row of the table. `run` must call `exchange` once, between opening the folder and changing
// it, because the test takes its reference snapshot inside that callback. It returns the error's
// sentence on failure and an empty success otherwise.
struct Writer {
    const char* what;
    const char* refusal;  // how the sentence ends
    // Opens the data folder at `data`, calls `exchange` once it is open, then makes the change.
    std::function<std::expected<void, std::string>(const fs::path& data, const std::function<void()>& exchange)> run;
};

// Keeps the order each case depends on: open, exchange, change. If the open fails, `exchange` is
// never called, and the open's own message goes back to the test, which then does not find the
// expected refusal in it.
std::expected<void, std::string> held_then(const fs::path& data, const std::function<void()>& exchange,
                                           const std::function<std::expected<void, std::string>(const os::StateFolder&)>& change) {
    auto held = os::StateFolder::open_data_folder(os::default_file_ops(), data.string());
    if (!held) return std::unexpected(held.error().message);
    exchange();
    return change(*held);
}

// Drops the value of a successful result and keeps its error, so calls with different result types
// fit the one signature of `Writer::run`.
template <typename T>
std::expected<void, std::string> done(const std::expected<T, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"game mode's saved state", "so the file is not written",
         [](const fs::path& data, const std::function<void()>& exchange) {
             // The first apply's save: nothing saved yet.
             fs::remove(data / kSavedStateFile);
             // The file is removed before the exchange callback takes its snapshot, so the removal
             // does not count as a change. The copy on the other side still has its saved state.
             return held_then(data, exchange, [](const os::StateFolder& held) {
                 return write_saved_gamer_state(held, json{{"touched", {"power_plan"}}, {"planGuid", "new"}});
             });
         }},
        {"game mode's last revert", "so nothing is moved",
         [](const fs::path& data, const std::function<void()>& exchange) {
             return held_then(data, exchange, [](const os::StateFolder& held) { return archive_gamer_state(held); });
         }},
        {"a damaged saved state set aside", "so nothing is moved",
         [](const fs::path& data, const std::function<void()>& exchange) {
             // Only the data folder's file is damaged; the copy made earlier stays valid. A read
             // led to the other side would therefore succeed, return an empty success below, and
             // fail the test.
             std::ofstream(data / kSavedStateFile) << "{damaged";
             return held_then(data, exchange, [](const os::StateFolder& held) -> std::expected<void, std::string> {
                 auto read = read_saved_gamer_state(held, 1'700'000'000);
                 if (read) return {};
                 return std::unexpected(read.error().message);
             });
         }},
        {"the storage timeline", "so the file is not written",
         [](const fs::path& data, const std::function<void()>& exchange) {
             return held_then(data, exchange, [](const os::StateFolder& held) {
                 return pro::write_state_file(held, pro::kTimelineFileName, R"({"version":1,"snapshots":[]})");
             });
         }},
        {"the storage timeline by its path", "so the file is not written",
         [](const fs::path& data, const std::function<void()>& exchange) {
             // Here the writer is given a path and opens the folder itself, so `held_then` has no
             // moment to step in. The wrapped file operations run the exchange inside that open
             // instead.
             ExchangeAfterOpen ops(exchange);
             return pro::write_state_file(data, pro::kTimelineFileName, R"({"version":1,"snapshots":[]})", ops);
         }},
        {"the storage timeline forgotten", "so nothing is removed",
         [](const fs::path& data, const std::function<void()>& exchange) {
             return held_then(data, exchange, [](const os::StateFolder& held) {
                 return done(pro::remove_state_file(held, pro::kTimelineFileName));
             });
         }},
        {"a damaged storage timeline set aside", "so nothing is moved",
         [](const fs::path& data, const std::function<void()>& exchange) {
             return held_then(data, exchange, [](const os::StateFolder& held) {
                 return done(pro::set_aside_timeline(held, 1'700'000'000));
             });
         }},
    };
    return all;
}

TEST(DataFolderExchange, EveryWriteIntoTheDataFolderAfterItWasExchangedFailsAndChangesNothingAnywhere) {
    // Seven writers in two passes make fourteen runs, each in a fresh temporary folder, so no run
    // sees the files of another.
    for (const bool with_link : {true, false}) {
        for (const auto& writer : writers()) {
            SCOPED_TRACE(std::string(writer.what) + (with_link ? ", exchanged with a link to an outside copy"
                                                                : ", exchanged with another folder"));
            test::TempDir dir;
            const fs::path data = dir.path() / "data";
            fs::create_directories(data);
            std::ofstream(data / kSavedStateFile) << R"({"touched":["power_plan"],"planGuid":"old"})";
            std::ofstream(data / kLastRevertFile) << R"({"touched":[]})";
            std::ofstream(data / pro::kTimelineFileName) << R"({"version":1,"snapshots":[]})";
            // The other side starts as a copy, so a change led there would find every name it expects.
            const fs::path other = dir.path() / (with_link ? "outside" : "other");
            fs::copy(data, other, fs::copy_options::recursive);
            // After the exchange, `data` is either the link that leads to "outside" or the copy
            // itself, and the folder that was opened stands at "link" or "other".
            const fs::path swapped_with = with_link ? dir.path() / "link" : other;
            if (with_link) fs::create_directory_symlink(other, swapped_with);
            test::SwapSnapshot before;
            auto changed = writer.run(data, [&] {
                exchange(data, swapped_with);
                // Taken after the exchange, which itself changes the tree, and from the common
                // parent, so it covers the opened folder and the other side alike. Whatever
                // differs later was done by the writer.
                before = test::snapshot(dir.path());
            });
            ASSERT_FALSE(changed) << "a write went ahead in a data folder no longer at its place";
            // The sentence is a shared beginning plus the row's own ending, for example "was
            // opened, so nothing is moved". It is searched for, so other text may stand around it.
            EXPECT_NE(changed.error().find("the data folder was moved or replaced after it was opened, " +
                                           std::string(writer.refusal)),
                      std::string::npos)
                << changed.error();
            // An empty snapshot means the callback never ran, so the refusal would have come
            // without any exchange.
            ASSERT_FALSE(before.empty());
            EXPECT_EQ(test::snapshot(dir.path()), before);
        }
    }
}

}  // namespace
}  // namespace vorn
