/*
 * Turns sizes, moments, numbers and names into display text. Sizes are scaled by 1024 and printed
 * through fixed_text, with signed ones first clamped to a count. UTC times come from integer
 * arithmetic alone, while local times ask the system and fall back to the UTC form when it cannot
 * answer. Names are decoded character by character, blanked and then trimmed.
 */
#include "base/text_format.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/unicode_text.h"

namespace vorn {

std::string fixed_text(double x, int decimals) {
    if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf");
    // The longest finite value takes 309 digits, a sign and a point, so up to 89 decimals fit.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

double round_to(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The product is itself rounded in binary: 1.005 with two decimals scales to just under 100.5
    // and gives 1, not 1.01.
    return std::round(x * scale) / scale;
}

std::uint64_t real_to_u64(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    // UINT64_MAX has no exact double, so the bound is 2^64, the first value whose cast would be
    // undefined.
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

std::int64_t real_to_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    // -2^63 fits exactly and goes through the cast.
    if (x < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

std::string human_bytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double q = static_cast<double>(bytes) / 1024.0;
    int divisions = 1;
    // The unit is settled before rounding, so 1048575 bytes reads "1024.0 KB". The cap keeps the
    // index inside kUnits.
    while (q >= 1024.0 && divisions < 4) {
        q /= 1024.0;
        ++divisions;
    }
    return fixed_text(q, 1) + " " + kUnits[divisions - 1];
}

std::string signed_human_bytes(double bytes) {
    // The sign is read before the cut to a whole count, so -0.5 gives "-0 B"; zero and
    // not-a-number give "+0 B".
    const char* sign = bytes < 0 ? "-" : "+";
    return sign + human_bytes(real_to_u64(std::fabs(bytes)));
}

std::string utc_minute_text(std::uint64_t unix_ms) {
    // Days to civil date, counted from 1970-01-01 in the proleptic Gregorian calendar.
    const std::int64_t days = static_cast<std::int64_t>(unix_ms / 86'400'000ULL);
    // Counts from 0000-03-01, so that a leap day ends its year; an era is 400 years of 146097
    // days. For 1700000000000 ms: days 19675, z 739143, era 5, doe 8658, yoe 23, doy 258, mp 8,
    // giving 14 November 2023.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    if (month <= 2) ++year;
    const std::uint64_t secs = (unix_ms / 1000) % 86'400;
    const std::uint64_t hour = secs / 3600;
    const std::uint64_t minute = (secs % 3600) / 60;

    std::string y = std::to_string(year);
    if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
    auto two = [](std::uint64_t v) {
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    return y + "-" + two(static_cast<std::uint64_t>(month)) + "-" + two(static_cast<std::uint64_t>(day)) + " " +
           two(hour) + ":" + two(minute) + " UTC";
}

namespace {
// The local calendar time of a moment, read from the system's zone as it is now (a changed zone is followed).
bool local_parts(std::uint64_t unix_ms, std::tm& out) {
    const std::uint64_t secs = unix_ms / 1000;
    if (secs > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return false;
    const std::time_t t = static_cast<std::time_t>(secs);
#if defined(_WIN32)
    _tzset();
    return localtime_s(&out, &t) == 0;
#else
    tzset();
    return localtime_r(&t, &out) != nullptr;
#endif
}
}  // namespace

std::string local_minute_text(std::uint64_t unix_ms, std::uint64_t now_ms) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm at{};
    if (!local_parts(unix_ms, at) || at.tm_mon < 0 || at.tm_mon > 11) return utc_minute_text(unix_ms);
    std::tm now{};
    // When now_ms has no local time, the year is shown.
    const bool this_year = local_parts(now_ms, now) && now.tm_year == at.tm_year;
    auto two = [](int v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; };
    std::string out = std::string(kMonths[at.tm_mon]) + " " + std::to_string(at.tm_mday) + ", ";
    if (!this_year) out += std::to_string(static_cast<long long>(at.tm_year) + 1900) + ", ";
    return out + two(at.tm_hour) + ":" + two(at.tm_min);
}

namespace {
bool is_markup_or_control(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case U'\\': case U'`': case U'*': case U'_': case U'[': case U']': case U'(': case U')':
        case U'<': case U'>': case U'|': case U'#': case U'&': case U'!': case U'~':
            return true;
        default:
            return false;
    }
}
}  // namespace

void blank_markup_chars(std::string_view source, std::size_t n, std::string& dest) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < n && pos < source.size(); ++taken) {
        const std::size_t start = pos;
        // U+FFFD from a single byte marks ill-formed input; a real U+FFFD takes three bytes and is
        // copied as it stands.
        const char32_t c = utf8_next(source, pos);
        if (is_markup_or_control(c)) dest += ' ';
        else if (c == 0xFFFD && pos - start == 1)
            append_utf8(dest, c);  // an ill-formed byte is written as the replacement character
        else
            dest.append(source.substr(start, pos - start));
    }
}

std::string truncate_text_80(std::string_view text) {
    std::string cleaned;
    // Cutting comes first, so leading blanks count toward the 80; trimming then removes blanks
    // left by markup, and "**Title**" gives "Title".
    blank_markup_chars(text, 80, cleaned);
    return std::string(trim_unicode_white_space(cleaned));
}

}  // namespace vorn
