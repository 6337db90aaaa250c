// Action journals: one append-only JSON Lines file per action in <dataDir>/actions, folded back into the
// action's current record. Appends are whole lines; a line torn by a crash is recognised on reading (only a
// last line may be cut short) and cut off before the next append, so it never swallows a later line.
//
// Folding takes no lock. Appending runs under `ActionsLock` (busy.h), which is held across the re-read, the
// checks and the write, in this process and against other processes on the same data folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/actions/action_state.h"
#include "os/file_system.h"
#include "os/state_folder.h"

namespace vorn::actions {

struct ActionError {
    std::string code;
    std::string message;
};
template <class T>
using Result = std::expected<T, ActionError>;

// A request's way to the actions: the data folder held open and its "actions" folder, opened through that
// handle without following a link (made when missing). Every journal read, append and cut, every lock and
// the key then name one file inside the held actions folder.
struct ActionsDir {
    // The data folder as the request spelled it: what engine operations are given and what keys the
    // process-wide registry of executions.
    std::filesystem::path data_dir;
    os::StateFolder data;
    os::StateFolder actions;
};
// Failure: io, "cannot create the actions directory: " and what stands there.
std::expected<ActionsDir, ActionError> open_actions_dir(const std::filesystem::path& data_dir);

// The file operations of the journal, each on one file of the held actions folder, so that tests can make
// any one of them fail.
class JournalIo {
public:
    virtual ~JournalIo() = default;
    virtual std::expected<std::string, os::IoError> read(const os::StateFolder& folder, const std::string& name);
    // One write at the end of the file, flushed to the disk; with `create` the file is made and must be new.
    virtual std::expected<void, os::IoError> append(const os::StateFolder& folder, const std::string& name,
                                                    std::string_view data, bool create);
    // Cuts the file to `size` bytes, flushed.
    virtual std::expected<void, os::IoError> truncate(const os::StateFolder& folder, const std::string& name,
                                                      std::uint64_t size);
};
JournalIo& default_journal_io();

struct LoadedAction {
    std::string id;
    nlohmann::json history = nlohmann::json::array();
    nlohmann::json record = nlohmann::json::object();
    std::uint64_t lines = 0;
    std::int64_t updated_at = 0;
    ActionState state = ActionState::discovered;
    // Bytes of the file up to the end of the last accepted line (its line feed included when it had one),
    // and whether a torn last line follows them.
    std::uint64_t good_bytes = 0;
    bool ends_with_newline = true;
    bool torn_tail = false;
};

// Only 1 to 80 ASCII letters, digits, "-" and "_".
bool is_valid_action_id(std::string_view id);
std::filesystem::path actions_folder(const std::filesystem::path& data_dir);
std::filesystem::path action_journal_path(const std::filesystem::path& data_dir, std::string_view id);
// "<id>.jsonl".
std::string action_journal_file(std::string_view id);

// The request's "id", or bad_request `missing or invalid "id"`.
Result<std::string> read_action_id_arg(const nlohmann::json& request);

nlohmann::json build_journal_line(std::uint64_t seq, ActionState state, std::int64_t at, std::string_view note,
                                  const nlohmann::json& patch);
// The lines as compact text, each followed by a line feed, in one write to the journal `name` of the held
// folder; with `create` the journal is new.
Result<void> append_journal_lines(JournalIo& io, const os::StateFolder& folder, const std::string& name,
                                  const std::vector<nlohmann::json>& lines, bool create = false);

Result<LoadedAction> load_action_journal(JournalIo& io, const ActionsDir& dir, std::string_view id);
// The same with the data folder opened for this one call.
Result<LoadedAction> load_action_journal(JournalIo& io, const std::filesystem::path& data_dir, std::string_view id);

struct Move {
    ActionState target;
    std::string note;
    nlohmann::json patch = nlohmann::json::object();
};

class ActionsLock;
// With the lock held: folds the journal again, refuses when it moved on since `action` was read (another
// state, or more lines when `same_lines` is set) or when a move is illegal, cuts a torn tail, appends the
// moves in one write and folds again; on success `action` is the journal as it now stands. Several moves
// are journalled in one write, so a crash leaves all or none of them.
Result<void> append_transitions(const ActionsLock& held, JournalIo& io, const ActionsDir& dir, LoadedAction& action,
                                std::int64_t at, const std::vector<Move>& moves, bool same_lines = false);
Result<void> append_transitions(const ActionsLock& held, JournalIo& io, const std::filesystem::path& data_dir,
                                LoadedAction& action, std::int64_t at, const std::vector<Move>& moves,
                                bool same_lines = false);

// The action as answered: every record member not beginning with "_", then id, state, updatedAt, history;
// keys in byte order.
nlohmann::json render_action(const LoadedAction& action);

// The whole record with its hidden members, as one JSON object (for the per-kind functions).
nlohmann::json merged_record(const LoadedAction& action);

Result<nlohmann::json> get_action(JournalIo& io, const ActionsDir& dir, const nlohmann::json& request);
Result<nlohmann::json> list_actions(JournalIo& io, const ActionsDir& dir, const nlohmann::json& request);

// Ids of every journal file name in the folder, in the folder's order.
std::vector<std::string> journal_ids(const ActionsDir& dir);

}  // namespace vorn::actions
