// "recommend.generate": the six checks asked through the control host, the rules over their answers, the
// withdrawal of actions that an unavailable capability rules out, and the ranked answer with its summary.
// Changes nothing on the machine (the cleanup scan saves its plan, as it always does). Runs on the caller's
// thread; keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/recommend/recommend_host.h"
#include "control/recommend/recommendation.h"

namespace vorn::recommend {

struct RecommendationBatch {
    std::vector<Recommendation> recommendations;  // in the order of the rules, repeats removed
    std::vector<nlohmann::json> unsupported;      // in the order recorded
    std::uint64_t answered = 0;
    std::uint64_t asked = 6;
};

RecommendationBatch build_recommendations(RecommendHost& host, const RecommendArgs& args);
std::string recommendation_summary(std::uint64_t answered, std::uint64_t asked, std::uint64_t shown,
                                   std::optional<std::string_view> mission);
RecommendResult generate_recommendations(RecommendHost& host, const nlohmann::json& request);

}  // namespace vorn::recommend
