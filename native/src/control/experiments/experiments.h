// The before/after experiments domain: "experiments.plan" measures a baseline and has one change proposed
// and previewed, "experiments.run" approves, executes and measures it again for a verdict, "experiments.list"
// and "experiments.get" read the stored records. Every change of the machine goes through the actions engine.
//
// The control router refuses every "experiments" operation on Windows; the handler is reached by its tests.
// Safe from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

namespace experiments {
class ExperimentHost;
// The domain's sub-router with the host its operations reach the machine through.
std::string experiments_dispatch(std::string_view action, const nlohmann::json& request, ExperimentHost& host);
}  // namespace experiments

// Returns the complete control reply text; the host sends its nested requests through the router.
std::string handle_experiments_request(std::string_view action, const nlohmann::json& request);

}  // namespace vorn
