/*
 * Turns loosely typed request members into checked values, and failures into reply text or rows.
 * Each reader treats a request that isn't an object as one without the member. A wrong type then
 * depends on the reader: a number falls back to its default, a list or required text is an error,
 * and a "home" that isn't text gives way to the environment. The home path runs in a fixed order:
 * text check, canonical form, folder and depth check, then comparison with the system's own home.
 */
#include "control/cleanup/cleanup_args.h"

#include <limits>
#include <unordered_set>

#include "base/json_compact.h"
#include "control/cleanup/path_policy.h"
#include "os/environment.h"
#include "os/file_status.h"

namespace vorn::cleanup {
namespace {

ControlError bad_request(std::string message) { return ControlError{"bad_request", std::move(message)}; }

std::optional<std::string> environment_home() {
    if (auto v = os::environment_variable("USERPROFILE")) return v;
    return os::environment_variable("HOME");
}

}  // namespace

// Values are raised to 1 first and capped after: with a cap of 256, a sent 0 gives 1 and 1000
// gives 256. The fallback passes through the same limits.
std::uint64_t int_arg(const nlohmann::json& request, std::string_view key, std::uint64_t fallback, std::uint64_t cap) {
    std::uint64_t value = fallback;
    if (request.is_object()) {
        auto it = request.find(key);
        if (it != request.end()) {
            // Unsigned goes first because is_number_integer is also true for unsigned values, and
            // one above the signed maximum would not survive the signed read. The second branch is
            // left with signed values, where a negative one keeps the fallback.
            if (it->is_number_unsigned()) value = it->get<std::uint64_t>();
            else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
                value = static_cast<std::uint64_t>(it->get<std::int64_t>());
        }
    }
    if (value == 0) value = 1;
    if (value > cap) value = cap;
    return value;
}

// An empty array gives an empty list, which callers can tell apart from an absent member. One
// element that isn't text fails the whole list. For example ["b","a","b"] gives b, a.
std::expected<std::optional<std::vector<std::string>>, ControlError> string_list_arg(const nlohmann::json& request,
                                                                                    std::string_view key) {
    if (!request.is_object()) return std::optional<std::vector<std::string>>{};
    auto it = request.find(key);
    if (it == request.end() || it->is_null()) return std::optional<std::vector<std::string>>{};
    if (!it->is_array()) return std::unexpected(bad_request(std::string(key) + " must be an array"));
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& v : *it) {
        if (!v.is_string()) return std::unexpected(bad_request(std::string(key) + " must be strings"));
        const auto& s = v.get_ref<const std::string&>();
        if (seen.insert(s).second) out.push_back(s);
    }
    return std::optional<std::vector<std::string>>(std::move(out));
}

// An empty text counts as present and is returned as it is.
std::expected<std::string, ControlError> required_string_arg(const nlohmann::json& request, std::string_view key) {
    if (request.is_object()) {
        auto it = request.find(key);
        if (it != request.end() && it->is_string()) return it->get<std::string>();
    }
    return std::unexpected(bad_request("missing \"" + std::string(key) + "\""));
}

// Every failure here becomes nothing instead of an error, so callers compare against the system
// home only when there is one.
std::optional<std::string> os_home_dir() {
    auto env = environment_home();
    if (!env || env->empty()) return std::nullopt;
    if (!check_path_text(*env)) return std::nullopt;
    auto canonical = os::canonical_path(*env);
    if (!canonical) return std::nullopt;
    return *canonical;
}

std::expected<std::string, ControlError> home_dir(const nlohmann::json& request) {
    std::optional<std::string> candidate;
    bool from_request = false;
    if (request.is_object()) {
        auto it = request.find("home");
        if (it != request.end() && it->is_string()) {
            candidate = it->get<std::string>();
            from_request = true;
        }
    }
    if (!candidate) candidate = environment_home();
    if (!candidate) return std::unexpected(bad_request("no home directory"));
    if (auto checked = check_path_text(*candidate); !checked) return std::unexpected(bad_request("home: " + checked.error()));
    auto canonical = os::canonical_path(*candidate);
    if (!canonical) return std::unexpected(bad_request("home is not readable: " + canonical.error().message));
    auto st = os::file_status(*canonical, true);
    // A drive or share root (or "/" and a folder right under it) would bring every profile on the machine
    // into reach: a home needs three components (C:\Users\x has four, /home/x three).
    constexpr std::size_t needed = 3;
    auto comps = path_components(kNativeFlavour, *canonical);
    if (!st || st->kind != os::StatusKind::Dir || comps.size() < needed)
        return std::unexpected(ControlError{"blocked", "home_too_broad"});
    // The component count alone lets C:\Users through, since it has three. With a system home of
    // C:\Users\x this comparison refuses it, because the system home lies below it. Naming the
    // system home itself passes.
    if (from_request) {
        if (auto os_home = os_home_dir(); os_home && strictly_below(kNativeFlavour, *os_home, *canonical))
            return std::unexpected(ControlError{"blocked", "home_too_broad"});
    }
    return *canonical;
}

std::string item_error(std::string_view code, std::string_view message, const nlohmann::json& extra) {
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = false;
    reply["error"] = {{"code", std::string(code)}, {"message", std::string(message)}};
    // Extra members are written last, so one named "ok" or "error" would replace the standard
    // member.
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it) reply[it.key()] = it.value();
    return dump_compact(reply);
}

void blocked_row(nlohmann::json& rows, std::string_view id, std::string_view reason) {
    rows.push_back({{"id", std::string(id)}, {"reason", std::string(reason)}});
}

}  // namespace vorn::cleanup
