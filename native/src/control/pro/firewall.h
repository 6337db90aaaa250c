// "pro.firewall", the regret firewall: one safety verdict per file or folder that the caller is about to
// clear (at most 500 a call), judged before any of them is touched. Nothing on disk changes except that the
// data folder is made when missing. Keeps no state; safe from several threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "control/pro/pro_system.h"

namespace vorn::pro {

inline constexpr std::size_t kMaxFirewallItems = 500;

// "home" or "dataDir" of the request in canonical form. "home" falls back to the signed-in user's home and must
// be that home or lie inside it; "dataDir" is made with its parents. Failures: "bad_request" `missing "<name>"`,
// "no home directory", "<name> must be absolute", "<name>: <system text>", the home confinement's refusal;
// "io" "dataDir: <system text>".
std::expected<std::string, ControlError> read_firewall_path_arg(const nlohmann::json& request, std::string_view name,
                                                                ProSystem& system);

// The complete control reply: {"ok":true,"verdicts":[…]} or a failure, given before any item is checked.
std::string firewall_check(const nlohmann::json& request, std::int64_t now, ProSystem& system);

}  // namespace vorn::pro

namespace vorn {
std::string firewall_check(const nlohmann::json& request, std::uint64_t now_secs);
}  // namespace vorn
