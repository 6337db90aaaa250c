// The history analyses behind the newer history requests, as the dispatcher calls them. Each takes the
// handle's connection (the dispatcher holds its lock) and returns its whole answer or its failure text.
// analyses_placeholder.cpp answers each with an error naming its operation until the analyses stand; the
// analyses replace that file with their own definitions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/findings.h"
#include "history/history_configs.h"
#include "history/history_db.h"
#include "history/history_request.h"

namespace vorn {

struct DiskFillResult {
    std::vector<Finding> findings;  // sorted by severity, then id
    std::vector<Coverage> coverage;
};

// "findings": free-space projections and the processor and memory trends of the 30 days before now_ms.
std::expected<DiskFillResult, std::string> disk_fill_findings(HistoryDb& db, std::uint64_t now_ms,
                                                              const FindingsConfig& config);
// Texts that name a moment write it in local time, its year left out when it is the year of `now_ms` (the
// request's clock).
// "detective": why_slow, or storage_filled when `storage_filled`.
std::expected<DetectiveReport, std::string> run_detective(HistoryDb& db, bool storage_filled, std::uint64_t from,
                                                          std::uint64_t to, const DetectiveConfig& config,
                                                          std::uint64_t now_ms = 0);
std::expected<nlohmann::json, std::string> forecast_storage(HistoryDb& db, std::uint64_t from_ms,
                                                            std::uint64_t to_ms,
                                                            const std::optional<std::string>& volume);
std::expected<nlohmann::json, std::string> app_cost_apps(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         std::optional<std::uint64_t> top);
std::expected<nlohmann::json, std::string> investigate_causality(HistoryDb& db, std::uint64_t from_ms,
                                                                 std::uint64_t to_ms,
                                                                 const std::optional<std::string>& metric,
                                                                 std::uint64_t now_ms = 0);
std::expected<nlohmann::json, std::string> battery_drain(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms);
std::expected<nlohmann::json, std::string> battery_compare(HistoryDb& db, const PeriodArg& a, const PeriodArg& b);
std::expected<nlohmann::json, std::string> battery_estimate(HistoryDb& db, std::uint64_t now_ms,
                                                            const std::string& profile, std::optional<double> percent,
                                                            std::optional<std::uint32_t> lookback_days);
std::expected<nlohmann::json, std::string> export_report(HistoryDb& db, std::uint64_t from_ms, std::uint64_t to_ms,
                                                         std::uint64_t now_ms);

}  // namespace vorn
