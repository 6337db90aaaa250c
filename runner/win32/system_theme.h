// The title bar's dark mode from the user's AppsUseLightTheme value: dark when it is 0, light otherwise,
// left alone when it could not be read. Plain function, tested on every build.
#pragma once

#include <cstdint>
#include <optional>

namespace vorn::runner {

inline std::optional<bool> DarkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme) return std::nullopt;
    return *appsUseLightTheme == 0;
}

}  // namespace vorn::runner
