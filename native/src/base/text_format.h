// Text formatting shared by the analyses: sizes, size changes, times, cleaned names and numbers.
//
// Functions with no locale (only local_minute_text reads the system's time zone): the decimal point is always "." and there are no thousands separators.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// "512 B", "1.5 KB" … "16777216.0 TB": steps of 1024, one decimal, halves to the even digit.
std::string human_bytes(std::uint64_t bytes);
// "+1.5 GB", "-512 B": the sign, then human_bytes of the magnitude cut to a whole count.
std::string signed_human_bytes(double bytes);
// "2023-11-14 22:13 UTC"; seconds are dropped.
std::string utc_minute_text(std::uint64_t unix_ms);
// A moment as the user reads it, in this PC's local time, the app's one format: "Dec 27, 22:33" when it falls
// in the local year of `now_ms`, else "Dec 27, 2026, 22:33"; seconds are dropped. A moment the system cannot
// place in local time reads as utc_minute_text.
std::string local_minute_text(std::uint64_t unix_ms, std::uint64_t now_ms);
// Appends the first `n` characters of `source`, each control or markup character turned into a blank.
void blank_markup_chars(std::string_view source, std::size_t n, std::string& dest);
// The first 80 characters, cleaned by blank_markup_chars, with white space trimmed at both ends.
std::string truncate_text_80(std::string_view text);

// `x` in fixed notation with `decimals` digits, the exact binary value rounded to nearest, ties to even.
std::string fixed_text(double x, int decimals);
// round(x × 10^k) / 10^k with halves away from zero.
double round_to(double x, int decimals);
// A real cut toward zero to a count: not-a-number and negatives give 0, values beyond the range the limit.
std::uint64_t real_to_u64(double x);
std::int64_t real_to_i64(double x);
// a + b, or the largest count when it would overflow.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace vorn
