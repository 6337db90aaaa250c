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

json list_experiments(const std::filesystem::path& data_dir, const json& request) {
    const std::uint64_t limit = int_arg_clamped(request, "limit", 50, 1, 500);
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(experiments_folder(data_dir), ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(os::path_to_utf8(it->path().filename()));
    std::vector<json> records;
    for (const std::string& name : names) {
        if (!name.ends_with(".json") || !is_experiment_id(std::string_view(name).substr(0, name.size() - 5))) continue;
        auto read = read_json_file(experiments_folder(data_dir) / os::path_from_utf8(name));
        if (read && read->has_value()) records.push_back(std::move(**read));
    }
    std::stable_sort(records.begin(), records.end(), experiment_order);
    json rows = json::array();
    for (std::size_t i = 0; i < records.size() && i < limit; ++i) rows.push_back(experiment_summary(records[i]));
    return json{{"experiments", std::move(rows)}, {"total", records.size()}};
}

Result get_experiment(const std::filesystem::path& data_dir, const json& request) {
    const json& id = member(request, "id");
    auto record = load_experiment(data_dir, id.is_string() ? id.get<std::string>() : std::string());
    if (!record) return std::unexpected(std::move(record.error()));
    return json{{"experiment", experiment_public_view(*record)}};
}

}  // namespace

std::string experiments_dispatch(std::string_view action, const json& request, ExperimentHost& host) {
    auto data_dir = parse_data_dir(request);
    if (!data_dir) return control_error_envelope("bad_request", std::move(data_dir.error()));
    Result answer;
    if (action == "list") answer = list_experiments(*data_dir, request);
    else if (action == "get") answer = get_experiment(*data_dir, request);
    else if (action == "plan") answer = plan_experiment(*data_dir, request, host);
    else if (action == "run") answer = run_experiment(*data_dir, request, host);
    else return unknown_op_reply("experiments", action);
    if (!answer) return control_error_envelope(answer.error());
    return finish_ok_answer(std::move(*answer));
}

}  // namespace experiments

std::string handle_experiments_request(std::string_view action, const nlohmann::json& request) {
    experiments::RouterExperimentHost host;
    return experiments::experiments_dispatch(action, request, host);
}

}  // namespace vorn
