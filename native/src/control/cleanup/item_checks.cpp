// The re-validation is the preview's own, so execute accepts exactly what a preview would.
#include "control/cleanup/item_checks.h"

#include "control/cleanup/categories.h"
#include "control/cleanup/preview.h"

namespace vorn::cleanup {

// Accepted items are moved out of the re-validation result, while blocked ones become JSON rows in
// the order they came, so the caller can pass them on without converting them again.
CheckedSelection recheck_items(const CleanupPaths& paths, const Plan& plan, const std::vector<std::string>& ids) {
    Revalidation checked = revalidate_items(paths, plan, ids);
    CheckedSelection out;
    out.accepted = std::move(checked.accepted);
    for (const auto& row : checked.blocked) out.blocked.push_back(blocked_row_json(row));
    return out;
}

std::expected<AllowedRoots, std::string> allowed_roots(const CleanupPaths& paths, const std::vector<std::string>& plan_roots,
                                                       std::string_view category) {
    auto roots = category_roots(paths, plan_roots, category);
    // A failure hands on the code from `category_roots` unchanged, with no folders beside it.
    if (!roots) return std::unexpected(roots.error());
    return AllowedRoots{std::move(roots->roots), roots->scope};
}

}  // namespace vorn::cleanup
