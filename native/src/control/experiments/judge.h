// The two judges of an approved experiment. Each executes the action itself through the actions engine and
// answers the verdict record {"actionId", "actionState", "recover", "verdict", "reason", "numbers",
// "comparable"}: "improved", "regressed" or "inconclusive" with a fixed reason. A cleanup move is judged by the
// free space that the move measured against the plan's free-space noise; quitting a process or disabling a
// startup item by measuring again with the baseline's sampling and comparing beyond the noise.
//
// A judge fails (code and message) only while the machine is still unchanged; once the action was executed
// every outcome, a failed measurement included, is a verdict that says what happened and how to undo it.
// Runs on the calling thread and blocks it for the whole measurement; takes no lock itself.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "control/experiments/host.h"
#include "control/experiments/records.h"

namespace vorn::experiments {

// The whole successful "actions.execute" reply, or the refusal: the reply's code (else "io") and message
// (else "execute refused").
Result execute_experiment_action(const std::filesystem::path& data_dir, const std::string& action_id,
                                 ExperimentHost& host);
// {"op": "actions.recover", "id", "available", "note"}.
nlohmann::json reversibility_note(const nlohmann::json& experiment, const std::string& action_id,
                                  const std::string& action_state);

Result free_space_verdict(const std::filesystem::path& data_dir, const nlohmann::json& experiment,
                          const std::string& action_id, ExperimentHost& host);
Result measure_and_judge(const std::filesystem::path& data_dir, const nlohmann::json& experiment,
                         const std::string& action_id, ExperimentHost& host);

// The longest a run of this experiment measures for, in milliseconds: the settling wait and every
// measurement before and after the action.
std::uint64_t longest_measurement_ms(const nlohmann::json& experiment);

}  // namespace vorn::experiments
