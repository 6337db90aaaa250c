#include "control/cleanup/run_history.h"

#include <algorithm>

#include "base/utf8_lossy.h"
#include "control/cleanup/cleanup_args.h"
#include "control/mod.h"

namespace vorn::cleanup {

nlohmann::json run_summary(const RunRecord& run) {
    // What became of the entries, as counts and sizes: still held (moved, or an emptying that stopped half
    // way), put back, emptied (deleted, or gone from the holding folder by other means) and never moved.
    std::uint64_t held = 0, held_bytes = 0, restored = 0, restored_bytes = 0, emptied = 0, emptied_bytes = 0;
    std::uint64_t failed = 0, failed_bytes = 0;
    for (const auto& e : run.entries) {
        const std::string& s = e.status;
        if (s == status::kMoved || s == status::kPurging) {
            ++held;
            held_bytes += e.bytes;
        } else if (s == status::kRestored) {
            ++restored;
            restored_bytes += e.bytes;
        } else if (s == status::kGone || s == status::kPurged) {
            ++emptied;
            emptied_bytes += e.bytes;
        } else {
            ++failed;
            failed_bytes += e.bytes;
        }
    }
    const char* state = "partial";
    if (held > 0 && restored == 0 && emptied == 0) state = "in_trash";
    else if (held == 0 && restored > 0 && emptied == 0) state = "restored";
    else if (held == 0 && restored == 0 && emptied > 0) state = "purged";
    return nlohmann::json{{"at", run.at},
                          {"bytesEmptied", emptied_bytes},
                          {"bytesFailed", failed_bytes},
                          {"bytesHeld", held_bytes},
                          {"bytesMoved", held_bytes + restored_bytes + emptied_bytes},
                          {"bytesRestored", restored_bytes},
                          {"emptied", emptied},
                          {"failed", failed},
                          {"held", held},
                          {"moved", held + restored + emptied},
                          {"restored", restored},
                          {"runId", run.run_id},
                          {"state", state}};
}

namespace {

// What became of one entry, in the words the app shows: still held, put back, emptied, gone from the holding
// folder by other means, or never moved.
const char* entry_state(const std::string& s) {
    if (s == status::kMoved || s == status::kPurging) return "in_trash";
    if (s == status::kRestored) return "restored";
    if (s == status::kPurged) return "purged";
    if (s == status::kGone) return "gone";
    return "failed";
}

}  // namespace

nlohmann::json run_items(const RunRecord& run) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& e : run.entries) {
        nlohmann::json row{{"bytes", e.bytes},
                           {"from", utf8_lossy(e.from)},
                           {"id", utf8_lossy(e.id)},
                           {"isDir", e.is_dir},
                           {"state", entry_state(e.status)},
                           {"to", utf8_lossy(e.to)}};
        if (e.reason) row["reason"] = utf8_lossy(*e.reason);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::expected<nlohmann::json, ControlError> run_history(os::FileOps& ops, const os::StateFolder& runs_folder,
                                                        std::uint64_t limit) {
    std::vector<RunRecord> runs;
    // A runs folder that cannot be listed is said, as the request for one run says it, never answered as an
    // empty history.
    auto names = ops.list_folder(runs_folder.folder());
    if (!names) return std::unexpected(ControlError{"io", "the runs folder cannot be read: " + names.error().message});
    constexpr std::string_view kExt = ".jsonl";
    for (const auto& raw : *names) {
        std::string name = utf8_lossy(raw);
        if (name.size() <= kExt.size() || name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0) continue;
        auto run = load_run(ops, runs_folder, std::string_view(name).substr(0, name.size() - kExt.size()));
        if (run) runs.push_back(std::move(*run));
    }
    std::sort(runs.begin(), runs.end(), [](const RunRecord& a, const RunRecord& b) {
        if (a.at != b.at) return a.at > b.at;
        return a.run_id < b.run_id;
    });
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < runs.size() && i < limit; ++i) rows.push_back(run_summary(runs[i]));
    return nlohmann::json{{"runs", std::move(rows)}};
}

std::string cleanup_history(const CleanupPaths& paths, const nlohmann::json& request, os::FileOps& ops) {
    // One run asked for by id: its summary row with its entries, so that the run can be opened.
    if (auto it = request.find("runId"); it != request.end()) {
        if (!it->is_string()) return control_error_envelope("bad_request", R"("runId" must be a string)");
        auto run = load_run_for_request(ops, paths, it->get<std::string>());
        if (!run) return control_error_envelope(run.error());
        nlohmann::json row = run_summary(*run);
        row["items"] = run_items(*run);
        return finish_ok_answer(nlohmann::json{{"runs", nlohmann::json::array({std::move(row)})}});
    }
    auto listed = run_history(ops, *paths.runs_folder, int_arg(request, "limit", 50, 500));
    if (!listed) return control_error_envelope(listed.error());
    return finish_ok_answer(std::move(*listed));
}

}  // namespace vorn::cleanup
