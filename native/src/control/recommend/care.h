// "recommend.care_plan" and "recommend.care_run": the recommendations grouped into what may run on its own
// under the user's standing grant (the guardian's policy), what needs the user's approval and what is
// information only; and the run that carries out the granted items and the approved ones through the actions
// engine (propose, preview, approve, execute), reporting what it did and what the actions engine measured.
// An approval names a recommendation's approval id, which binds the exact items and sizes the plan showed.
// Keeps no state; every change lives in the actions engine's journals. Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/recommend/care_grant.h"
#include "control/recommend/recommend_host.h"
#include "control/recommend/recommendation.h"

namespace vorn::recommend {

struct CareItems {
    std::vector<Recommendation> auto_run;
    std::vector<Recommendation> needs_approval;
    std::vector<nlohmann::json> skipped;  // {id, why}
    std::vector<nlohmann::json> unsupported;
    CareGrant grant;
    std::uint64_t answered = 0;
    std::uint64_t asked = 6;
};

CareItems care_items(RecommendHost& host, const RecommendArgs& args);
// {area, basis, cause, line, state} of the most pressing area among the runnable items.
nlohmann::json care_area_lines(const CareItems& items);
std::string care_plan_summary(const CareItems& items);
RecommendResult care_plan(RecommendHost& host, const nlohmann::json& request);
RecommendResult care_run(RecommendHost& host, const nlohmann::json& request);
// The "action" object of an actions reply, or the reply itself.
const nlohmann::json& reply_action(const nlohmann::json& reply);

}  // namespace vorn::recommend
