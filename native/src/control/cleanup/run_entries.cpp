#include "control/cleanup/run_entries.h"

#include <algorithm>

#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/holding.h"
#include "control/cleanup/path_text.h"

namespace vorn::cleanup {

std::expected<std::vector<const JEntry*>, ControlError> parse_item_ids(const RunRecord& run,
                                                                       const nlohmann::json& request,
                                                                       const std::vector<std::string_view>& default_statuses) {
    auto listed = string_list_arg(request, "itemIds");
    if (!listed) return std::unexpected(listed.error());
    std::vector<const JEntry*> out;
    if (!*listed) {
        for (const auto& e : run.entries)
            if (std::find(default_statuses.begin(), default_statuses.end(), e.status) != default_statuses.end())
                out.push_back(&e);
        return out;
    }
    for (const auto& id : **listed)
        for (const auto& e : run.entries)
            if (e.id == id) {
                out.push_back(&e);
                break;
            }
    return out;
}

RunHolding run_holding(const RunRecord& run) {
    if (!run.trash.empty()) return RunHolding{parent_of(run.trash), run.trash};
    std::string root = join_relative(kNativeFlavour, run.home, "AppData/Local/Vorn/Trash");
    return RunHolding{root, root};
}

InTrash locate_in_trash(os::FileOps& files, const RunHolding& holding, const JEntry& entry) {
    InTrash out;
    if (auto word = check_in_trash(files, holding.root)) {
        out.refusal = *word;
        return out;
    }
    if (!components_equal(kNativeFlavour, parent_of(entry.to), holding.dir)) {
        out.refusal = "not_in_trash";
        return out;
    }
    if (holding.dir != holding.root) {
        auto dir = files.status(holding.dir);
        if (!dir) {
            out.refusal = dir.error().kind == os::IoKind::NotFound ? "not_in_trash" : "unreadable";
            out.gone = dir.error().kind == os::IoKind::NotFound;
            return out;
        }
        if (dir->kind != os::NodeKind::Dir) {
            out.refusal = "trash_unavailable";
            return out;
        }
    }
    auto st = files.status(entry.to);
    if (!st) {
        // Only a name that is really not there is gone; any other failure may pass.
        out.gone = st.error().kind == os::IoKind::NotFound;
        out.refusal = out.gone ? "not_in_trash" : "unreadable";
        return out;
    }
    if (st->kind == os::NodeKind::Link || (entry.identity && !same_file(*entry.identity, *st))) {
        out.refusal = "changed_in_trash";
        return out;
    }
    out.status = *st;
    return out;
}

}  // namespace vorn::cleanup
