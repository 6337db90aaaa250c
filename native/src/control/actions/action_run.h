// What each action kind does through the engine bridge: its preview, its execution with before/after
// measurement and verification, its undo, and the examination of an execution that was interrupted. None of
// these writes the journal; the handler (actions.h) does. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/actions/engine_bridge.h"
#include "control/actions/journal.h"

namespace vorn::actions {

struct PreviewOutcome {
    std::optional<std::int64_t> engine_expiry;
    nlohmann::json targets = nlohmann::json::array();
    nlohmann::json blocked;
    nlohmann::json private_value;
    std::uint64_t total_bytes = 0;
};

Result<PreviewOutcome> engine_preview(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                      const nlohmann::json& args, std::int64_t now);

struct ExecutionOutcome {
    nlohmann::json result = nlohmann::json::object();
    nlohmann::json patch = nlohmann::json::object();
    // The engine made a change (some of it at least); `verified`: the change was confirmed on the machine.
    bool changed = false;
    bool verified = false;
};

ExecutionOutcome engine_execute(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                const nlohmann::json& args, const PreviewOutcome& fresh, std::int64_t now);

struct UndoOutcome {
    std::string state;
    nlohmann::json recovery;
};

// `record` is the whole record with its hidden members.
Result<UndoOutcome> engine_recover(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                   const nlohmann::json& args, const nlohmann::json& record, std::int64_t now);

struct Examination {
    std::string state;
    std::string note;
    // The cleanup run an interrupted move had started, when the run history names exactly one.
    std::optional<std::string> run_id;
};

// `started_at`: when the interrupted execution began (its "startedAt").
Examination examine_interrupted_action(EngineOps& ops, const std::filesystem::path& data_dir, std::string_view kind,
                                       const nlohmann::json& args, const nlohmann::json& targets,
                                       std::int64_t started_at, std::int64_t now);

// The one cleanup run begun at or after `started_at` that moved something, from the run history; none when
// there is no such run or more than one.
std::optional<std::string> find_run_since(EngineOps& ops, const std::filesystem::path& data_dir,
                                          const nlohmann::json& args, std::int64_t started_at, std::int64_t now);

std::vector<nlohmann::json> sort_rows_by_key(std::vector<nlohmann::json> rows, const char* key);

}  // namespace vorn::actions
