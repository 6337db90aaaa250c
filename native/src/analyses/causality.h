// The cause investigation ("causality.investigate"): the change points of a window (level shifts of the
// processor and memory series, jumps of free space on one volume) and what was recorded around the strongest
// of them — incidents, shifts of another measurement, steps of free space, applications that became busier —
// each scored by a fixed rule, with a narrative that calls them coincidences in time. Reads only; runs on the
// caller's thread while the caller holds the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/findings.h"
#include "history/analyses.h"
#include "history/history_db.h"
#include "analyses/change_points.h"
#include "analyses/forecast.h"
#include "history/history_queries.h"
#include "history/incidents.h"

namespace vorn {

struct ChangePointRecord {
    const char* metric = "";  // "cpu", "memory" or "disk"
    std::uint64_t at_ms = 0;
    double before = 0;
    double after = 0;
    double significance = 0;
};

struct ContributorRecord {
    std::string name;
    std::string statement;
    std::vector<Evidence> evidence;
    std::string uncertainty;
    const char* kind = "";  // "storage", "incident", "metric" or "process"
    const char* metric = "";
    double score = 0;
    std::uint64_t change_point_at_ms = 0;
};

// The rule score of an application's rise after a change point, rounded to three decimals.
double process_rise_score(std::uint64_t seen_after, std::uint64_t after_snapshots, std::uint64_t before_snapshots,
                          bool is_new, double rise, double threshold, bool disk_change);
// "high" from 0.7, "medium" from 0.45, else "low".
const char* contributor_confidence(double score);

// Readings a caller already holds for the same window: the processor and memory rows with
// from_ms <= ts_ms <= to_ms and the incidents of from_ms up to to_ms + 1.
// The change points of the processor and memory series, being found on threads of their own while the caller
// goes on (each is several passes over every sample); found on the caller's thread when asked for, for short
// series or where no thread can be started.
class SeriesChangePoints {
public:
    SeriesChangePoints(const std::vector<SeriesPoint>& cpu, const std::vector<SeriesPoint>& memory);
    const std::vector<SegmentSplit>& cpu() { return get(0); }
    const std::vector<SegmentSplit>& memory() { return get(1); }

private:
    const std::vector<SegmentSplit>& get(int which);
    std::future<std::vector<SegmentSplit>> found_[2];
    std::optional<std::vector<SegmentSplit>> got_[2];
};

struct CausalityReadings {
    const std::vector<SeriesPoint>* cpu = nullptr;
    const std::vector<SeriesPoint>* memory = nullptr;
    const std::vector<Incident>* incidents = nullptr;
    const std::optional<ChosenVolume>* volume = nullptr;  // the largest volume's rows, as choose_forecast_volume
    SeriesChangePoints* change_points = nullptr;          // of `cpu` and `memory` above
};
// investigate_causality over readings the caller has already made (the report reads them anyway).
std::expected<nlohmann::json, std::string> investigate_causality_with(HistoryDb& db, std::uint64_t from_ms,
                                                                      std::uint64_t to_ms,
                                                                      const std::optional<std::string>& metric,
                                                                      const CausalityReadings& readings,
                                                                      std::uint64_t now_ms = 0);

nlohmann::json change_points_json(const std::vector<ChangePointRecord>& points);
nlohmann::json contributors_json(const std::vector<ContributorRecord>& contributors);


}  // namespace vorn
