// The 13 lifecycle states of an action and the moves allowed between them. Pure functions.
#pragma once

#include <optional>
#include <string_view>

namespace vorn::actions {

enum class ActionState {
    discovered,
    proposed,
    previewed,
    approved,
    executing,
    verifying,
    completed,
    failed,
    cancelled,
    recovery_available,
    recovered,
    partially_recovered,
    irreversible,
};

inline constexpr int kStateCount = 13;

std::optional<ActionState> parse_action_state(std::string_view name);
std::string_view action_state_name(ActionState state);
// Whether the move from `from` to `to` is in the table. Besides the original table, an interrupted or
// unconfirmed execution may close in "recovery_available" (from "executing" or "verifying"), so that what
// already went to the holding folder can still be put back.
bool is_legal_transition(ActionState from, ActionState to);
bool is_final(ActionState state);

}  // namespace vorn::actions
