// "experiments.plan": checks the requested change, measures a baseline with its noise, estimates the effect,
// has the actions engine propose and preview the change (which changes nothing on the machine), and stores
// the new experiment in state "planned". The preview's approval token is neither stored nor answered: the
// run previews again and approves what the user asks it to run.
//
// Blocks the calling thread for the whole baseline; takes the experiments lock only while it names and first
// saves the record. Safe from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/experiments/host.h"
#include "control/experiments/records.h"

namespace vorn::experiments {

// The public view of the saved record, or the failure (code and message).
Result plan_experiment(const StoreDir& dir, const nlohmann::json& request, ExperimentHost& host);

// {"readings", "range", "noiseBand", "absoluteFloor", "minDetectableChange"} of the free-space readings.
nlohmann::json free_space_noise(const std::vector<double>& readings);
// The unsigned "bytes" of the plan items whose "id" is one of the chosen ids (each item once per time it
// stands in the plan, however often its id is chosen).
std::uint64_t chosen_items_bytes(const nlohmann::json& items, const nlohmann::json& chosen_ids);

}  // namespace vorn::experiments
