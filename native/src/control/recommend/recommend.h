// The recommendation domain: "recommend.generate" (ranked recommendations, optionally for one mission),
// "recommend.care_plan" (what a care pass would do) and "recommend.care_run" (carry it out through the actions
// engine). Every nested request goes through the control host. Keeps no state; safe from several threads.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/recommend/recommend_host.h"

namespace vorn {

// Returns the complete control reply text; nested requests go through the control router.
std::string handle_recommend_request(std::string_view action, const nlohmann::json& request);

namespace recommend {
// The same with the host given.
std::string handle_recommend_request(std::string_view action, const nlohmann::json& request, RecommendHost& host);
}  // namespace recommend

}  // namespace vorn
