// The archaeology domain's sub-router with its run environment: "cancel" needs no data folder; "list",
// "snapshot", "compare" and "leftovers" read the request's "dataDir" first. Safe from several threads.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/archaeology/env.h"

namespace vorn::archaeology {

// Returns the complete control reply text.
std::string archaeology_dispatch(std::string_view action, const nlohmann::json& request, const ArchaeologyEnv& env);

}  // namespace vorn::archaeology
