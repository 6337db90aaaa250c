// The detective ("detective"): ranked hypotheses for "why does my computer feel slow?" and "why did my free
// space shrink?" over a window of recorded history, each a fixed rule with its evidence for and against,
// plus what the history cannot know. Reads only; runs on the caller's thread while the caller holds the
// connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/findings.h"
#include "history/history_configs.h"
#include "history/history_db.h"
#include "history/analyses.h"
#include "history/incidents.h"

namespace vorn {

// A hypothesis with the score that ranks it (never written).
struct ScoredHypothesis {
    Hypothesis hypothesis;
    std::int64_t score = 0;
};

struct DominantApp {
    std::string name;
    double share = 0;
    double mean_cpu = 0;
};

std::optional<ScoredHypothesis> make_hypothesis(std::string id, std::string title, std::string summary,
                                                std::string rule, std::string limitation,
                                                std::vector<Evidence> supporting, std::vector<Evidence> contradicting,
                                                std::int64_t base_score);
std::optional<DominantApp> dominant_app_share(const std::vector<const Incident*>& cpu_incidents,
                                              const DetectiveConfig& config);
// Stable: confidence (high first), score (larger first), id.
void rank_hypotheses(std::vector<ScoredHypothesis>& hypotheses);


}  // namespace vorn
