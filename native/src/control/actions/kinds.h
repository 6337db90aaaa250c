// The five action kinds and their plans: the arguments each needs, its change class and risk, whether it
// can be undone, and the two sentences shown for it. Reads at most the saved cleanup plan of a move.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/state_folder.h"

namespace vorn::actions {

inline constexpr std::array<std::string_view, 5> kActionKinds = {
    "cleanup.move", "cleanup.purge", "optimize.quit", "optimize.startup.disable", "optimize.focus"};
bool is_action_kind(std::string_view kind);

struct ActionPlan {
    std::string verification;
    std::string effect;
    std::string klass;  // "B" or "C"
    std::string risk;   // "low", "medium", "high"
    bool reversible = false;
};

std::expected<ActionPlan, std::string> plan_action_kind(std::string_view kind, const nlohmann::json& args,
                                                        const os::StateFolder& data);

std::expected<std::string, std::string> require_string_arg(const nlohmann::json& args, std::string_view name);
std::expected<std::vector<std::string>, std::string> read_item_ids(const nlohmann::json& args, bool required);
bool validate_focus_apps(const nlohmann::json* apps);
// Digits only (no sign, fraction or exponent); below 2^32 when `bounded`.
bool is_process_id(const nlohmann::json& value, bool bounded);

}  // namespace vorn::actions
