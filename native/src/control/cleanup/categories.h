// The eleven fixed cleanup categories: what the scan looks for and where, how risky the finds are and what
// the user is told; their minimum untouched ages; the answer rows of "cleanup.categories"; and
// `category_roots`, the folders (and path scope) that items of a category word must lie in, which preview,
// execute and undo use to check items again. Constant data and pure lookups; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/path_policy.h"

namespace vorn::cleanup {

enum class CategoryKind { aged_folder = 0, installers = 1, large_files = 2 };

struct CategorySpec {
    std::string_view id;
    std::string_view title;
    std::string_view risk;
    std::string_view description;
    std::string_view item_reason;
    std::vector<std::string_view> roots;  // relative to home, "/"-separated
    std::vector<std::string_view> skip_names;
    CategoryKind kind;
};

// In table order.
const std::vector<CategorySpec>& category_table();
const CategorySpec* find_category(std::string_view id);
std::int64_t category_min_age(std::string_view id);

// The "cleanup.categories" rows: id, title, risk, description, roots joined onto home, exists.
nlohmann::json category_rows(const std::string& home);

struct CategoryRoots {
    std::vector<std::string> roots;  // canonical
    PathScope scope = PathScope::Standard;
};

// Refusals: "unknown_category", "missing_root", "no_roots" and the root validators' codes.
std::expected<CategoryRoots, Refusal> category_roots(const CleanupPaths& paths, const std::vector<std::string>& plan_roots,
                                                     std::string_view category);

}  // namespace vorn::cleanup
