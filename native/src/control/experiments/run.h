// "experiments.run": carries out a planned experiment. Under the experiments lock it re-reads the record,
// previews the planned action again, refuses when what it would touch differs from what the plan showed,
// approves that fresh preview (the run request is the user's approval) and records "running"; the judge then
// executes the action and measures without the lock; under the lock again the outcome is recorded:
// "completed" or "failed" with the verdict under "result", or back to "planned" with the refusal when the
// action was never executed. A record left "running" by a run that ended without finishing is closed by the
// next run once it is older than the longest measurement, with how to undo what may have changed.
//
// Runs on the calling thread; safe from several threads and processes at once.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "control/experiments/host.h"
#include "control/experiments/records.h"

namespace vorn::experiments {

// How long after its last change a "running" record that no thread of this process runs may be closed,
// beyond its longest measurement.
inline constexpr std::int64_t kRunningGraceSecs = 900;

Result run_experiment(const StoreDir& dir, const nlohmann::json& request, ExperimentHost& host);

}  // namespace vorn::experiments
