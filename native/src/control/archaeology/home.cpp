/*
 * Decides which home folder a request works on and builds the policy context for it. The order
 * matters: the text check runs on the path as given, the later checks on its canonical form. A
 * failure returns a complete error reply, ready to send.
 */
#include "control/archaeology/home.h"

#include "control/mod.h"
#include "control/pro/pro_home.h"
#include "os/environment.h"

namespace vorn::archaeology {

std::expected<ArchaeologyHome, std::string> archaeology_home(const nlohmann::json& request, pro::ProSystem& system) {
    std::optional<std::string> candidate;
    // A "home" that is not a string is ignored and the environment decides, HOME before
    // USERPROFILE.
    if (auto it = request.find("home"); it != request.end() && it->is_string()) candidate = it->get<std::string>();
    if (!candidate) candidate = os::environment_variable("HOME");
    if (!candidate) candidate = os::environment_variable("USERPROFILE");
    if (!candidate) return std::unexpected(control_error_envelope("bad_request", "no home directory"));
    if (auto checked = cleanup::check_path_text(*candidate); !checked)
        return std::unexpected(control_error_envelope("bad_request", "home: " + checked.error()));
    auto canonical = system.canonical(*candidate);
    if (!canonical)
        return std::unexpected(control_error_envelope("bad_request", "home is not readable: " + canonical.error().message));
    auto st = system.status(*canonical, true);
    // A root, a path whose status cannot be read and a path that is not a folder share one reason.
    if (is_root_path(cleanup::kNativeFlavour, *canonical) || !st || st->kind != os::StatusKind::Dir)
        return std::unexpected(control_error_envelope("blocked", "home_too_broad"));
    auto confined = pro::confine_to_own_home(*canonical, system);
    if (!confined) return std::unexpected(control_error_envelope("bad_request", confined.error()));
    return ArchaeologyHome{confined->home, confined->own_home};
}

// True when no component is a plain name, which includes a path without components.
bool is_root_path(cleanup::PathFlavour flavour, std::string_view path) {
    for (const auto& c : cleanup::path_components(flavour, path))
        if (c.kind == cleanup::ComponentKind::Name) return false;
    return true;
}

cleanup::PolicyContext policy_context(const ArchaeologyHome& home, const std::string& data_dir) {
    cleanup::PolicyContext ctx;
    ctx.home = home.home;
    ctx.data_dir = data_dir;
    if (home.own_home) ctx.other_homes.push_back(*home.own_home);
    return ctx;
}

std::string canonical_data_dir(const std::string& data_dir, pro::ProSystem& system) {
    // Falls back to the given text when no canonical form is available, so the caller gets a path
    // either way.
    auto canonical = system.canonical(data_dir);
    return canonical ? *canonical : data_dir;
}

}  // namespace vorn::archaeology
