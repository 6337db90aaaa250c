// The guardian's signal evaluators. Three read the history database through the history store's own
// queries (free space shrinking, memory used again and again, a background process far above its usual
// processor use); three read files (crash report names, action journals, the startup baseline). None fails:
// every missing input becomes an "insufficient_data" result with a one-line reason. Each call keeps nothing;
// a connection is used by the calling thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/guardian/catalogue.h"
#include "control/guardian/signal_result.h"
#include "history/history_db.h"
#include "os/state_folder.h"

namespace vorn::guardian {

// `db` is null when no database could be opened.
SignalResult eval_storage_growth(HistoryDb* db, std::uint64_t now_ms, const Thresholds& thresholds);
SignalResult eval_memory_pressure_recurring(HistoryDb* db, std::uint64_t now_ms, const Thresholds& thresholds);
SignalResult eval_bg_cpu_anomaly(HistoryDb* db, std::uint64_t now_ms, const Thresholds& thresholds,
                                 const std::vector<std::string>& foreground_apps);

// The application and the UTC time in ms of a report named "<app>-YYYY-MM-DD-hhmmss….ips" or ".crash".
std::optional<std::pair<std::string, std::uint64_t>> parse_crash_report_name(std::string_view name);
SignalResult eval_crash_repeat(const std::optional<std::filesystem::path>& folder, std::uint64_t now_ms,
                               const Thresholds& thresholds);
// True when the text after the file name's last "." is exactly "jsonl" (a leading "." alone starts no
// extension).
bool has_jsonl_extension(std::string_view file_name);
SignalResult eval_maintenance_failed(const std::filesystem::path& journal_folder, std::uint64_t now_ms,
                                     const Thresholds& thresholds);
// The same for the "actions" folder of a held data folder, opened and read through its handle.
SignalResult eval_maintenance_failed(const os::StateFolder& data, std::uint64_t now_ms, const Thresholds& thresholds);
// `baseline`: what reading baseline.json gave (a value, absent, or its error text).
SignalResult eval_startup_regression(const std::expected<std::optional<nlohmann::json>, std::string>& baseline,
                                     const std::optional<BaselineArgs>& current, std::uint64_t now_ms,
                                     const Thresholds& thresholds);
// The startup baseline document for `items` recorded at `now_ms`.
nlohmann::json startup_baseline_document(const BaselineArgs& items, std::uint64_t now_ms);

}  // namespace vorn::guardian
