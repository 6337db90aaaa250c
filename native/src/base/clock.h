// Wall-clock readings in the engine's two units.
#pragma once

#include <cstdint>

namespace vorn {

// Whole milliseconds since 1970-01-01 UTC; 0 before 1970.
std::uint64_t now_unix_ms();
// Whole seconds since 1970-01-01 UTC; 0 before 1970.
std::uint64_t now_unix_secs();

}  // namespace vorn
