// A data folder in a temporary folder and the guardian's operations called on it directly (the router's
// allow-list refuses them on every build), with small readers and writers of its files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "control/guardian/guardian.h"
#include "control/recommend/care_grant.h"
#include "temp_dir.h"

namespace vorn::guardian::test {

using nlohmann::json;

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void put(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class GuardianFolder {
public:
    const std::filesystem::path& data() const { return dir_.path(); }
    std::filesystem::path file(const char* name) const { return dir_.path() / "guardian" / name; }

    // The parsed reply of guardian.<action>; "dataDir" and a fixed "nowMs" are added unless given.
    json call(const std::string& action, json args = json::object()) const {
        if (!args.contains("dataDir")) args["dataDir"] = dir_.path().string();
        if (!args.contains("nowMs")) args["nowMs"] = 1'700'000'000'000LL;
        return json::parse(handle_guardian_request(action, args));
    }
    json ok(const std::string& action, json args = json::object()) const {
        json reply = call(action, std::move(args));
        EXPECT_EQ(reply.value("ok", false), true) << action << ": " << reply.dump();
        return reply;
    }
    json file_json(const char* name) const { return json::parse(slurp(file(name))); }
    CareGrant grant() const { return load_care_policy(dir_.path()); }
    // Lets storage_growth act under an advance grant.
    void grant_storage() const { ok("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}}); }

private:
    vorn::test::TempDir dir_;
};

}  // namespace vorn::guardian::test
