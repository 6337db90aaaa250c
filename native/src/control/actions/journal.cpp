/*
 * Folds an action's JSON Lines file into its current state, record and history, and extends that
 * file with further states. Reading replays the lines in order through the transition rules, so
 * the state comes from the lines alone. append_transitions reads the file, checks the moves,
 * writes them and reads the file again, all while its caller holds ActionsLock. The replies for
 * one action and for the list are built from the same fold and take no lock.
 */
#include "control/actions/journal.h"

#include <algorithm>
#include <system_error>

#include "base/json_compact.h"
#include "base/json_out.h"
#include "base/utf8_lossy.h"
#include "control/actions/busy.h"
#include "control/mod.h"

namespace vorn::actions {
namespace {

ActionError io_error(std::string message) { return ActionError{"io", std::move(message)}; }

std::string state_text(ActionState state) { return std::string(action_state_name(state)); }

}  // namespace

std::expected<ActionsDir, ActionError> open_actions_dir(const std::filesystem::path& data_dir) {
    auto data = open_data_folder(data_dir);
    if (!data) return std::unexpected(io_error("cannot create the actions directory: " + data.error()));
    auto actions = open_store_folder(*data, "actions", true);
    if (!actions) return std::unexpected(io_error("cannot create the actions directory: " + actions.error()));
    return ActionsDir{data_dir, std::move(*data), std::move(**actions)};
}

std::expected<std::string, os::IoError> JournalIo::read(const os::StateFolder& folder, const std::string& name) {
    return folder.read(name, kLogFileMaxBytes);
}

std::expected<void, os::IoError> JournalIo::append(const os::StateFolder& folder, const std::string& name,
                                                   std::string_view data, bool create) {
    // An existing journal goes through append_line because its last line may lack a line feed,
    // which has to be written before new text. A file being made has no such tail.
    if (create) return folder.append(name, data, true, true);
    return folder.append_line(name, data, true);
}

std::expected<void, os::IoError> JournalIo::truncate(const os::StateFolder& folder, const std::string& name,
                                                     std::uint64_t size) {
    return folder.truncate(name, size);
}

JournalIo& default_journal_io() {
    static JournalIo io;
    return io;
}

bool is_valid_action_id(std::string_view id) {
    // The id becomes a file name, so the allowed characters also keep out dots and path
    // separators; "../x" is refused here before a path is built from it.
    if (id.empty() || id.size() > 80) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::filesystem::path actions_folder(const std::filesystem::path& data_dir) { return data_dir / "actions"; }

std::filesystem::path action_journal_path(const std::filesystem::path& data_dir, std::string_view id) {
    return actions_folder(data_dir) / action_journal_file(id);
}

std::string action_journal_file(std::string_view id) { return std::string(id) + ".jsonl"; }

Result<std::string> read_action_id_arg(const nlohmann::json& request) {
    // find on a JSON value that is not an object returns end, so such a request also ends as
    // bad_request.
    auto it = request.find("id");
    if (it == request.end() || !it->is_string() || !is_valid_action_id(it->get_ref<const std::string&>()))
        return std::unexpected(ActionError{"bad_request", R"(missing or invalid "id")"});
    return it->get<std::string>();
}

nlohmann::json build_journal_line(std::uint64_t seq, ActionState state, std::int64_t at, std::string_view note,
                                  const nlohmann::json& patch) {
    // The fold does not read seq back; it counts the lines itself.
    return nlohmann::json{{"at", at}, {"note", note}, {"patch", patch}, {"seq", seq}, {"state", state_text(state)}};
}

Result<void> append_journal_lines(JournalIo& io, const os::StateFolder& folder, const std::string& name,
                                  const std::vector<nlohmann::json>& lines, bool create) {
    std::string text;
    for (const auto& line : lines) {
        text += dump_compact(line);
        text.push_back('\n');
    }
    if (auto done = io.append(folder, name, text, create); !done)
        return std::unexpected(io_error("journal: " + done.error().message));
    return {};
}

Result<LoadedAction> load_action_journal(JournalIo& io, const std::filesystem::path& data_dir, std::string_view id) {
    if (!is_valid_action_id(id)) return std::unexpected(ActionError{"bad_request", "invalid action id"});
    auto dir = open_actions_dir(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return load_action_journal(io, *dir, id);
}

Result<LoadedAction> load_action_journal(JournalIo& io, const ActionsDir& dir, std::string_view id) {
    if (!is_valid_action_id(id)) return std::unexpected(ActionError{"bad_request", "invalid action id"});
    auto text = io.read(dir.actions, action_journal_file(id));
    if (!text) {
        if (text.error().kind == os::IoKind::NotFound) return std::unexpected(ActionError{"bad_request", "unknown action"});
        return std::unexpected(io_error("journal: " + text.error().message));
    }
    if (!is_valid_utf8(*text)) return std::unexpected(io_error("journal: stream did not contain valid UTF-8"));
    const std::string sid(id);
    LoadedAction action;
    action.id = sid;
    std::size_t pos = 0;
    std::uint64_t number = 0;
    // The loop stops at the end of the text, so the line feed of the last line opens no empty line
    // after it. An empty line elsewhere does not parse and counts as damage.
    while (pos < text->size()) {
        std::size_t end = text->find('\n', pos);
        const bool has_newline = end != std::string::npos;
        if (!has_newline) end = text->size();
        std::string_view line(text->data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // next is the offset just past this line and its feed. In a text of 120 bytes with its
        // only feed at offset 99, the first line gives next = 100; if the other 20 bytes do not
        // parse, the tail is torn and good_bytes stays 100, the size to cut back to.
        const std::size_t next = has_newline ? end + 1 : end;
        ++number;
        nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_discarded()) {
            // Only a last line without its line feed can have been cut short by a crash during an append; a
            // whole line that cannot be read is damage.
            if (!has_newline) {
                // Leaving before the fields below are updated keeps state, lines and good_bytes at
                // the last accepted line. When the torn line is the first one, lines is still 0
                // and the load fails as empty.
                action.torn_tail = true;
                break;
            }
            return std::unexpected(io_error("journal of " + sid + " is corrupt at line " + std::to_string(number)));
        }
        std::optional<ActionState> state;
        if (value.is_object())
            if (auto s = value.find("state"); s != value.end() && s->is_string())
                state = parse_action_state(s->get_ref<const std::string&>());
        if (!state)
            return std::unexpected(
                io_error("journal of " + sid + " has an unknown state at line " + std::to_string(number)));
        // The first line has no state before it, so it must be discovered itself; each later one
        // must be a legal step from the state folded so far.
        const bool legal = action.lines == 0 ? *state == ActionState::discovered
                                             : is_legal_transition(action.state, *state);
        if (!legal)
            return std::unexpected(io_error("journal of " + sid + " records an illegal transition to " +
                                            state_text(*state) + " at line " + std::to_string(number)));
        // The merge is shallow: a member replaces the earlier value whole, so {"a":{"x":1}}
        // followed by {"a":{"y":2}} leaves {"a":{"y":2}}. A null in a patch is stored as null and
        // does not remove the member.
        if (auto patch = value.find("patch"); patch != value.end() && patch->is_object())
            for (auto& [key, member] : patch->items()) action.record[key] = member;
        std::int64_t at = 0;
        if (auto a = value.find("at"); a != value.end() && a->is_number_integer()) {
            if (a->is_number_unsigned()) {
                auto u = a->get<std::uint64_t>();
                // An unsigned value above INT64_MAX would not fit the signed time, so it reads as
                // 0, like a missing or non-integer "at".
                at = u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
            } else {
                at = a->get<std::int64_t>();
            }
        }
        auto note = value.find("note");
        action.history.push_back(
            {{"at", at}, {"note", note == value.end() ? nlohmann::json() : *note}, {"state", state_text(*state)}});
        ++action.lines;
        action.updated_at = at;
        action.state = *state;
        action.good_bytes = next;
        // An unterminated last line that parses is accepted in full; this flag records that its
        // line feed is absent.
        action.ends_with_newline = has_newline;
        pos = next;
    }
    if (action.lines == 0) return std::unexpected(io_error("journal of " + sid + " is empty"));
    return action;
}

Result<void> append_transitions(const ActionsLock& held, JournalIo& io, const std::filesystem::path& data_dir,
                                LoadedAction& action, std::int64_t at, const std::vector<Move>& moves,
                                bool same_lines) {
    auto dir = open_actions_dir(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return append_transitions(held, io, *dir, action, at, moves, same_lines);
}

Result<void> append_transitions(const ActionsLock&, JournalIo& io, const ActionsDir& dir, LoadedAction& action,
                                std::int64_t at, const std::vector<Move>& moves, bool same_lines) {
    // The caller's copy may be old, so the checks and the sequence numbers rest on this fresh
    // fold. The lock must be the one for this data folder and stay held until the return, or
    // another append could land between the fold and the write. moves must hold at least one
    // entry, since moves.back() is read below.
    auto current = load_action_journal(io, dir, action.id);
    if (!current) return std::unexpected(current.error());
    // The state alone would miss a journal that grew and came back to the same state; same_lines
    // compares the line count as well, for callers whose decision rests on the exact history.
    if (current->state != action.state || (same_lines && current->lines != action.lines))
        return std::unexpected(
            ActionError{"blocked", "action changed concurrently (now " + state_text(current->state) + ")"});
    ActionState from = current->state;
    std::vector<nlohmann::json> lines;
    // Each move is checked from the target of the one before, and all of them before anything is
    // written, so an illegal second move leaves the file untouched. With 3 lines in the journal,
    // two moves get seq 3 and 4.
    for (const Move& move : moves) {
        if (!is_legal_transition(from, move.target))
            return std::unexpected(ActionError{"blocked", "illegal transition " + state_text(from) + " -> " +
                                                              state_text(move.target)});
        lines.push_back(build_journal_line(current->lines + lines.size(), move.target, at, move.note, move.patch));
        from = move.target;
    }
    const std::string name = action_journal_file(action.id);
    // A torn tail would be damage in the middle once a line follows it: cut it off first. An unterminated
    // last line that reads whole gets its line feed from the append itself.
    if (current->torn_tail)
        if (auto cut = io.truncate(dir.actions, name, current->good_bytes); !cut)
            return std::unexpected(io_error("journal: " + cut.error().message));
    if (auto appended = append_journal_lines(io, dir.actions, name, lines); !appended)
        return std::unexpected(appended.error());
    // The written file is folded again and must show the last target and the expected count: 3
    // lines and 2 moves make 5. The caller's action is replaced only after that, so after an error
    // here it still holds the older fold although lines may already be on disk.
    auto after = load_action_journal(io, dir, action.id);
    if (!after) return std::unexpected(after.error());
    if (after->state != moves.back().target || after->lines != current->lines + moves.size())
        return std::unexpected(io_error("journal: the move to " + state_text(moves.back().target) +
                                        " was not recorded"));
    action = std::move(*after);
    return {};
}

nlohmann::json render_action(const LoadedAction& action) {
    nlohmann::json out = nlohmann::json::object();
    for (auto& [key, value] : action.record.items())
        if (key.empty() || key[0] != '_') out[key] = value;
    // These four are set after the record is copied, so a patch that carries a member such as
    // "state" or "id" cannot override the folded values.
    out["id"] = action.id;
    out["state"] = state_text(action.state);
    out["updatedAt"] = action.updated_at;
    out["history"] = action.history;
    return out;
}

nlohmann::json merged_record(const LoadedAction& action) { return action.record; }

Result<nlohmann::json> get_action(JournalIo& io, const ActionsDir& dir, const nlohmann::json& request) {
    auto id = read_action_id_arg(request);
    if (!id) return std::unexpected(id.error());
    auto action = load_action_journal(io, dir, *id);
    if (!action) return std::unexpected(action.error());
    return nlohmann::json{{"action", render_action(*action)}};
}

std::vector<std::string> journal_ids(const ActionsDir& dir) {
    std::vector<std::string> ids;
    auto names = dir.actions.list();
    // A folder that cannot be listed looks the same as an empty one here; list_actions therefore
    // probes the listing first to report the error.
    if (!names) return ids;
    for (const std::string& listed : *names) {
        std::string name = utf8_lossy(listed);
        constexpr std::string_view suffix = ".jsonl";
        // A file named just ".jsonl" is left out, as its id would be empty. Other names are not
        // checked here; load_action_journal refuses an invalid id.
        if (name.size() > suffix.size() && name.ends_with(suffix)) ids.push_back(name.substr(0, name.size() - suffix.size()));
    }
    return ids;
}

Result<nlohmann::json> list_actions(JournalIo& io, const ActionsDir& dir, const nlohmann::json& request) {
    std::optional<ActionState> filter;
    // A "state" that is not a string is ignored and filters nothing, while a string that names no
    // state is an error.
    if (auto s = request.find("state"); s != request.end() && s->is_string()) {
        filter = parse_action_state(s->get_ref<const std::string&>());
        if (!filter)
            return std::unexpected(ActionError{"bad_request", "unknown state: " + s->get<std::string>()});
    }
    std::uint64_t limit = 50;
    // 0 becomes 1 and 9000 becomes 500; a negative or non-integer limit is ignored and leaves 50.
    if (auto l = request.find("limit"); l != request.end() && l->is_number_unsigned())
        limit = std::clamp<std::uint64_t>(l->get<std::uint64_t>(), 1, 500);
    if (auto probe = dir.actions.list(); !probe) return std::unexpected(io_error(probe.error().message));
    std::vector<LoadedAction> kept;
    for (const std::string& id : journal_ids(dir)) {
        auto action = load_action_journal(io, dir, id);
        // A journal that cannot be folded is skipped, so one damaged file does not hide the
        // others. It is missing from "total" too.
        if (!action) continue;
        if (!filter || action->state == *filter) kept.push_back(std::move(*action));
    }
    auto created = [](const LoadedAction& a) -> std::optional<std::int64_t> {
        auto it = a.record.find("createdAt");
        if (it == a.record.end() || !it->is_number_integer()) return std::nullopt;
        // A value too large for the signed type counts as no date instead of wrapping to a
        // negative one.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return it->get<std::int64_t>();
    };
    // Newest first, then the actions without a usable createdAt, with ties settled by id. Dates
    // 100, none and 200 come out as 200, 100, none. Comparing presence separately keeps the order
    // consistent, as the sort requires.
    std::stable_sort(kept.begin(), kept.end(), [&](const LoadedAction& a, const LoadedAction& b) {
        auto ca = created(a), cb = created(b);
        if (ca && cb && *ca != *cb) return *ca > *cb;
        if (ca.has_value() != cb.has_value()) return ca.has_value();
        return a.id < b.id;
    });
    nlohmann::json rows = nlohmann::json::array();
    // The limit cuts the rows after sorting, while total counts every match: 120 matches with
    // limit 50 give 50 rows and total 120.
    for (std::size_t i = 0; i < kept.size() && i < limit; ++i) rows.push_back(render_action(kept[i]));
    return nlohmann::json{{"actions", std::move(rows)}, {"total", kept.size()}};
}

}  // namespace vorn::actions
