// The cleanup domain's one entry: every "cleanup.<word>" control operation, from the router (after its
// platform allow-list), the action runner and the cleanup simulation. "categories" needs only the home
// folder; every other word first builds the store layout (so it fails first on a missing "dataDir"), then
// runs its handler: scan, duplicates and preview here; the words that move, undo, purge or list runs answer
// "unknown_op" until their handlers are in. Keeps no state between requests; safe from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

// Returns the complete control reply text.
std::string cleanup_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs);

}  // namespace vorn
