// History requests: reads one request and answers it on an open history.
//
// Requests on one handle may come from several threads; each runs under the handle's `conn` lock for its
// database work. "recorder_start" and "recorder_stop" take only the `recorder` lock; "status" takes it inside
// `conn` for a moment, the only order in which both are ever held. A request that cannot be read takes no
// lock at all.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history/compare.h"
#include "history/history_configs.h"
#include "history/history_db.h"
#include "history/history_store.h"
#include "history/incidents.h"

namespace vorn {

std::expected<nlohmann::json, std::string> run_history_request(HistoryHandle& history, std::string_view request,
                                                               std::uint64_t now_ms);

// The fixed thresholds the dispatcher hands to the analyses.
IncidentConfig incident_config();
FindingsConfig findings_config();
CompareConfig compare_config();
DetectiveConfig detective_config();

// The "series" answer on a connection: metric "cpu", "memory" or "disk_free_bytes" (with a mount).
std::expected<nlohmann::json, std::string> series_answer(HistoryDb& db, const std::string& metric,
                                                         const std::optional<std::string>& mount,
                                                         std::uint64_t from, std::uint64_t to,
                                                         std::uint64_t max_buckets);

}  // namespace vorn
