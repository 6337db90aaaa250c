// A fixture home (the signed-in user's home for the length of a test) with a data folder outside it, a
// machine whose clock, folder reader and volumes a test may fake, and the domain's dispatcher called with
// that machine, a fixed time and a fixed volume. Sizes a test expects are computed here from the files
// themselves, apart from the walk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "control/archaeology/dispatch.h"
#include "control/archaeology/walk.h"
#include "control/pro/pro_fixture.h"
#include "os/file_status.h"

namespace vorn::archaeology::test {

using nlohmann::json;
using pro::test::FakeSystem;
namespace fs = std::filesystem;

inline std::uint64_t blocks(std::uint64_t length) { return (length + 4095) / 4096 * 4096; }

class ArchaeologyTest : public ::testing::Test {
protected:
    ArchaeologyTest() : home_env_(fx_.home()) {
        env_.system = &system_;
        env_.fixed_time = 1000;
        env_.volume = VolumeSource::Fixed;
        env_.fixed_total_bytes = 1'000'000'000;
        env_.fixed_available_bytes = 500'000'000;
    }

    std::string home() const { return fx_.home(); }
    std::string path(const std::string& rel) const { return fx_.path(rel); }
    void file(const std::string& rel, std::size_t size) const { fx_.file(rel, size, cleanup::test::kNow); }
    void dir(const std::string& rel) const { fs::create_directories(os::path_from_utf8(fx_.path(rel))); }

    // The rounded size of one entry as the file system reports it.
    static std::uint64_t entry_size(const std::string& p) {
        auto st = os::file_status(p, false);
        EXPECT_TRUE(st.has_value()) << p;
        return st ? blocks(st->size) : 0;
    }
    // The folder's own entry and everything below it, links not followed.
    static std::uint64_t tree_size(const std::string& p) {
        std::uint64_t total = entry_size(p);
        for (const auto& e : fs::recursive_directory_iterator(os::path_from_utf8(p))) total += entry_size(os::path_to_utf8(e.path()));
        return total;
    }

    json call(const std::string& action, json members = json::object()) {
        if (!members.contains("dataDir")) members["dataDir"] = fx_.data();
        return json::parse(archaeology_dispatch(action, members, env_));
    }
    json snapshot(json members = json::object()) { return call("snapshot", std::move(members)); }
    // The stored document of the newest snapshot.
    json newest_document() {
        auto listed = call("list");
        EXPECT_FALSE(listed["snapshots"].empty());
        std::string id = listed["snapshots"][0]["id"];
        for (int slot = 0; slot < 30; ++slot) {
            std::string name = std::string("slot-") + (slot < 10 ? "0" : "") + std::to_string(slot) + ".json";
            std::ifstream in(fs::path(fx_.data()) / "archaeology" / "snapshots" / name);
            if (!in) continue;
            json doc = json::parse(in);
            if (doc["id"] == id) return doc;
        }
        ADD_FAILURE() << "no slot holds " << id;
        return json();
    }
    static const json* place(const json& doc, const std::string& rel) {
        for (const auto& p : doc["places"])
            if (p["rel"] == rel) return &p;
        return nullptr;
    }

    cleanup::test::CleanupFixture fx_;
    cleanup::test::HomeEnv home_env_;
    FakeSystem system_;
    ArchaeologyEnv env_;
};

}  // namespace vorn::archaeology::test
