// The diagnostic report ("recorder.export"): one window of recorded history as a Markdown text for people
// and a JSON object for programs, built from the same facts in one pass, with the incident, application-cost,
// forecast and cause-investigation answers embedded. Writes no file. Reads only; runs on the caller's thread
// while the caller holds the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/analyses.h"
#include "history/history_db.h"
#include "history/incidents.h"

namespace vorn {

// Any JSON number with one decimal; "n/a" for anything else.
std::string number_or_na(const nlohmann::json& value);
nlohmann::json median_max_summary(const std::vector<SeriesPoint>& series);
std::string or_none_text(const std::optional<std::string>& text);
void export_incident_rows_json(const std::vector<Incident>& incidents, std::size_t most, nlohmann::json& rows);


}  // namespace vorn
