// The per-item safety checks behind the "pro" operations: the cleanup simulation, the regret firewall and the
// storage timeline snapshots. Not built yet: each answers "unknown_op" for its own "pro." operation. Safe from
// several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vorn {

// Each returns the complete control reply text of its operation.
std::string simulate_cleanup(const nlohmann::json& request, std::uint64_t now_secs);
std::string firewall_check(const nlohmann::json& request, std::uint64_t now_secs);
std::string take_timeline_snapshot(const nlohmann::json& request, std::uint64_t now_secs);
std::string list_timeline_snapshots(const nlohmann::json& request);
std::string forget_timeline_snapshots(const nlohmann::json& request);
std::string compare_timeline_snapshots(const nlohmann::json& request);

}  // namespace vorn
