/*
 * Writes a cleanup run as JSON lines and rebuilds its state by replaying them. The writers turn a
 * record or a status change into one compact object and hand it to the held runs folder. load_run
 * reads the text back through that folder, takes a begin line as the base and folds the state
 * lines after it onto the entries by id. Entries left in an announced status are then settled
 * against the disk, in the returned record alone. State lines count only after a begin line, so
 * journal_begin has to come before journal_state.
 */
#include "control/cleanup/run_journal.h"

#include "base/json_compact.h"
#include "base/json_strict.h"
#include "control/cleanup/path_text.h"
#include "control/mod.h"
#include "os/dir_reader.h"

namespace vorn::cleanup {
namespace {

using nlohmann::json;

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// An unknown amount is written as null, which stays distinct from a measured 0.
json free_bytes(std::optional<std::uint64_t> bytes) { return bytes ? json(*bytes) : json(nullptr); }

// The identity and held_at of an entry are left out: the loader takes an identity from state
// lines, and held_at has a meaning only while loading. The keys are the ones read_entry_object
// asks for.
json entry_json(const JEntry& e) {
    return json{{"bytes", e.bytes},   {"category", e.category},     {"from", e.from},
                {"id", e.id},         {"isDir", e.is_dir},           {"logicalBytes", e.logical_bytes},
                {"reason", optional_text(e.reason)}, {"status", e.status}, {"to", e.to}};
}

json identity_json(const ItemIdentity& id) {
    return json{{"fileId", id.file_id}, {"mtime", id.mtime}, {"mtimeNanos", id.mtime_nanos}, {"volume", id.volume}};
}

// Takes only what the parser stored as an unsigned integer: -1, 1.5 and a quoted number are
// refused, and `out` keeps its value.
bool read_unsigned(const json& v, std::uint64_t& out) {
    if (!v.is_number_unsigned()) return false;
    out = v.get<std::uint64_t>();
    return true;
}

// Volume and file id are required because same_file compares exactly these two. The times are
// optional and stay 0 when absent or of another type.
std::optional<ItemIdentity> read_identity(const json& v) {
    if (!v.is_object()) return std::nullopt;
    ItemIdentity id;
    auto volume = v.find("volume");
    auto file = v.find("fileId");
    if (volume == v.end() || file == v.end() || !read_unsigned(*volume, id.volume) || !read_unsigned(*file, id.file_id))
        return std::nullopt;
    if (auto m = v.find("mtime"); m != v.end() && m->is_number_integer()) {
        // is_number_integer also holds for unsigned values, so the range is checked before the
        // signed read: 9223372036854775808 would otherwise turn negative. Such a time refuses the
        // whole identity.
        if (m->is_number_unsigned() && m->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        id.mtime = m->get<std::int64_t>();
    }
    // A fraction has to be below one second, which also makes the cast to 32 bits lossless. A
    // value outside that range is ignored and leaves 0.
    if (auto n = v.find("mtimeNanos"); n != v.end() && n->is_number_unsigned() && n->get<std::uint64_t>() < 1000000000)
        id.mtime_nanos = static_cast<std::uint32_t>(n->get<std::uint64_t>());
    return id;
}

// Except for the reason, each member must be present with its right type. One bad member refuses
// the entry, and through read_journal_entries the whole list.
std::optional<JEntry> read_entry_object(const json& v) {
    JEntry e;
    auto text = [&](const char* key, std::string& out) {
        auto it = v.find(key);
        if (it == v.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto number = [&](const char* key, std::uint64_t& out) {
        auto it = v.find(key);
        return it != v.end() && read_unsigned(*it, out);
    };
    if (!text("id", e.id) || !text("category", e.category) || !text("from", e.from) || !text("to", e.to) ||
        !text("status", e.status) || !number("bytes", e.bytes) || !number("logicalBytes", e.logical_bytes))
        return std::nullopt;
    auto dir = v.find("isDir");
    if (dir == v.end() || !dir->is_boolean()) return std::nullopt;
    e.is_dir = dir->get<bool>();
    // An absent reason and a null one mean the same; any other type than text refuses the entry.
    if (auto r = v.find("reason"); r != v.end()) {
        if (r->is_string()) e.reason = r->get<std::string>();
        else if (!r->is_null()) return std::nullopt;
    }
    return e;
}

// The positional form: id, category, from, to, bytes, logicalBytes, isDir, status[, reason].
std::optional<JEntry> read_entry_list(const json& v) {
    // The size is settled before any indexing, since the library does not check an index into a
    // const array.
    if (v.size() != 8 && v.size() != 9) return std::nullopt;
    JEntry e;
    // The five text positions are tested together, so the typed reads below cannot throw on a
    // wrong type.
    for (int i : {0, 1, 2, 3, 7})
        if (!v[i].is_string()) return std::nullopt;
    e.id = v[0].get<std::string>();
    e.category = v[1].get<std::string>();
    e.from = v[2].get<std::string>();
    e.to = v[3].get<std::string>();
    if (!read_unsigned(v[4], e.bytes) || !read_unsigned(v[5], e.logical_bytes) || !v[6].is_boolean()) return std::nullopt;
    e.is_dir = v[6].get<bool>();
    e.status = v[7].get<std::string>();
    if (v.size() == 9) {
        if (v[8].is_string()) e.reason = v[8].get<std::string>();
        else if (!v[8].is_null()) return std::nullopt;
    }
    return e;
}

// Was the announced move of `e` carried out? The recorded identity decides when there is one; otherwise
// the item counts as moved when it is at its destination and gone from its origin.
bool move_completed(os::FileOps& ops, const JEntry& e) {
    // Any failure to look at the destination counts as not moved, not only a missing item.
    auto at_to = ops.status(e.to);
    if (!at_to) return false;
    // With an identity the origin is not consulted: something new under the old name does not undo
    // a finished move, and a stranger at the destination does not pass for the item.
    if (e.identity) return same_file(*e.identity, *at_to);
    auto at_from = ops.status(e.from);
    // Only NotFound shows that the origin is gone. An origin that cannot be looked at for another
    // reason leaves the move unproven.
    return !at_from && at_from.error().kind == os::IoKind::NotFound;
}

}  // namespace

ItemIdentity identity_of(const os::NodeStatus& status) {
    return ItemIdentity{status.volume, status.file_id, status.mtime_secs, status.mtime_nanos};
}

bool same_file(const ItemIdentity& recorded, const os::NodeStatus& now) {
    return recorded.volume == now.volume && recorded.file_id == now.file_id;
}

// Dots and slashes are left out, so an id that passes is one plain file name and run_journal_name
// cannot lead out of the runs folder.
bool is_store_id(std::string_view id) {
    if (id.empty() || id.size() > 80) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string run_journal_name(std::string_view run_id) {
    std::string name(run_id);
    name += ".jsonl";
    return name;
}

std::string run_journal_path(const std::string& runs_dir, std::string_view run_id) {
    return os::join_path(runs_dir, run_journal_name(run_id));
}

namespace {

// The line feed marks the record as complete: load_run takes an unreadable last piece without one
// for a write cut short.
std::string line_text(const json& line) {
    std::string text = dump_compact(line);
    text.push_back('\n');
    return text;
}

}  // namespace

std::expected<void, os::IoError> append_line(const os::StateFolder& runs, const std::string& name, const json& line,
                                             bool durable) {
    return runs.append_line(name, line_text(line), durable);
}

std::expected<void, os::IoError> journal_begin(const os::StateFolder& runs, const RunRecord& run,
                                               std::optional<std::uint64_t> free_before) {
    json entries = json::array();
    for (const auto& e : run.entries) entries.push_back(entry_json(e));
    json line{{"at", run.at},       {"entries", std::move(entries)}, {"freeBefore", free_bytes(free_before)},
              {"home", run.home},   {"planId", run.plan_id},         {"roots", run.roots},
              {"runId", run.run_id}, {"t", "begin"}};
    // Left out when empty; load_run reads an absent member as empty text again.
    if (!run.trash.empty()) line["trash"] = run.trash;
    if (run.trash_identity) line["trashIdentity"] = identity_json(*run.trash_identity);
    // A new run's journal is made here: whatever already has its name is never written.
    return runs.append(run_journal_name(run.run_id), line_text(line), true, true);
}

// The members `reason` and `to` are written even when there is none, as null, and the loader
// treats them differently: a null `to` keeps the entry's path, a null reason clears the former
// one. An absent identity leaves the recorded one in place.
std::expected<void, os::IoError> journal_state(const os::StateFolder& runs, std::string_view run_id,
                                               const StateLine& state) {
    json line{{"id", state.item_id}, {"reason", optional_text(state.reason)}, {"s", state.status},
              {"t", "state"},        {"to", optional_text(state.to)}};
    if (state.identity) line["identity"] = identity_json(*state.identity);
    return append_line(runs, run_journal_name(run_id), line, state.durable);
}

// load_run does not use this line, so a run that never reached its end loads in the same way.
std::expected<void, os::IoError> journal_end(const os::StateFolder& runs, std::string_view run_id,
                                             std::optional<std::uint64_t> free_after) {
    return append_line(runs, run_journal_name(run_id), json{{"freeAfter", free_bytes(free_after)}, {"t", "end"}});
}

// The list is read whole or not at all, because dropping one unreadable element would hide an item
// of the run. An empty array is a valid, empty list.
std::optional<std::vector<JEntry>> read_journal_entries(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<JEntry> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        std::optional<JEntry> e;
        if (element.is_object()) e = read_entry_object(element);
        else if (element.is_array()) e = read_entry_list(element);
        if (!e) return std::nullopt;
        out.push_back(std::move(*e));
    }
    return out;
}

std::string runs_folder_refusal(const os::IoError& e) {
    std::string why;
    switch (e.kind) {
        case os::IoKind::FilesystemLoop: why = "a link stands on its way, which is never followed"; break;
        case os::IoKind::NotADirectory: why = "something other than a folder stands at its name"; break;
        default: why = e.message;
    }
    return "the runs folder cannot be read: " + why;
}

// The runs folder in `paths` is dereferenced unchecked, so the caller must have opened it.
std::expected<RunRecord, ControlError> load_run_for_request(os::FileOps& ops, const CleanupPaths& paths,
                                                            std::string_view run_id) {
    auto run = load_run(ops, *paths.runs_folder, run_id);
    if (!run) return std::unexpected(ControlError{"bad_request", run.error()});
    return std::move(*run);
}

// Works in two passes: the lines are folded first, and only the final status of each entry is then
// compared with the disk. A bad id is refused before any file is touched; a failed read of
// whatever kind answers "unknown_run".
std::expected<RunRecord, std::string> load_run(os::FileOps& ops, const os::StateFolder& runs, std::string_view run_id) {
    if (!is_store_id(run_id)) return std::unexpected("bad_run_id");
    // Bounded as every journal: a planted huge file costs one bounded read, and loads as unknown.
    auto text = ops.read_file_at(runs.folder(), run_journal_name(run_id), kLogFileMaxBytes);
    if (!text) return std::unexpected("unknown_run");

    std::optional<RunRecord> run;
    bool cut_last_line = false;
    std::size_t start = 0;
    // The bound is inclusive, and a last piece moves `start` past the size to end the loop. For
    // "a\n" the pieces are "a" and an empty one at offset 2, which is skipped; `start` then
    // becomes 3.
    while (start <= text->size()) {
        std::size_t end = text->find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended) end = text->size();
        std::string_view piece(text->data() + start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // Strict: a line that names a member twice is not trusted.
        auto parsed = parse_json_strict(piece);
        if (!parsed) {
            // Only a last line without its line feed can be a write cut short; any other is damage.
            if (!ended) cut_last_line = true;
            continue;
        }
        if (!parsed->is_object()) continue;
        const json& v = *parsed;
        auto t = v.find("t");
        // Readable lines without a text "t" are passed over, as are kinds that neither branch
        // below names, "end" among them.
        if (t == v.end() || !t->is_string()) continue;
        const std::string& kind = t->get_ref<const std::string&>();
        // A further begin line replaces the record and all that was folded into it. Only the
        // entries are indispensable here; other members fall back to empty or 0.
        if (kind == "begin") {
            auto entries_it = v.find("entries");
            if (entries_it == v.end()) return std::unexpected("corrupt_run");
            auto entries = read_journal_entries(*entries_it);
            if (!entries) return std::unexpected("corrupt_run");
            RunRecord r;
            r.entries = std::move(*entries);
            auto text_of = [&](const char* key) {
                auto it = v.find(key);
                return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            r.run_id = text_of("runId");
            r.plan_id = text_of("planId");
            r.home = text_of("home");
            r.trash = text_of("trash");
            if (auto ident = v.find("trashIdentity"); ident != v.end()) r.trash_identity = read_identity(*ident);
            if (auto at = v.find("at"); at != v.end() && at->is_number_integer() &&
                                        !(at->is_number_unsigned() && at->get<std::uint64_t>() > INT64_MAX))
                r.at = at->get<std::int64_t>();
            if (auto roots = v.find("roots"); roots != v.end() && roots->is_array())
                for (const auto& root : *roots)
                    if (root.is_string()) r.roots.push_back(root.get<std::string>());
            run = std::move(r);
        } else if (kind == "state" && run) {
            auto id_it = v.find("id");
            std::string id = id_it != v.end() && id_it->is_string() ? id_it->get<std::string>() : std::string();
            JEntry* entry = nullptr;
            // The first entry with this id takes the change, so ids have to be distinct within a
            // run.
            for (auto& e : run->entries)
                if (e.id == id) {
                    entry = &e;
                    break;
                }
            if (!entry) continue;
            auto s = v.find("s");
            // Kept before `to` is overwritten, because a "restoring" line names the old place
            // there. An entry held at /t/x with a line to /h/x ends with held_at /t/x and `to`
            // /h/x.
            std::string before = entry->to;
            // A state line without a readable status counts as failed.
            entry->status = s != v.end() && s->is_string() ? s->get<std::string>() : std::string(status::kFailed);
            if (entry->status == status::kRestoring) entry->held_at = before;
            if (auto to = v.find("to"); to != v.end() && to->is_string()) entry->to = to->get<std::string>();
            auto reason = v.find("reason");
            if (reason != v.end() && reason->is_string()) entry->reason = reason->get<std::string>();
            else entry->reason.reset();
            // Replaced only by a readable identity, so the one recorded at the move still serves
            // later restoring and purging lines that carry none.
            if (auto ident = v.find("identity"); ident != v.end())
                if (auto id_read = read_identity(*ident)) entry->identity = id_read;
        }
    }
    // The id inside the begin line must match the one asked for, so a journal standing under
    // another run's name is not taken for that run.
    if (!run || run->run_id != run_id) return std::unexpected("corrupt_run");
    run->cut_last_line = cut_last_line;

    // Settled only now, since an announced status may have been confirmed by a later line.
    // Statuses not handled below are kept as the journal gives them.
    for (auto& e : run->entries) {
        if (e.status == status::kRestoring) {
            // Put back when the run's own item is at its old place; otherwise still held.
            auto back = ops.status(e.to);
            // Without an identity, something must stand at the old place and nothing be found at
            // the holding one.
            bool done = back && (e.identity ? same_file(*e.identity, *back) : !ops.status(e.held_at.value_or("")));
            if (done) {
                e.status = status::kRestored;
            } else {
                // The item counts as held again and `to` returns to the holding place: from `to`
                // /h/x and held_at /t/x it becomes moved at /t/x, where the next restore or purge
                // has to look.
                e.status = status::kMoved;
                if (e.held_at) e.to = *e.held_at;
            }
            e.held_at.reset();
            continue;
        }
        if (e.status == status::kPurging) {
            // A deletion whose confirmation was lost: finished when nothing is left of the item.
            auto left = ops.status(e.to);
            // If something is left, or the look fails in another way, the status stays purging, so
            // an unfinished deletion is not reported as done.
            if (!left && left.error().kind == os::IoKind::NotFound) e.status = status::kPurged;
            continue;
        }
        // A pending item has no announced move, yet it is tested the same way: when it is not at
        // its destination it becomes failed, with the reason below.
        if (e.status != status::kPending && e.status != status::kMoving) continue;
        if (move_completed(ops, e)) {
            e.status = status::kMoved;
        } else {
            e.status = status::kFailed;
            e.reason = std::string(kInterruptedBeforeMove);
        }
    }
    return std::move(*run);
}

}  // namespace vorn::cleanup
