// "pro.simulate": what a cleanup would free and what it would put at risk, without moving, deleting or
// approving anything. A real "cleanup.scan" runs with the request (and stores its plan as every scan does);
// each item of the plan goes through the five safety checks, and the sizes are summed by decision and by
// category, with the free space of the home folder's volume. Keeps no state; safe from several threads.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "control/pro/pro_system.h"

namespace vorn::pro {

// The complete control reply: the simulation report, or the scan's own failure, or a failure of the
// simulation's arguments.
std::string simulate_cleanup(const nlohmann::json& request, std::int64_t now, ProSystem& system);

// The disk whose mount point is the longest whole-component leading part of `path` (on a tie the later one).
const os::DiskInfo* disk_holding(const std::vector<os::DiskInfo>& disks, const std::string& path);

}  // namespace vorn::pro

namespace vorn {
std::string simulate_cleanup(const nlohmann::json& request, std::uint64_t now_secs);
}  // namespace vorn
