// How the signal evaluators read their thresholds and write their numbers. Pure helpers; safe from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_format.h"
#include "control/guardian/catalogue.h"

namespace vorn::guardian {

// A minimum that is compared only when present, as a count (cut toward zero, saturating).
inline std::optional<std::uint64_t> count_threshold(const Thresholds& t, std::string_view name) {
    auto it = t.find(std::string(name));
    if (it == t.end()) return std::nullopt;
    return real_to_u64(it->second);
}
// Any other threshold: 0 when absent.
inline double real_threshold(const Thresholds& t, std::string_view name) {
    auto it = t.find(std::string(name));
    return it == t.end() ? 0.0 : it->second;
}
inline std::uint64_t count_or_zero(const Thresholds& t, std::string_view name) {
    return real_to_u64(real_threshold(t, name));
}
// now − count × unit, floored at 0.
inline std::uint64_t window_start(std::uint64_t now_ms, std::uint64_t count, std::uint64_t unit_ms) {
    if (count != 0 && unit_ms > UINT64_MAX / count) return 0;
    return saturating_sub(now_ms, count * unit_ms);
}
// The shortest decimal form without an exponent ("12", "0.5", "10000000000000").
inline std::string decimal_text(double x) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}
inline std::string count_needed_text(const Thresholds& t, std::string_view name) {
    auto it = t.find(std::string(name));
    return it == t.end() ? std::string("1") : decimal_text(it->second);
}
inline std::int64_t as_sql_time(std::uint64_t ms) {
    return ms > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(ms);
}

}  // namespace vorn::guardian
