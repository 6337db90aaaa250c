// The five choices of a game-mode request, the change planner that turns them and one reading of the power
// state into the exact list of changes, and the fingerprint of such a plan.
//
// The planner changes nothing; its only side effects are at most three processor-value queries. Pure
// otherwise; safe from any thread (the operations serialise it under the gamer lock).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/gamer/power_readers.h"

namespace vorn {

// The words exactly as read, a missing or non-text member read as "keep".
struct GamerRequest {
    std::string plan = "keep";
    std::string game_mode = "keep";
    std::string cooling = "keep";
    std::string cpu_boost = "keep";
    std::string cpu_max = "keep";
};

struct GamerChange {
    std::string what;  // "create_plan", "power_plan", "game_mode", "cooling", "cpu_boost", "cpu_max"
    std::string from;
    std::string to;
};

struct ProcessorWrite {
    std::size_t setting = 0;
    std::string plan_guid;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

struct GamerChangePlan {
    std::vector<GamerChange> changes;                // never empty
    std::vector<ProcessorWrite> processor_writes;    // setting order, at most one per setting
    std::optional<std::string> target_plan_guid;     // an installed plan to switch to
    bool create_ultimate = false;                    // the plan is made from the template first
    std::optional<GameModeState> game_mode_target;   // only On or Off
};

// Failure texts: `unknown cooling "…"` and the like for the first word that is not allowed.
std::expected<GamerRequest, std::string> parse_gamer_request(const nlohmann::json& request);

// Failure texts the callers tell apart: "nothing_to_change" and "not_supported:<setting>"; any other text is a
// refusal to show as it stands.
std::expected<GamerChangePlan, std::string> plan_gamer_changes(WindowsToolRunner& runner, const GamerState& state,
                                                               const GamerRequest& request,
                                                               const std::optional<std::string>& created_plan);

// 64 lower-case hexadecimal digits: unkeyed BLAKE3 of the plan's length-prefixed fields.
std::string gamer_change_fingerprint(const GamerChangePlan& plan);

}  // namespace vorn
