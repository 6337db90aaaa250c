/*
 * Handles both the offer and the deletion in one function, so that the same checks decide what may
 * go before the two paths split. Entries come from the journal; the held folder and a fresh
 * measurement then say whether each item is still the one recorded. A preview ends by minting a
 * token over the run id, the accepted ids and their byte total. A purge must present that token
 * before the checks start, spends it before the first deletion, and journals each deletion before
 * and after. The first record that cannot be written stops further deletions.
 */
#include "control/cleanup/purge.h"

#include "control/cleanup/approval.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/holding.h"
#include "control/cleanup/path_policy.h"
#include "control/cleanup/path_text.h"
#include "control/cleanup/plan.h"
#include "control/cleanup/run_entries.h"
#include "control/cleanup/run_journal.h"
#include "control/cleanup/run_sweep.h"
#include "control/cleanup/spent_tokens.h"
#include "control/mod.h"

namespace vorn::cleanup {
namespace {

using nlohmann::json;

// Free space that could not be read is answered as null, so it can't be taken for a full disk.
json free_json(const std::optional<std::uint64_t>& bytes) { return bytes ? json(*bytes) : json(nullptr); }

}  // namespace

std::string purge_cleanup(const CleanupPaths& paths, const json& request, PurgeStep step, const CleanupIo& io) {
    os::FileOps& files = *io.files;
    const bool purge = step == PurgeStep::Purge;
    // An emptying opens the store for a change (under the cleanup lock, which a preview does not take): what
    // runs cut off at their start left goes first.
    if (purge) (void)sweep_unstarted_runs(files, paths);
    const os::StateFolder runs = paths.runs_folder->through(files);
    auto run_id = required_string_arg(request, "runId");
    if (!run_id) return control_error_envelope("bad_request", R"(missing "runId")");
    auto run = load_run_for_request(files, paths, *run_id);
    if (!run) return control_error_envelope(run.error());

    std::size_t listed_count = 0;
    if (purge) {
        auto listed = string_list_arg(request, "itemIds");
        if (!listed) return control_error_envelope(listed.error());
        // Without a list, parse_item_ids would select every moved or purging entry, so a purge has
        // to name its items. An empty list is refused in the same way.
        if (!*listed || (*listed)->empty())
            return control_error_envelope("bad_request", R"(purge requires "itemIds" (use the accepted list from purge_preview))");
        listed_count = (*listed)->size();
    }
    // An entry whose deletion began is offered again, so that it can be finished.
    auto selected = parse_item_ids(*run, request, {status::kMoved, status::kPurging});
    if (!selected) return control_error_envelope(selected.error());

    std::string token;
    if (purge) {
        // parse_item_ids leaves out unknown ids silently, so a shorter selection shows that one
        // was not found: 3 listed and 2 selected refuses the whole request.
        if (selected->size() < listed_count) return control_error_envelope("not_approved", "item is not part of this run");
        // The sizes come from the journal and the ids from the selection, to match what the
        // preview minted. If it offered items of 100 and 50 bytes, the token was minted over 150;
        // listing only the first presents 100.
        std::uint64_t total = 0;
        std::vector<std::string> ids;
        for (const JEntry* e : *selected) {
            total += e->bytes;
            ids.push_back(e->id);
        }
        // A missing or non-text token stays empty and is left to verify_token. Both token checks
        // stand before the loop, because a purge can already write journal lines there.
        auto token_it = request.find("approvalToken");
        if (token_it != request.end() && token_it->is_string()) token = token_it->get<std::string>();
        if (auto verified = verify_token(paths, token, kPurgePurpose, run->run_id, ids, total, paths.now); !verified)
            return control_error_envelope("not_approved", verified.error());
        if (token_spent(files, *paths.cleanup_folder, token))
            return control_error_envelope("not_approved", std::string(kTokenSpent));
    }

    // The home and the holding folder are this request's; the journal only has to agree with them.
    const HeldRun held = hold_run(files, paths, *run);
    // These pointers, like those in the selection, point into the entries of the loaded run, so
    // that run must stay alive and its entries unmoved until the reply is built.
    std::vector<const JEntry*> accepted;
    json blocked = json::array();
    // Holds a failure to write the journal or to record the token as spent. Once it is set, no
    // further deletion starts.
    std::optional<os::IoError> journal_broken;
    auto refuse = [&](const JEntry& e, const std::string& reason) {
        blocked.push_back(json{{"id", e.id}, {"path", e.to}, {"reason", reason}});
    };
    for (const JEntry* e : *selected) {
        // Listed ids are selected whatever their status, so an entry that was already restored or
        // purged arrives here and is turned away.
        if (e->status != status::kMoved && e->status != status::kPurging) {
            refuse(*e, "not_in_trash");
            continue;
        }
        if (auto text = check_item_path_text(e->to); !text) {
            refuse(*e, text.error());
            continue;
        }
        // Has to come before the lookup: locate_in_trash uses only the last name of "to", which
        // means the right item only once its parent is known to be the run's folder.
        if (auto damage = journal_damage(paths, *run, *e)) {
            json row = damaged_row(e->id, *damage);
            row["path"] = e->to;
            blocked.push_back(std::move(row));
            continue;
        }
        InTrash at = locate_in_trash(files, held, *e);
        if (!at.status) {
            refuse(*e, at.refusal);
            // Only a purge records the absence, since a preview runs without the lock. The entry
            // stays in the blocked rows either way, so it is reported as failed and adds nothing
            // to the purged bytes.
            if (purge && at.gone && !journal_broken) {
                // A deletion that had begun and is now complete is a purge, not a loss.
                auto final_status = e->status == status::kPurging ? status::kPurged : status::kGone;
                auto line = journal_state(runs, run->run_id, {e->id, final_status, std::nullopt, std::nullopt, std::nullopt, false});
                if (!line) journal_broken = line.error();
            }
            continue;
        }
        if ((at.status->kind == os::NodeKind::Dir) != e->is_dir) {
            refuse(*e, "changed_in_trash");
            continue;
        }
        // A purging entry is not measured, because part of it may already be deleted. One recorded
        // at 300 bytes with 120 left would otherwise be refused as changed and could never be
        // finished.
        if (e->status == status::kMoved) {
            std::uint64_t budget = 5000000;
            auto m = measure_tree(e->to, budget, 256);
            if (!m) {
                refuse(*e, m.error() == "missing" ? "not_in_trash" : "unreadable");
                continue;
            }
            // A measurement that stopped early gives incomplete sums, so it counts as changed even
            // if the numbers happen to agree.
            if (m->stop_reason || m->allocated_bytes != e->bytes || m->logical_bytes != e->logical_bytes) {
                refuse(*e, "changed_in_trash");
                continue;
            }
        }
        accepted.push_back(e);
    }

    const auto free_before = files.free_space(paths.home);
    std::uint64_t total = 0;
    for (const JEntry* e : accepted) total += e->bytes;

    if (!purge) {
        // With nothing accepted the token stays null, though "expiresAt" is still filled in.
        json token_json = nullptr;
        if (!accepted.empty()) {
            std::vector<std::string> ids;
            for (const JEntry* e : accepted) ids.push_back(e->id);
            auto minted = mint_token(paths, kPurgePurpose, run->run_id, ids, total, paths.now + 600);
            if (!minted) return control_error_envelope("io", "cannot mint token: " + minted.error());
            token_json = *minted;
        }
        json rows = json::array();
        for (const JEntry* e : accepted) rows.push_back(json{{"bytes", e->bytes}, {"id", e->id}, {"path", e->to}});
        return finish_ok_answer(json{{"accepted", std::move(rows)},
                                     {"approvalToken", std::move(token_json)},
                                     {"blocked", std::move(blocked)},
                                     {"expiresAt", paths.now + 600},
                                     {"freeBefore", free_json(free_before)},
                                     {"totalBytes", total}});
    }

    // The blocked rows become failures without their path; "detail" is present only for damaged
    // entries.
    json failed = json::array();
    for (const auto& row : blocked) {
        json reduced{{"id", row.value("id", json(nullptr))}, {"reason", row.value("reason", json(nullptr))}};
        if (row.contains("detail")) reduced["detail"] = row["detail"];
        failed.push_back(std::move(reduced));
    }
    json purged = json::array();
    std::uint64_t bytes_purged = 0;
    // The token is spent before the first deletion, so an interrupted purge can't be repeated with
    // it. If spending fails, the loop below deletes nothing and lists each accepted item as
    // failed. With nothing accepted, the token is left unspent.
    if (!accepted.empty() && !journal_broken)
        if (auto spent = spend_token(files, *paths.cleanup_folder, token, paths.now); !spent)
            journal_broken = spent.error();
    for (const JEntry* e : accepted) {
        if (journal_broken) {
            failed.push_back(json{{"id", e->id}, {"reason", io_reason(*journal_broken)}});
            continue;
        }
        // Written first so that a stop during the deletion leaves the entry marked as begun.
        // Without this line a half-deleted folder would still read as moved, and undo could put it
        // back.
        if (auto line = journal_state(runs, run->run_id, {e->id, status::kPurging, std::nullopt, std::nullopt, std::nullopt, true});
            !line) {
            journal_broken = line.error();
            failed.push_back(json{{"id", e->id}, {"reason", io_reason(line.error())}});
            continue;
        }
        // Still the run's own item, and deleted through the held run folder; nothing inside is ever followed
        // out of the item.
        if (InTrash again = locate_in_trash(files, held, *e); !again.status) {
            // The purging line is already written, so the entry keeps that status and is selected
            // again by a later preview.
            failed.push_back(json{{"id", e->id}, {"reason", again.refusal}});
            continue;
        }
        // Both dereferences rely on the lookup just above: it returns a status only when the run's
        // folder is held and "to" has a last name.
        if (auto removed = os::remove_tree_at(files, *held.folder(), *last_name(kNativeFlavour, e->to)); !removed) {
            failed.push_back(json{{"id", e->id}, {"reason", io_reason(removed.error())}});
            continue;
        }
        // Counts the journalled size, also for a deletion being finished: 300 recorded with 120
        // left adds 300.
        bytes_purged += e->bytes;
        purged.push_back(json{{"bytes", e->bytes}, {"id", e->id}, {"path", e->to}});
        // If this line fails the item still counts as purged, but the remaining ones are not
        // touched.
        if (auto line = journal_state(runs, run->run_id, {e->id, status::kPurged, std::nullopt, std::nullopt, std::nullopt, false});
            !line)
            journal_broken = line.error();
    }
    drop_empty_run_folder(files, held, *run);
    // Once at least one item is purged, a broken journal still gets the ordinary reply, with the
    // untouched items under "failed".
    if (journal_broken && purged.empty() && !accepted.empty())
        return records_refused(*journal_broken, "the records of this run", "nothing was deleted", std::move(failed));
    const auto free_after = files.free_space(paths.home);
    // Measured on the volume, so it can differ from "bytesPurged". The comparison keeps the
    // unsigned subtraction from wrapping: 1000 before and 1400 after gives 400, while 900 after
    // gives 0.
    std::uint64_t reclaimed = free_before && free_after && *free_after >= *free_before ? *free_after - *free_before : 0;
    return finish_ok_answer(json{{"bytesPurged", bytes_purged},
                                 {"failed", std::move(failed)},
                                 {"freeAfter", free_json(free_after)},
                                 {"freeBefore", free_json(free_before)},
                                 {"purged", std::move(purged)},
                                 {"reclaimed", reclaimed}});
}

}  // namespace vorn::cleanup
