/*
 * Each operation ignores its arguments and returns the unknown-operation reply, filled with the
 * "pro" domain and its own action name, such as "snapshot_take"; nothing is simulated, checked,
 * stored or removed, and no state is kept between calls.
 */
#include "control/safety_checks.h"

#include "control/mod.h"

namespace vorn {

std::string simulate_cleanup(const nlohmann::json&, std::uint64_t) { return unknown_op_reply("pro", "simulate"); }

std::string firewall_check(const nlohmann::json&, std::uint64_t) { return unknown_op_reply("pro", "firewall"); }

std::string take_timeline_snapshot(const nlohmann::json&, std::uint64_t) {
    return unknown_op_reply("pro", "snapshot_take");
}

std::string list_timeline_snapshots(const nlohmann::json&) { return unknown_op_reply("pro", "snapshot_list"); }

std::string forget_timeline_snapshots(const nlohmann::json&) { return unknown_op_reply("pro", "snapshot_forget"); }

std::string compare_timeline_snapshots(const nlohmann::json&) { return unknown_op_reply("pro", "snapshot_compare"); }

}  // namespace vorn
