// The "actions" control domain: every change Vorn makes on the user's behalf as an action that is proposed,
// previewed, approved, executed, verified and, where possible, recovered, each step written to the action's
// journal. Requests may come from several threads and from several processes on one data folder; the locks
// are in busy.h. Nothing is kept in memory between requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/actions/engine_bridge.h"
#include "control/actions/journal.h"

namespace vorn {

// Returns the complete control reply text.
std::string handle_actions_request(std::string_view action, const nlohmann::json& request);

namespace actions {

// The same with the clock, the engine and the journal's file operations given (tests).
std::string dispatch_action_op(std::string_view word, const nlohmann::json& request, std::int64_t now,
                               EngineOps& ops, JournalIo& io);

}  // namespace actions
}  // namespace vorn
