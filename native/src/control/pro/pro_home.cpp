/*
 * Finds the user's home through the environment and decides whether a requested home is that
 * folder or lies inside it. Each failure to establish the own home ends in refusal.
 */
#include "control/pro/pro_home.h"

#include "control/cleanup/path_text.h"
#include "os/environment.h"

namespace vorn::pro {

std::optional<std::string> own_home_text() {
    // The first variable that is set and not empty wins.
    for (const char* name : {"USERPROFILE", "HOME"})
        if (auto value = os::environment_variable(name); value && !value->empty()) return value;
    return std::nullopt;
}

std::expected<ConfinedHome, std::string> confine_to_own_home(const std::string& canonical_home, ProSystem& system) {
    auto text = own_home_text();
    if (!text) return std::unexpected(kHomeOutsideOwn);
    auto own = system.canonical(*text);
    if (!own) return std::unexpected(kHomeOutsideOwn);
    const auto f = cleanup::kNativeFlavour;
    if (!cleanup::component_starts_with(f, canonical_home, *own)) return std::unexpected(kHomeOutsideOwn);
    ConfinedHome out{canonical_home, std::nullopt};
    // For `/home/u/work` under `/home/u`, `own_home` becomes `/home/u`; for `/home/u` itself it
    // stays empty.
    if (!cleanup::components_equal(f, canonical_home, *own)) out.own_home = *own;
    return out;
}

}  // namespace vorn::pro
