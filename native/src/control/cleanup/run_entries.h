// What undo and purge share about a run's entries: which entries a request selects, where the run's items
// lie (the holding folder and the run's own folder the journal recorded, never the ones of the request), and
// whether an entry's item is still there as the run left it. Read-only; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/cleanup/run_journal.h"
#include "os/file_ops.h"

namespace vorn::cleanup {

// Without "itemIds": the entries whose status is one of `default_statuses`, in journal order. With a list:
// the first entry of each listed id, in the list's order, whatever its status; unknown ids left out.
std::expected<std::vector<const JEntry*>, ControlError> parse_item_ids(const RunRecord& run,
                                                                       const nlohmann::json& request,
                                                                       const std::vector<std::string_view>& default_statuses);

struct RunHolding {
    std::string root;  // the holding folder
    std::string dir;   // the folder the run's items were moved into (the root for older journals)
};
RunHolding run_holding(const RunRecord& run);

struct InTrash {
    // Set when the item is there as the run moved it.
    std::optional<os::NodeStatus> status;
    // Otherwise the refusal word: "not_in_trash", "trash_unavailable", "changed_in_trash" or "unreadable".
    std::string refusal;
    // The item is really absent while the holding folder is present: the journal may say "gone".
    bool gone = false;
};
InTrash locate_in_trash(os::FileOps& files, const RunHolding& holding, const JEntry& entry);

}  // namespace vorn::cleanup
