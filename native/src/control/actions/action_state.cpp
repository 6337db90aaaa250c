/*
 * Keeps the table of permitted moves between action states and turns states into their text names
 * and back. The handler uses the names in messages and kept outcome files, and checks an examined
 * state against the table before recording it.
 */
#include "control/actions/action_state.h"

#include <array>

namespace vorn::actions {
namespace {

// Indexed by the enum's numeric value, so the order must match ActionState exactly; inserting a
// state in only one place shifts the names after it.
constexpr std::array<std::string_view, kStateCount> kNames = {
    "discovered", "proposed", "previewed",          "approved",  "executing",           "verifying",   "completed",
    "failed",     "cancelled", "recovery_available", "recovered", "partially_recovered", "irreversible",
};

}  // namespace

// The match is exact and case-sensitive; an unknown name gives nullopt, and the caller picks its
// own fallback.
std::optional<ActionState> parse_action_state(std::string_view name) {
    for (int i = 0; i < kStateCount; ++i)
        if (kNames[i] == name) return static_cast<ActionState>(i);
    return std::nullopt;
}

std::string_view action_state_name(ActionState state) { return kNames[static_cast<int>(state)]; }

bool is_legal_transition(ActionState from, ActionState to) {
    using S = ActionState;
    switch (from) {
    case S::discovered: return to == S::proposed || to == S::cancelled;
    case S::proposed: return to == S::previewed || to == S::failed || to == S::cancelled;
    // A previewed action may be previewed again, which replaces its preview.
    case S::previewed: return to == S::previewed || to == S::approved || to == S::failed || to == S::cancelled;
    case S::approved: return to == S::previewed || to == S::executing || to == S::cancelled;
    case S::executing:
        return to == S::verifying || to == S::failed || to == S::partially_recovered || to == S::recovery_available;
    case S::verifying: return to == S::completed || to == S::failed || to == S::recovery_available;
    case S::completed:
        return to == S::recovery_available || to == S::recovered || to == S::partially_recovered || to == S::irreversible;
    case S::recovery_available:
        return to == S::recovered || to == S::partially_recovered || to == S::irreversible;
    case S::partially_recovered:
        // A partial recovery may be repeated until it reaches a final state.
        return to == S::recovered || to == S::partially_recovered || to == S::irreversible;
    case S::failed:
    case S::cancelled:
    case S::recovered:
    case S::irreversible: return false;
    }
    return false;
}

bool is_final(ActionState state) {
    using S = ActionState;
    // These are the four states with no exit in is_legal_transition; change both together.
    return state == S::failed || state == S::cancelled || state == S::recovered || state == S::irreversible;
}

}  // namespace vorn::actions
