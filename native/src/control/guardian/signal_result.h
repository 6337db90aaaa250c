// What passes between the guardian's evaluate operation, the evaluation and the signal evaluators: the
// request, the current enabled startup items, and the one result every evaluator gives back; and the rules
// that turn the results of one evaluation into findings, rows without a verdict and proposed actions.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/guardian/catalogue.h"

namespace vorn {
class StoreDir;
}

namespace vorn::guardian {

// The enabled startup items a caller reports: their count, their labels (for display) and, when the caller
// gives them, their ids (what a disable action names). Ids and labels pair up by position when both lists
// have the same length.
struct BaselineArgs {
    std::uint64_t enabled_agent_count = 0;
    std::vector<std::string> enabled_agent_labels;
    std::optional<std::vector<std::string>> enabled_agent_ids;
};

// The value when it is a non-negative integer.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

// None when "enabledAgentCount" is missing or not a non-negative integer. Only text elements of
// "enabledAgentLabels" and "enabledAgentIds" are taken.
std::optional<BaselineArgs> read_baseline_args(const nlohmann::json& request);
// The label shown for the item at `index` of `ids`: its paired label, or the id itself.
std::string label_of_id(const BaselineArgs& args, std::size_t index);

struct EvaluationRequest {
    // The request's data folder and guardian folder, held open.
    const StoreDir* dir = nullptr;
    std::optional<std::filesystem::path> history_path;
    std::optional<std::filesystem::path> crash_report_folder;
    std::vector<std::string> foreground_apps;
    std::uint64_t now_ms = 0;
    std::optional<BaselineArgs> startup_items;
};

struct SignalResult {
    std::string signal;
    std::string status;      // "triggered", "ok" or "insufficient_data"
    std::string severity;    // "high", "medium", "low" or "none"
    std::string confidence;  // likewise
    std::optional<std::uint64_t> since;
    nlohmann::json evidence = nlohmann::json::object();
    std::optional<std::string> reason;
    // Process names or startup item ids the condition points at; never written to JSON.
    std::vector<std::string> targets;
    // What the user reads for each target, when it differs from the target (startup item labels).
    std::vector<std::string> target_labels;
    std::optional<nlohmann::json> baseline_to_record;
};

SignalResult insufficient_signal_result(std::string_view signal, std::string reason);
nlohmann::json signal_result_json(const SignalResult& result);

// The first 16 hex digits of BLAKE3("guardian|<signal>|<key>").
std::string guardian_dedupe_key(std::string_view signal, std::string_view key);

nlohmann::json propose_guardian_actions(std::string_view signal, std::string_view kind, std::string_view klass,
                                        std::string_view key, nlohmann::json args, std::string reason);

struct DerivedLists {
    nlohmann::json findings = nlohmann::json::array();
    nlohmann::json insufficient = nlohmann::json::array();
    nlohmann::json proposals = nlohmann::json::array();
};

// In the order of the results, and within one result in the order of its targets.
DerivedLists derive_lists(const std::vector<SignalResult>& results, const PolicyMap& policies);

}  // namespace vorn::guardian
