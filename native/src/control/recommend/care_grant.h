// What the guardian's stored policy (<dataDir>/guardian/policy.json) grants in advance: the class-B action
// kinds that may run without asking each time. Every problem reads as a grant of nothing. Safe from any thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vorn {

struct CareGrant {
    bool found = false;
    std::set<std::string> covered_kinds;
    std::string note;
};

CareGrant load_care_policy(const std::filesystem::path& data_dir);

}  // namespace vorn
