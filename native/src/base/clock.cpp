/*
 * Reads the system clock and cuts it to whole units; the clock can be set back, so a later reading
 * may be smaller.
 */
#include "base/clock.h"

#include <chrono>

namespace vorn {

std::uint64_t now_unix_ms() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // Clamped before the cast, which would turn a negative count into a huge one.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_unix_secs() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace vorn
