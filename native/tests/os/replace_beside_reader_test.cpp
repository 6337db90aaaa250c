// Every replace of a state file succeeds while a reader holds the old file open: the reader goes on reading
// the old bytes whole, and a new open finds the new ones. Where the system lets the old file lose its name
// while it is open (rename(2), POSIX semantics on Windows) the replace ends at once; where it does not (a
// plain replacing rename on Windows) it waits for the reader to let go, within its deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "control/mod.h"
#include "os/file_status.h"
#include "os/file_ops.h"
#include "os/file_system.h"
#include "os/state_folder.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Large enough that a read of a file replaced under it would come out mixed or cut short.
std::string contents(int version) {
    return json{{"version", version}, {"pad", std::string(200'000, static_cast<char>('a' + version))}}.dump(2);
}

std::string read_whole(OpenedFile& file) {
    std::string out;
    char buf[8192];
    for (;;) {
        auto n = file.read_at(out.size(), buf, sizeof buf);
        if (!n || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

std::string read_fresh(const fs::path& path) {
    auto file = open_for_reading(path_to_utf8(path));
    return file ? read_whole(**file) : "<cannot open>";
}

struct ReplaceCase {
    const char* name;
    // Writes `bytes` over the file at `path`; empty when it succeeded, else the failure.
    std::function<std::string(const fs::path& path, const std::string& bytes)> replace;
};

const std::vector<ReplaceCase>& replace_cases() {
    static const std::vector<ReplaceCase> cases = {
        {"replace_file",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             auto r = replace_file(default_file_system(), path, bytes);
             return r ? "" : r.error().error.message;
         }},
        {"write_file_atomic",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             auto r = write_file_atomic(default_file_system(), path, bytes);
             return r ? "" : r.error().message;
         }},
        {"write_json_atomically",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             auto r = write_json_atomically(path, json::parse(bytes));
             return r ? "" : r.error();
         }},
        {"write_owner_only_file_atomic",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             auto r = write_owner_only_file_atomic(path_to_utf8(path), bytes);
             return r ? "" : r.error().message;
         }},
        // The stores' writes inside the folder a request holds.
        {"StateFolder::write",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             auto folder = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(path.parent_path()));
             if (!folder) return "open: " + folder.error().message;
             auto r = folder->write(path_to_utf8(path.filename()), bytes);
             return r ? "" : r.error().message;
         }},
        {"StateFolder::write_private",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             auto folder = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(path.parent_path()));
             if (!folder) return "open: " + folder.error().message;
             auto r = folder->write_private(path_to_utf8(path.filename()), bytes);
             return r ? "" : r.error().message;
         }},
        // What a set-aside or a prepared file's move uses.
        {"rename_replacing",
         [](const fs::path& path, const std::string& bytes) -> std::string {
             FileSystem& files = default_file_system();
             const fs::path staged = fs::path(path).replace_filename("staged");
             if (auto w = files.write_file(staged, bytes); !w) return "write: " + w.error().message;
             auto r = files.rename_replacing(staged, path);
             return r ? "" : r.error().message;
         }},
    };
    return cases;
}

TEST(ReplaceBesideReader, EveryReplaceSucceedsWhileAReaderHoldsTheOldFile) {
    for (const auto& c : replace_cases()) {
        SCOPED_TRACE(c.name);
        vorn::test::TempDir dir;
        const fs::path target = dir.path() / "state.json";
        ASSERT_EQ(c.replace(target, contents(1)), "");
        auto reader = open_for_reading(path_to_utf8(target));
        ASSERT_TRUE(reader.has_value());

        auto replaced = std::async(std::launch::async, [&] { return c.replace(target, contents(2)); });
        // Given a moment to finish beside the open reader; one that must wait for the reader goes on
        // waiting while the reader reads and lets go.
        const bool ended_beside_reader = replaced.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
        EXPECT_EQ(read_whole(**reader), contents(1));
        if (ended_beside_reader) EXPECT_EQ(read_fresh(target), contents(2));
        reader->reset();

        EXPECT_EQ(replaced.get(), "");
        EXPECT_EQ(read_fresh(target), contents(2));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(path_to_utf8(e.path().filename()));
        EXPECT_EQ(names, std::vector<std::string>{"state.json"}) << "a temporary or the old file stayed";
    }
}

// Each reader of a state file reading in a loop beside a writer replacing the file: every replace succeeds,
// and every read finds one of the two contents whole.
TEST(ReplaceBesideReader, ReadersInALoopNeverMakeAReplaceFail) {
    struct ReaderCase {
        const char* name;
        std::function<std::string(const fs::path&)> read;
    };
    const std::vector<ReaderCase> readers = {
        {"read_file",
         [](const fs::path& p) {
             auto r = default_file_system().read_file(p, kLargeStateFileMaxBytes);
             return r ? *r : "<" + r.error().message + ">";
         }},
        {"read_json_file",
         [](const fs::path& p) {
             auto r = read_json_file(p);
             return r && *r ? (*r)->dump(2) : "<" + (r ? std::string("absent") : r.error()) + ">";
         }},
        {"read_owner_only_file",
         [](const fs::path& p) {
             auto r = read_owner_only_file(path_to_utf8(p), kLargeStateFileMaxBytes);
             return r ? *r : "<problem " + std::to_string(static_cast<int>(r.error())) + ">";
         }},
        {"open_for_reading", [](const fs::path& p) { return read_fresh(p); }},
        {"StateFolder::read",
         [](const fs::path& p) {
             auto folder = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(p.parent_path()));
             if (!folder) return "<open: " + folder.error().message + ">";
             auto r = folder->read(path_to_utf8(p.filename()), kLargeStateFileMaxBytes);
             return r ? *r : "<" + r.error().message + ">";
         }},
        {"StateFolder::read_private",
         [](const fs::path& p) {
             auto folder = StateFolder::open_data_folder(default_file_ops(), path_to_utf8(p.parent_path()));
             if (!folder) return "<open: " + folder.error().message + ">";
             auto r = folder->read_private(path_to_utf8(p.filename()), kLargeStateFileMaxBytes);
             return r ? *r : "<problem " + std::to_string(static_cast<int>(r.error())) + ">";
         }},
    };
    constexpr int kWrites = 20;
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        vorn::test::TempDir dir;
        const fs::path target = dir.path() / "state.json";
        ASSERT_TRUE(write_owner_only_file_atomic(path_to_utf8(target), contents(0)).has_value());
        std::atomic<bool> writing{true};
        auto reads = std::async(std::launch::async, [&] {
            std::vector<std::string> odd;
            while (writing) {
                std::string got = reader.read(target);
                if (got != contents(0) && got != contents(1)) odd.push_back(got.substr(0, 80));
                // A reader that never lets go would keep a plain replacing rename out for ever.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return odd;
        });
        for (int i = 1; i <= kWrites; ++i) {
            auto written = write_owner_only_file_atomic(path_to_utf8(target), contents(i % 2));
            EXPECT_TRUE(written.has_value()) << "write " << i << ": " << (written ? "" : written.error().message);
        }
        writing = false;
        EXPECT_EQ(reads.get(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vorn::os
