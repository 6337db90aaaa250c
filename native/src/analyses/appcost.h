// Per-application cost of a window ("appcost.apps"): recorded process samples merged into applications,
// ranked by processor use, with their share of the window and a confidence word. Reads only; runs on the
// caller's thread while the caller holds the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyses/app_names.h"
#include "history/analyses.h"
#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

// "low", "medium" or "high" from the samples seen and whether the application was merged.
const char* app_confidence(std::uint64_t samples_seen, bool merged);
// The first `count` entries as JSON rows.
nlohmann::json app_cost_rows_json(const std::vector<AppEntry>& entries, std::size_t count,
                                  std::uint64_t process_snapshots);

// app_cost_apps with the window's process-snapshot count already counted by the caller.
std::expected<nlohmann::json, std::string> app_cost_apps_with(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                              std::optional<std::uint64_t> top,
                                                              std::optional<std::uint64_t> process_snapshots);

// The answer of app_cost_apps from the window's rows of app_usage_between and its process-snapshot count.
nlohmann::json app_cost_of_rows(const std::vector<AppUsageRow>& rows, std::optional<std::uint64_t> top,
                                std::uint64_t process_snapshots);

}  // namespace vorn
