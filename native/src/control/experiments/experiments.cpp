/*
 * Routes an experiments request to one of four operations and wraps the outcome as a reply text.
 * Each request passes the same steps: its data directory is parsed, the action is checked, the
 * store is opened, and the operation's result or error becomes the envelope. Listing and reading
 * work on stored records alone, while planning and running also get the host.
 */
#include "control/experiments/experiments.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "control/experiments/host.h"
#include "control/experiments/plan.h"
#include "control/experiments/records.h"
#include "control/experiments/run.h"
#include "control/mod.h"

namespace vorn {
namespace experiments {
namespace {

using nlohmann::json;

// A folder that is absent or cannot be listed gives an empty answer, not an error. Files that
// cannot be read are left out of both the rows and "total".
json list_experiments(const StoreDir& dir, const json& request) {
    const std::uint64_t limit = int_arg_clamped(request, "limit", 50, 1, 500);
    std::vector<std::string> names;
    auto folder = dir.folder(false);
    if (folder && *folder)
        if (auto listed = (*folder)->list()) names = std::move(*listed);
    std::vector<json> records;
    for (const std::string& name : names) {
        // The suffix test must come first: it guarantees the five characters that the subtraction
        // takes off.
        if (!name.ends_with(".json") || !is_experiment_id(std::string_view(name).substr(0, name.size() - 5))) continue;
        auto read = read_json_at(**folder, name);
        if (read && read->has_value()) records.push_back(std::move(**read));
    }
    // Sorting comes before the limit is applied, so the limit cuts the ordered list and not the
    // folder's own order; "total" still counts the records beyond it.
    std::stable_sort(records.begin(), records.end(), experiment_order);
    json rows = json::array();
    for (std::size_t i = 0; i < records.size() && i < limit; ++i) rows.push_back(experiment_summary(records[i]));
    return json{{"experiments", std::move(rows)}, {"total", records.size()}};
}

// An "id" that is missing or not text is looked up as the empty string, so the loader's error is
// the answer.
Result get_experiment(const StoreDir& dir, const json& request) {
    const json& id = member(request, "id");
    auto record = load_experiment(dir, id.is_string() ? id.get<std::string>() : std::string());
    if (!record) return std::unexpected(std::move(record.error()));
    return json{{"experiment", experiment_public_view(*record)}};
}

}  // namespace

std::string experiments_dispatch(std::string_view action, const json& request, ExperimentHost& host) {
    auto data_dir = parse_data_dir(request);
    if (!data_dir) return control_error_envelope("bad_request", std::move(data_dir.error()));
    // Unknown actions are turned away before the store is opened.
    if (action != "list" && action != "get" && action != "plan" && action != "run")
        return unknown_op_reply("experiments", action);
    auto dir = open_experiments_dir(*data_dir);
    if (!dir) return control_error_envelope(dir.error());
    Result answer;
    if (action == "list") answer = list_experiments(*dir, request);
    else if (action == "get") answer = get_experiment(*dir, request);
    else if (action == "plan") answer = plan_experiment(*dir, request, host);
    else answer = run_experiment(*dir, request, host);
    if (!answer) return control_error_envelope(answer.error());
    return finish_ok_answer(std::move(*answer));
}

}  // namespace experiments

std::string handle_experiments_request(std::string_view action, const nlohmann::json& request) {
    experiments::RouterExperimentHost host;
    return experiments::experiments_dispatch(action, request, host);
}

}  // namespace vorn
