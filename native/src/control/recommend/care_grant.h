// What the guardian's stored policy (<dataDir>/guardian/policy.json) grants in advance: the class-B action
// kinds that may run without asking each time. Every problem reads as a grant of nothing. Safe from any thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "os/state_folder.h"

namespace vorn {

struct CareGrant {
    bool found = false;
    std::set<std::string> covered_kinds;
    std::string note;
};

CareGrant load_care_policy(const std::filesystem::path& data_dir);
// The same from a held data folder: its guardian folder and policy.json read through the handles.
CareGrant load_care_policy(const os::StateFolder& data);

}  // namespace vorn
