// One guardian evaluation: every signal whose policy is enabled is judged, the results become findings,
// rows without a verdict and proposed actions, and the run is recorded in the log and the state's last run.
// It never changes the machine, and it reads the history database without ever writing to it.
//
// The judging runs without the guardian's lock; each write (a startup baseline, the log, the last run) takes
// it and re-reads what it changes, so a revocation or policy change made meanwhile is never undone.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/guardian/signal_result.h"

namespace vorn::guardian {

struct Evaluation {
    nlohmann::json answer;
    // Set when the log had to be started anew or could not be written.
    std::optional<std::string> warning;
};

std::expected<Evaluation, ControlError> evaluate_guardian(const EvaluationRequest& request);

}  // namespace vorn::guardian
