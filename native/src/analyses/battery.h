// The battery history operations: "battery.drain", "battery.compare" and "battery.estimate", built on the
// discharging sessions of battery_sessions.h. Reads only; runs on the caller's thread while the caller holds
// the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/analyses.h"
#include "analyses/battery_sessions.h"
#include "history/history_db.h"
#include "history/history_queries.h"

namespace vorn {

std::expected<DischargeStats, std::string> load_discharge_stats(HistoryDb& db, std::uint64_t from_ms,
                                                                std::uint64_t to_ms);

nlohmann::json battery_status_json();
nlohmann::json rate_interval_json(double mean, double low, double high);
nlohmann::json drain_sessions_json(const std::vector<DischargeSession>& sessions);
nlohmann::json battery_period_json(const DischargeStats& stats, std::uint64_t from_ms, std::uint64_t to_ms);
nlohmann::json battery_top_apps_json(const std::vector<BatteryAppRow>& rows, std::uint64_t moments);
std::string profile_note(const std::string& profile);

// battery_drain, battery_compare and battery_estimate are declared in analyses.h.

}  // namespace vorn
