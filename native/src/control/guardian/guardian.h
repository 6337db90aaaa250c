// The guardian domain: per-signal policies the user sets, pause and resume, revoking every permission at once,
// the accepted list of startup items, the log and status, and evaluations of the eight signals against what
// the history database and the guardian's files show. Its policy.json is the one source of the care grant's
// advance permissions (control/recommend/care_grant.h reads it).
//
// Safe from several threads and processes at once: every change takes the guardian's lock for the data
// folder, and revoke_all and pause work even when the stored state cannot be read.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// `action` is the word after "guardian."; returns the complete control reply text.
std::string handle_guardian_request(std::string_view action, const nlohmann::json& request);

}  // namespace vorn
