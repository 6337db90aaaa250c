#include "control/cleanup/run_history.h"

#include <algorithm>

#include "base/utf8_lossy.h"
#include "control/cleanup/cleanup_args.h"
#include "control/mod.h"

namespace vorn::cleanup {

nlohmann::json run_summary(const RunRecord& run) {
    std::uint64_t moved = 0, bytes = 0, in_trash = 0, restored = 0, gone = 0;
    for (const auto& e : run.entries) {
        const std::string& s = e.status;
        bool reached = s == status::kMoved || s == status::kPurging || s == status::kRestored ||
                       s == status::kGone || s == status::kPurged;
        if (!reached) continue;
        ++moved;
        bytes += e.bytes;
        if (s == status::kMoved || s == status::kPurging) ++in_trash;
        else if (s == status::kRestored) ++restored;
        else ++gone;
    }
    const char* state = "partial";
    if (in_trash > 0 && restored == 0 && gone == 0) state = "in_trash";
    else if (in_trash == 0 && restored > 0 && gone == 0) state = "restored";
    else if (in_trash == 0 && restored == 0 && gone > 0) state = "purged";
    return nlohmann::json{{"at", run.at},
                          {"bytesMoved", bytes},
                          {"failed", static_cast<std::uint64_t>(run.entries.size()) - moved},
                          {"moved", moved},
                          {"runId", run.run_id},
                          {"state", state}};
}

nlohmann::json run_history(os::FileOps& ops, const std::string& runs_dir, std::uint64_t limit) {
    std::vector<RunRecord> runs;
    if (auto names = ops.list_names(runs_dir)) {
        constexpr std::string_view kExt = ".jsonl";
        for (const auto& raw : *names) {
            std::string name = utf8_lossy(raw);
            if (name.size() <= kExt.size() || name.compare(name.size() - kExt.size(), kExt.size(), kExt) != 0) continue;
            auto run = load_run(ops, runs_dir, std::string_view(name).substr(0, name.size() - kExt.size()));
            if (run) runs.push_back(std::move(*run));
        }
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
    return finish_ok_answer(run_history(ops, paths.runs_dir, int_arg(request, "limit", 50, 500)));
}

}  // namespace vorn::cleanup
