/*
 * Looks up environment variables and the process id through POSIX calls. An unset variable gives
 * nullopt and an empty one an empty string, but home_folder treats both as no home.
 */
#include <unistd.h>

#include <cstdlib>

#include "os/environment.h"

namespace vorn::os {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

const char* home_variable() { return "HOME"; }

std::optional<std::filesystem::path> home_folder() {
    auto v = environment_variable(home_variable());
    if (!v || v->empty()) return std::nullopt;
    return std::filesystem::path(*v);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace vorn::os
