/*
 * Checks the text helpers that turn byte counts, times, names and numbers into what a person
 * reads, mostly as tables of input and exact output. The local-time tests set a time zone for a
 * scope first, because the result depends on the zone as well as on the two moments passed in. The
 * rounding, clamping and Unicode cases sit at the edges where a plain cast or a byte-wise loop
 * would give another answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/text_format.h"
#include "base/unicode_text.h"
#include "time_zone.h"

namespace vorn {
namespace {

// The unit is chosen before rounding, so 1048575 shows as 1024.0 KB and not 1.0 MB. Exact halves
// go to the even digit: 1280 is 1.25 KB and gives 1.2, 1792 is 1.75 KB and gives 1.8. TB is the
// largest unit, however big the count.
TEST(TextFormat, HumanBytes) {
    const struct { std::uint64_t in; const char* out; } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1280, "1.2 KB"}, {1792, "1.8 KB"},
        {1048575, "1024.0 KB"}, {1073741824, "1.0 GB"}, {524288000, "500.0 MB"}, {1ULL << 60, "1048576.0 TB"},
        {UINT64_MAX, "16777216.0 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(human_bytes(c.in), c.out) << c.in;
}

TEST(TextFormat, SignedHumanBytes) {
    const struct { double in; const char* out; } cases[] = {
        {0.0, "+0 B"}, {-0.0, "+0 B"}, {0.7, "+0 B"}, {-0.5, "-0 B"}, {-1536.0, "-1.5 KB"},
        {1073741824.0, "+1.0 GB"}, {std::nan(""), "+0 B"}, {1e30, "+16777216.0 TB"},
    };
    for (const auto& c : cases) EXPECT_EQ(signed_human_bytes(c.in), c.out) << c.in;
}

// Seconds are cut, not rounded: the last millisecond of 9999 still reads 23:59. The year 2000 is a
// leap year although it is a century.
TEST(TextFormat, UtcMinuteText) {
    EXPECT_EQ(utc_minute_text(0), "1970-01-01 00:00 UTC");
    EXPECT_EQ(utc_minute_text(1'700'000'000'000ULL), "2023-11-14 22:13 UTC");
    EXPECT_EQ(utc_minute_text(951'782'400'000ULL), "2000-02-29 00:00 UTC");
    EXPECT_EQ(utc_minute_text(253'402'300'799'999ULL), "9999-12-31 23:59 UTC");
}

// 2026-12-27 22:33 UTC, 2026-07-01 10:05 UTC (summer time in Berlin), 2026-12-31 23:30 UTC (already the new
// year in Berlin) and 2027-01-01 00:00 UTC.
constexpr std::uint64_t kDec27 = 1'798'410'780'000ULL;
constexpr std::uint64_t kJul1 = 1'782'900'300'000ULL;
constexpr std::uint64_t kNewYearsEve = 1'798'759'800'000ULL;
constexpr std::uint64_t kJan1 = 1'798'761'600'000ULL;

TEST(TextFormat, LocalMinuteTextIsInTheZoneAndLeavesOutTheCurrentYear) {
    test::TimeZone berlin(test::kBerlinZone);
    // "at" is the moment shown; "now" only decides whether the year is left out. A "now" of 0 lies
    // in 1970, so the 2026 moment shows its year.
    const struct { std::uint64_t at, now; const char* out; } cases[] = {
        {kDec27, kDec27, "Dec 27, 23:33"},             // winter: one hour ahead of UTC
        {kJul1, kDec27, "Jul 1, 12:05"},               // summer: two hours ahead
        {kDec27, kJan1 + 86'400'000, "Dec 27, 2026, 23:33"},  // last year's moment says its year
        {kNewYearsEve, kDec27, "Jan 1, 2027, 00:30"},  // the local year, not the UTC one, decides
        {kNewYearsEve, kJan1, "Jan 1, 00:30"},
        {kDec27, 0, "Dec 27, 2026, 23:33"},
    };
    for (const auto& c : cases) EXPECT_EQ(local_minute_text(c.at, c.now), c.out) << c.at << " " << c.now;
}

// Shows one moment in two zones within one process. A zone remembered from the first call would
// give the Tokyo text again.
TEST(TextFormat, LocalMinuteTextFollowsAChangedZone) {
    {
        test::TimeZone tokyo(test::kTokyoZone);
        EXPECT_EQ(local_minute_text(kDec27, kDec27), "Dec 28, 07:33");
    }
    test::TimeZone utc("UTC");
    EXPECT_EQ(local_minute_text(kDec27, kDec27), "Dec 27, 22:33");
}

TEST(TextFormat, TruncateAndBlank) {
    // Markup characters become spaces and the ends are trimmed, so "**bold** text" keeps three
    // spaces inside. The cut at 80 comes before the trim: after 79 x's the 80th character is a
    // space, which is then dropped.
    const struct { std::string in; std::string out; } cases[] = {
        {"", ""},
        {std::string(100, 'a'), std::string(80, 'a')},
        {"  abc  ", "abc"},
        {std::string(79, 'x') + " more words", std::string(79, 'x')},
        {"# Title", "Title"},
        {"**bold** text", "bold   text"},
        {"C:\\", "C:"},
        {"a|b#c", "a b c"},
        {"\\`*_[]()<>|#&!~", ""},
        {"line\nbreak", "line break"},
        {"\t\u00a0\u3000 \u2028", ""},
        {"\u3000name\u00a0", "name"},
        {"caf\xc3\xa9 \x7f!", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_text_80(c.in), c.out) << c.in;

    std::string two_byte;
    for (int i = 0; i < 100; ++i) two_byte += "\xc3\xa9";
    // The limit counts characters, not bytes: 80 two-byte letters make 160 bytes, and none is
    // split.
    EXPECT_EQ(truncate_text_80(two_byte).size(), 160u);

    std::string dest = "> ";
    // The text is appended after what dest already holds, and the blank at its end stays. The
    // literal is split because "\x01cd" would be read as one long hex escape.
    blank_markup_chars("a*b\x01" "cd", 4, dest);
    EXPECT_EQ(dest, "> a b ");
    dest.clear();
    blank_markup_chars("ok\xff", 10, dest);  // an ill-formed byte never reaches the text as such
    EXPECT_EQ(dest, "ok\xef\xbf\xbd");
}

TEST(TextFormat, FixedTextRoundsExactValueHalfToEven) {
    EXPECT_EQ(fixed_text(2.5, 0), "2");
    EXPECT_EQ(fixed_text(3.5, 0), "4");
    EXPECT_EQ(fixed_text(0.125, 2), "0.12");
    EXPECT_EQ(fixed_text(0.15, 1), "0.1");  // 0.15 is stored slightly below the half
    EXPECT_EQ(fixed_text(97.6, 0), "98");
    // Unlike fixed_text, round_to takes a half away from zero: 2.5 gives 3 here and 2 above.
    EXPECT_EQ(round_to(2.5, 0), 3.0);
    EXPECT_EQ(round_to(-0.0005, 3), -0.001);
    EXPECT_EQ(round_to(0.8875, 3), 0.888);
}

// NaN becomes 0, values out of range stop at the nearest limit and fractions are cut toward zero.
// A bare cast of NaN or 1e300 to an integer is undefined behaviour in C++.
TEST(TextFormat, RealToCount) {
    EXPECT_EQ(real_to_u64(std::nan("")), 0u);
    EXPECT_EQ(real_to_u64(-5.0), 0u);
    EXPECT_EQ(real_to_u64(2.9), 2u);
    EXPECT_EQ(real_to_u64(1e300), UINT64_MAX);
    EXPECT_EQ(real_to_i64(-7.9), -7);
    EXPECT_EQ(real_to_i64(-1e300), INT64_MIN);
    EXPECT_EQ(real_to_i64(std::nan("")), 0);
}

// Lowering can change the byte length: the two bytes c4 b0 become three, so a result cannot be
// written over its input in place.
TEST(UnicodeText, FullLowerCaseAndWhiteSpace) {
    EXPECT_EQ(unicode_lower("Google Chrome.EXE"), "google chrome.exe");
    EXPECT_EQ(unicode_lower("\xc3\x84RGER"), "\xc3\xa4rger");            // Ä
    EXPECT_EQ(unicode_lower("\xc4\xb0"), "i\xcc\x87");                   // İ lowers to i + combining dot
    EXPECT_EQ(unicode_lower("\xce\xa3\xce\x91"), "\xcf\x83\xce\xb1");    // ΣΑ
    EXPECT_TRUE(is_unicode_white_space(0x3000));
    EXPECT_TRUE(is_unicode_white_space(0x85));
    EXPECT_FALSE(is_unicode_white_space(0x200B));  // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode_white_space("\u2003 x y\u00a0\n"), "x y");
}

}  // namespace
}  // namespace vorn
