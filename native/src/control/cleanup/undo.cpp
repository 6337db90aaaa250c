#include "control/cleanup/undo.h"

#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/holding.h"
#include "control/cleanup/item_checks.h"
#include "control/cleanup/run_entries.h"
#include "control/cleanup/run_journal.h"
#include "control/cleanup/run_sweep.h"
#include "control/cleanup/path_text.h"
#include "control/mod.h"

namespace vorn::cleanup {
namespace {

using nlohmann::json;

// Whether the item still has the sizes it was moved with; a walk that cannot finish counts as changed.
bool sizes_changed(const JEntry& e) {
    std::uint64_t budget = 5000000;
    auto m = measure_tree(e.to, budget, 256);
    return !m || m->stop_reason || m->allocated_bytes != e.bytes || m->logical_bytes != e.logical_bytes;
}

}  // namespace

std::string undo_cleanup(const CleanupPaths& paths, const json& request, const CleanupIo& io) {
    os::FileOps& files = *io.files;
    // The store is opened for a change: what runs cut off at their start left goes first.
    (void)sweep_unstarted_runs(files, paths);
    const os::StateFolder runs = paths.runs_folder->through(files);
    auto run_id = required_string_arg(request, "runId");
    if (!run_id) return control_error_envelope("bad_request", R"(missing "runId")");
    auto run = load_run_for_request(files, paths, *run_id);
    if (!run) return control_error_envelope(run.error());
    auto selected = parse_item_ids(*run, request, {status::kMoved});
    if (!selected) return control_error_envelope(selected.error());

    json restored = json::array();
    json failed = json::array();
    if (auto listed = request.find("itemIds"); listed != request.end() && listed->is_array())
        for (const auto& id : *listed) {
            if (!id.is_string()) continue;
            bool known = false;
            for (const auto& e : run->entries) known = known || e.id == id.get_ref<const std::string&>();
            if (!known) blocked_row(failed, id.get_ref<const std::string&>(), "unknown_item");
        }

    // The home and the holding folder are this request's; the journal only has to agree with them.
    const HeldRun held = hold_run(files, paths, *run);
    std::optional<os::IoError> journal_broken;
    for (const JEntry* e : *selected) {
        if (journal_broken) {
            blocked_row(failed, e->id, io_reason(*journal_broken));
            continue;
        }
        if (e->status == status::kRestored) {
            blocked_row(failed, e->id, "already_restored");
            continue;
        }
        if (e->status != status::kMoved) {
            blocked_row(failed, e->id, "not_in_trash");
            continue;
        }
        if (auto damage = journal_damage(paths, *run, *e)) {
            failed.push_back(damaged_row(e->id, *damage));
            continue;
        }
        InTrash at = locate_in_trash(files, held, *e);
        if (!at.status) {
            if (at.gone) {
                auto line = journal_state(runs, run->run_id, {e->id, status::kGone, std::nullopt, std::nullopt, std::nullopt, false});
                if (!line) journal_broken = line.error();
            }
            blocked_row(failed, e->id, at.refusal);
            continue;
        }
        auto roots = allowed_roots(paths, run->roots, e->category);
        if (!roots) {
            blocked_row(failed, e->id, roots.error());
            continue;
        }
        auto destination = validate_restore(policy_context(paths), e->from, roots->roots, roots->scope);
        if (!destination) {
            blocked_row(failed, e->id, destination.error());
            continue;
        }
        // The way back is opened from the home one folder at a time, making what is missing, never through a
        // link: a folder swapped for one after the check above cannot lead the item out of the home.
        auto way_back = os::pin_path(files, paths.home, *destination, true);
        if (!way_back) {
            blocked_row(failed, e->id, io_reason(way_back.error()));
            continue;
        }
        if (files.status_at(*way_back->parent, way_back->name)) {
            blocked_row(failed, e->id, "original_path_exists");
            continue;
        }
        const bool changed = sizes_changed(*e);
        // Announced first, so that a crash or a lost line afterwards still tells where the item is.
        if (auto line = journal_state(runs, run->run_id,
                                      {e->id, status::kRestoring, *destination, std::nullopt, e->identity, true});
            !line) {
            journal_broken = line.error();
            blocked_row(failed, e->id, io_reason(line.error()));
            continue;
        }
        auto renamed = files.rename_at(*held.folder(), *last_name(kNativeFlavour, e->to), *way_back->parent, way_back->name);
        if (!renamed) {
            // Still held: say so again, so that the announcement does not stand.
            auto line = journal_state(runs, run->run_id, {e->id, status::kMoved, e->to, std::nullopt, e->identity, false});
            if (!line) journal_broken = line.error();
            blocked_row(failed, e->id,
                        renamed.error().kind == os::IoKind::AlreadyExists ? "original_path_exists" : io_reason(renamed.error()));
            continue;
        }
        json row{{"id", e->id}, {"to", *destination}};
        // Put back all the same, since it is the user's item; the answer says it is not as it was moved.
        if (changed) row["changed"] = true;
        restored.push_back(std::move(row));
        auto line = journal_state(runs, run->run_id,
                                  {e->id, status::kRestored, *destination, std::nullopt, std::nullopt, false});
        if (!line) journal_broken = line.error();
    }
    drop_empty_run_folder(files, held, *run);
    // Nothing is put back while its journal refuses the line that announces it: that is the undo's failure,
    // with the reason, not a success that restored nothing.
    if (journal_broken && restored.empty())
        return records_refused(*journal_broken, "the run's journal", "nothing was put back", std::move(failed));
    return finish_ok_answer(json{{"failed", std::move(failed)}, {"restored", std::move(restored)}});
}

}  // namespace vorn::cleanup
