// A fixture home (the signed-in user's home for the length of a test: HOME set, USERPROFILE cleared) with a
// data folder, and a machine whose answers a test can fake one at a time: the volume of chosen paths, folders
// that cannot be written, the process list, the volume list, the folder reader and the monotonic clock.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_fixture.h"
#include "control/pro/pro_system.h"

namespace vorn::pro::test {

using cleanup::test::HomeEnv;
using cleanup::test::kNow;

class FakeSystem : public ProSystem {
public:
    std::map<std::string, std::uint64_t> volumes;
    std::set<std::string> unwritable;
    std::vector<std::string> process_list;
    int process_listings = 0;
    std::vector<os::DiskInfo> disk_list;
    std::function<std::int64_t()> clock;
    std::shared_ptr<os::DirReader> reader;

    std::expected<os::FileStatus, os::DirError> status(const std::string& path, bool follow) override {
        auto st = ProSystem::status(path, follow);
        if (st)
            if (auto it = volumes.find(path); it != volumes.end()) st->volume = it->second;
        return st;
    }
    bool folder_writable(const std::string& dir) override {
        return !unwritable.count(dir) && ProSystem::folder_writable(dir);
    }
    std::vector<std::string> process_names() override {
        ++process_listings;
        return process_list;
    }
    std::vector<os::DiskInfo> disks() override { return disk_list; }
    os::DirReader& dir_reader() override { return reader ? *reader : ProSystem::dir_reader(); }
    std::int64_t monotonic_ms() override { return clock ? clock() : ProSystem::monotonic_ms(); }
};

class ProFixture : public ::testing::Test {
protected:
    ProFixture() : env_(fx_.home()) {}

    // A path under the fixture's root (outside the home), "/"-separated.
    std::string outside(const std::string& rel) const {
        std::string out = fx_.root();
        std::string piece;
        for (char c : rel + "/") {
            if (c != '/') {
                piece.push_back(c);
                continue;
            }
            if (!piece.empty()) out = os::join_path(out, piece);
            piece.clear();
        }
        return out;
    }

    // A file of `size` bytes of `fill` under the fixture's root, outside the home.
    std::string outside_file(const std::string& rel, std::size_t size, char fill = 'x') const {
        std::string p = outside(rel);
        std::filesystem::create_directories(os::path_from_utf8(p).parent_path());
        std::ofstream(os::path_from_utf8(p), std::ios::binary) << std::string(size, fill);
        return p;
    }

    static nlohmann::json parse(const std::string& reply) { return nlohmann::json::parse(reply); }

    cleanup::test::CleanupFixture fx_;
    HomeEnv env_;
    FakeSystem system_;
};

// The row of one check in a verdict.
inline nlohmann::json check_row(const nlohmann::json& verdict, const std::string& id) {
    for (const auto& row : verdict["checks"])
        if (row["id"] == id) return row;
    return nullptr;
}

}  // namespace vorn::pro::test
