// A store folder below the data folder exchanged with a link to a folder outside, as a program of the same
// user would do it: `snapshot` records an outside folder (names, kinds, sizes, modification times),
// `FolderExchanger` swaps a folder and a link in a loop in a thread (renameat2 with RENAME_EXCHANGE), and
// `run_swap_rows` runs a table of stores' requests against that loop for a fixed number of rounds, checking
// that the outside folder is unchanged and that every answer is ok or a clear error. A store adds its rows.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.h"

namespace vorn::test {

struct SwapEntry {
    char kind = '?';  // 'f' file, 'd' folder, 'l' link, 'o' other
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string link;  // a link's target
    bool operator==(const SwapEntry& o) const {
        return std::tie(kind, size, mtime_ns, link) == std::tie(o.kind, o.size, o.mtime_ns, o.link);
    }
};
using SwapSnapshot = std::map<std::string, SwapEntry>;

inline void PrintTo(const SwapEntry& e, std::ostream* out) {
    *out << e.kind << " " << e.size << " bytes, modified " << e.mtime_ns << (e.link.empty() ? "" : " -> ") << e.link;
}

inline std::ostream& operator<<(std::ostream& out, const SwapSnapshot& s) {
    for (const auto& [name, e] : s) out << name << " " << e.kind << " " << e.size << " " << e.mtime_ns << "\n";
    return out;
}

// Every entry below `root` (never following a link), by its path relative to `root`.
inline SwapSnapshot snapshot(const std::filesystem::path& root) {
    SwapSnapshot out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        SwapEntry e;
        e.kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'o';
        e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
        e.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        if (e.kind == 'l') e.link = std::filesystem::read_symlink(it->path(), ec).string();
        out[std::filesystem::relative(it->path(), root).string()] = e;
    }
    return out;
}

// Exchanges `folder` with a link to `outside` (made beside it as "<name>.swap") over and over until stopped;
// stopping leaves the folder at its name and removes the link.
class FolderExchanger {
public:
    FolderExchanger(std::filesystem::path folder, const std::filesystem::path& outside)
        : folder_(std::move(folder)), link_(folder_.string() + ".swap") {
        std::filesystem::create_directory_symlink(outside, link_);
    }
    ~FolderExchanger() { stop(); }
    FolderExchanger(const FolderExchanger&) = delete;
    FolderExchanger& operator=(const FolderExchanger&) = delete;

    void start() {
        thread_ = std::thread([this] {
            bool swapped = false;
            while (!stop_.load()) {
                if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) {
                    swapped = !swapped;
                    exchanges_.fetch_add(1);
                }
                // The link stands briefly, the folder longer, so requests get far enough to meet a swap
                // between their checks and their changes, not only at their first step.
                std::this_thread::sleep_for(std::chrono::microseconds(swapped ? 50 : 400));
            }
            if (swapped) ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
        });
    }
    void stop() {
        if (!thread_.joinable()) return;
        stop_.store(true);
        thread_.join();
        std::error_code ec;
        std::filesystem::remove(link_, ec);
    }
    std::size_t exchanges() const { return exchanges_.load(); }

private:
    std::filesystem::path folder_;
    std::filesystem::path link_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> exchanges_{0};
    std::thread thread_;
};

// A control reply is ok (true), or an error with a code and a sentence.
inline bool expect_ok_or_clear_error(const std::string& reply) {
    auto j = nlohmann::json::parse(reply, nullptr, false);
    EXPECT_TRUE(j.is_object()) << reply;
    if (!j.is_object()) return false;
    if (j.value("ok", false)) return true;
    EXPECT_TRUE(j.contains("error") && j["error"].is_object()) << reply;
    if (!j.contains("error") || !j["error"].is_object()) return false;
    EXPECT_FALSE(j["error"].value("code", std::string()).empty()) << reply;
    EXPECT_FALSE(j["error"].value("message", std::string()).empty()) << reply;
    return false;
}

// One store's requests facing one of its folders exchanged with a link to an outside folder.
struct SwapRow {
    std::string label;
    // The folder to exchange, below the data folder ("cleanup/plans"); empty: the data folder itself.
    std::string folder;
    // Makes the store's state in `data` (and the user's files under `home`) before the loop.
    std::function<void(const std::filesystem::path& data, const std::filesystem::path& home)> prepare;
    // One round of requests; each reply goes to `check`.
    std::function<void(const std::filesystem::path& data, const std::filesystem::path& home,
                       const std::function<void(const std::string&)>& check)>
        round;
};

// Fills `outside` as a store folder of a user would look: files of the store's own kinds, old enough for any
// pruning, a temporary of a cut-off write, a folder.
inline void fill_outside(const std::filesystem::path& outside) {
    namespace fs = std::filesystem;
    fs::create_directories(outside / "inner");
    const std::string hex(32, 'a');
    for (const std::string& name :
         {std::string("plan-0000000000000000000a.json"), std::string("run-000000000000000000a1.jsonl"),
          std::string("notes.txt"), std::string("x.tmp.txt"), std::string("state.json"), std::string("key"),
          std::string("cleanup.lock"), "a.json.tmp-" + hex, std::string("inner/own.json")}) {
        std::ofstream(outside / name, std::ios::binary) << "the user's own " << name << "\n";
        fs::last_write_time(outside / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    }
}

// Runs each row for `rounds` rounds while its folder is exchanged in a loop.
inline void run_swap_rows(const std::vector<SwapRow>& rows, int rounds) {
    namespace fs = std::filesystem;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        const fs::path data = dir.path() / "data";
        const fs::path home = dir.path() / "home";
        const fs::path outside = dir.path() / "outside";
        fs::create_directories(data);
        fs::create_directories(home);
        fill_outside(outside);
        row.prepare(data, home);
        const fs::path folder = row.folder.empty() ? data : data / row.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << "the row's folder was not made";
        const SwapSnapshot before = snapshot(outside);
        std::size_t replies = 0, ok = 0;
        {
            FolderExchanger exchanger(folder, outside);
            exchanger.start();
            for (int i = 0; i < rounds; ++i)
                row.round(data, home, [&](const std::string& reply) {
                    ++replies;
                    if (expect_ok_or_clear_error(reply)) ++ok;
                });
            exchanger.stop();
            EXPECT_GT(exchanger.exchanges(), 0u);
        }
        std::cout << row.label << ": " << ok << " of " << replies << " replies ok\n";
        // Once the folder stays at its place, the store works again: nothing the swaps did lasts.
        std::size_t calm = 0;
        row.round(data, home, [&](const std::string& reply) {
            ++calm;
            EXPECT_TRUE(expect_ok_or_clear_error(reply)) << "after the exchanges: " << reply;
        });
        EXPECT_GT(calm, 0u);
        EXPECT_EQ(snapshot(outside), before) << "the outside folder changed";
    }
}

}  // namespace vorn::test
