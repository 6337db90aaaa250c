// The four storage timeline operations: "pro.snapshot_take" measures the timeline's places in the home and
// adds a snapshot (not more often than the interval asks), "pro.snapshot_list" lists the snapshots,
// "pro.snapshot_forget" deletes the timeline and "pro.snapshot_compare" tells what grew and shrank between two
// snapshots. Take and forget change the file only under the timeline lock; a file that is not a timeline is
// set aside (and said so) before a new one is written, never silently replaced. Safe from several threads
// and processes at once.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "control/pro/pro_system.h"

namespace vorn::pro {

// Each returns the complete control reply text.
std::string take_timeline_snapshot(const nlohmann::json& request, std::int64_t now, ProSystem& system);
std::string list_timeline_snapshots(const nlohmann::json& request, ProSystem& system);
std::string forget_timeline_snapshots(const nlohmann::json& request, ProSystem& system);
std::string compare_timeline_snapshots(const nlohmann::json& request, ProSystem& system);

}  // namespace vorn::pro

namespace vorn {
std::string take_timeline_snapshot(const nlohmann::json& request, std::uint64_t now_secs);
std::string list_timeline_snapshots(const nlohmann::json& request);
std::string forget_timeline_snapshots(const nlohmann::json& request);
std::string compare_timeline_snapshots(const nlohmann::json& request);
}  // namespace vorn
