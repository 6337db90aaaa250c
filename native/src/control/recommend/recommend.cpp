/*
 * Dispatches a recommend request by its action word and turns the typed result into reply text;
 * the overload without a host runs the same dispatch on a RouterHost built for that one call.
 */
#include "control/recommend/recommend.h"

#include "control/mod.h"
#include "control/recommend/care.h"
#include "control/recommend/generate.h"

namespace vorn {
namespace recommend {

std::string handle_recommend_request(std::string_view action, const nlohmann::json& request, RecommendHost& host) {
    // The branches below either assign this or return, so the empty error never reaches the
    // envelope.
    RecommendResult result = std::unexpected(RecommendError{});
    if (action == "generate") result = generate_recommendations(host, request);
    else if (action == "care_plan") result = care_plan(host, request);
    else if (action == "care_run") result = care_run(host, request);
    else return unknown_op_reply("recommend", action);
    if (!result) return control_error_envelope(result.error().code, result.error().message);
    return finish_ok_answer(std::move(*result));
}

}  // namespace recommend

std::string handle_recommend_request(std::string_view action, const nlohmann::json& request) {
    recommend::RouterHost host;
    return recommend::handle_recommend_request(action, request, host);
}

}  // namespace vorn
