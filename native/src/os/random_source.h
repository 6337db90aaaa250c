// The system's secure random source, for tokens and names that must not be guessed. Thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace vorn::os {

// Fills `out` with random bytes (getrandom on Linux, the system-preferred BCryptGenRandom generator on
// Windows). Fails, with the system's text, only when the system refuses; `out` is then unspecified.
std::expected<void, std::string> fill_secure_random(std::span<std::byte> out);

}  // namespace vorn::os
