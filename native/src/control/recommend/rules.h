// The five rules that turn the answers of the recommendation checks into recommendations: process findings,
// startup items, free disk space, memory pressure and cleanup groups. They only read the answers; a missing
// array reads as empty and a missing text as its default, so they never fail. Pure; safe from any thread.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/recommend/recommendation.h"

namespace vorn::recommend {

// From an "optimize.analyze" answer. "low_disk" is left to the storage rule when the storage report answered,
// "many_startup_items" to the startup rule when the startup list answered.
std::vector<Recommendation> process_finding_rule(const nlohmann::json& analyze, bool storage_answered,
                                                 bool startup_answered);
// From an "optimize.startup.list" answer: every enabled item that is not the system's own.
std::vector<Recommendation> startup_item_rule(const nlohmann::json& startup_list);
// From a "report.storage" answer, with the cleanup scan's answer when that answered.
std::optional<Recommendation> free_space_rule(const nlohmann::json& storage, const nlohmann::json* scan);
// From a "report.memory" answer: only for the pressure "warn" or "critical".
std::optional<Recommendation> memory_pressure_rule(const nlohmann::json& memory);
// From a "cleanup.scan" answer: one recommendation per category and risk class.
std::vector<Recommendation> cleanup_group_rule(const nlohmann::json& scan);

}  // namespace vorn::recommend
