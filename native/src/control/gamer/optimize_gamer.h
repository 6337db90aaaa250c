// The game-mode domain: "gamer.status", "gamer.thermal", "gamer.preview", "gamer.apply" and "gamer.revert".
//
// Status and thermal only read the machine and take no lock. Preview, apply and revert hold the gamer lock
// (gamer_frame.h) for their whole run, so a preview never plans against a half-changed machine and two
// changes never interleave, across threads and across app windows. Every answer reflects the machine at that
// moment: nothing is cached between requests. Safe from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/gamer/gamer_frame.h"

namespace vorn {

// The router's entry: this machine's tools, file system and clock. Returns the complete control reply text.
std::string gamer_request(std::string_view action, const nlohmann::json& request);

// Dispatch on the action word; `now` is the time the request arrived (seconds since 1970).
std::string handle_gamer_op(std::string_view action, const nlohmann::json& request, GamerEnv& env, std::uint64_t now);

// Rows of the answers.
nlohmann::json plan_row(const PowerPlan& plan, const std::optional<std::string>& active_guid);
nlohmann::json zone_row(const ThermalZoneReading& zone);
nlohmann::json not_supported_row(std::string_view id, std::string_view reason);

}  // namespace vorn
