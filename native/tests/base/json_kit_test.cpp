/*
 * Pins down how JSON is read and written at the byte level. The reading tests feed text to the
 * strict, ordered and depth-limited parsers and check refusals and error wording. The writing
 * tests send the same values through the streaming appenders and through dump_compact, which must
 * agree on numbers and on replacing ill-formed UTF-8. They also show the difference in member
 * order: values built as JSON come out sorted, streamed ones in call order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json_compact.h"
#include "base/json_out.h"
#include "base/json_strict.h"

namespace {

// Repeated member names must be refused at the top level and in nested objects, along with
// trailing text, empty input and a trailing comma.
TEST(JsonStrict, RefusesWhatALaxReaderTakes) {
    struct Case {
        const char* text;
        const char* error_part;
    } cases[] = {
        {R"({"a":1,"a":2})", "duplicate member \"a\""},
        {R"({"x":{"b":1,"b":1}})", "duplicate member \"b\""},
        {R"({"a":1} x)", ""},
        {"", ""},
        {"[1,]", ""},
    };
    for (const auto& c : cases) {
        auto r = vorn::parse_json_strict(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        // An empty error_part is found at position 0 of any message, so the last three cases check
        // only that the text is refused.
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
}

// The limit is inclusive: with 4 allowed, four nested arrays parse and a fifth is refused. Only
// open containers count, not the length of the text.
TEST(JsonStrict, DepthLimitCountsContainers) {
    std::string ok = std::string(4, '[') + std::string(4, ']');
    std::string deep = std::string(5, '[') + std::string(5, ']');
    EXPECT_TRUE(vorn::parse_json_strict(ok, 4).has_value());
    auto r = vorn::parse_json_strict(deep, 4);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("nesting deeper than 4"), std::string::npos);
}

// Plain nlohmann::json would sort the members to a, m, z. Here z must stay first, both in the dump
// and when iterating.
TEST(JsonStrict, OrderedFormKeepsTextOrder) {
    auto r = vorn::parse_json_strict_ordered(R"({"z":1,"a":[true,null,{"k":"v"}],"m":-2.5})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->dump(), R"({"z":1,"a":[true,null,{"k":"v"}],"m":-2.5})");
    EXPECT_EQ(r->begin().key(), "z");
}

// Plain decimal with a digit after the point from 0.00001 up to but not including 10^16 (and for zero),
// exponent form beyond; the same for the streamed writer and for values built as JSON.
TEST(JsonOut, NumberRules) {
    // The cases sit on both sides of each switch of form: 9999999999999998.0 is the last double
    // below 10^16 and stays decimal, while 1e16 takes an exponent. JSON has no infinity or NaN, so
    // both become null.
    struct Case {
        double v;
        const char* text;
    } cases[] = {{3.0, "3.0"},
                 {0.1, "0.1"},
                 {-2.5, "-2.5"},
                 {0.0, "0.0"},
                 {-1048576.0, "-1048576.0"},
                 {123.456, "123.456"},
                 {1e15, "1000000000000000.0"},
                 {-1e15, "-1000000000000000.0"},
                 {9999999999999998.0, "9999999999999998.0"},
                 {1234567890123.5, "1234567890123.5"},
                 {1e16, "1e16"},
                 {4.41e18, "4.41e18"},
                 {-1.5e300, "-1.5e300"},
                 {1e21, "1e21"},
                 {0.00001, "0.00001"},
                 {0.000012345, "0.000012345"},
                 {0.000001, "1e-6"},
                 {-1.5e-7, "-1.5e-7"},
                 {5e-324, "5e-324"},
                 {std::numeric_limits<double>::infinity(), "null"},
                 {std::numeric_limits<double>::quiet_NaN(), "null"}};
    for (const auto& c : cases) {
        std::string s;
        vorn::append_json_real(s, c.v);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(vorn::dump_compact(nlohmann::json{{"v", c.v}}), std::string("{\"v\":") + c.text + "}");
    }
    // Floats need their own shortest digits. Widened to double, 0.1f is about 0.10000000149, and
    // writing that would show digits the float never held.
    struct Case32 {
        float v;
        const char* text;
    } cases32[] = {{0.1f, "0.1"}, {80.3f, "80.3"}, {100.0f, "100.0"}, {1e15f, "1000000000000000.0"},
                   {1e16f, "1e16"}, {1e-6f, "1e-6"}, {3.4e38f, "3.4e38"}};
    for (const auto& c : cases32) {
        std::string s;
        vorn::append_json_real32(s, c.v);
        EXPECT_EQ(s, c.text);
    }
}

// The inner members go in as k, e, l and come out as e, k, l. The largest unsigned 64-bit value
// must stay an exact integer, which passing through a double would lose.
TEST(JsonCompact, WritesEveryKindCompactlyInByteOrder) {
    nlohmann::json v = {{"z", {1, -2, 18446744073709551615ull, nullptr, true}},
                        {"a", {{"k", "q\"\n"}, {"e", nlohmann::json::object()}, {"l", nlohmann::json::array()}}},
                        {"r", 2.5}};
    EXPECT_EQ(vorn::dump_compact(v),
              R"({"a":{"e":{},"k":"q\"\n","l":[]},"r":2.5,"z":[1,-2,18446744073709551615,null,true]})");
}

// Bytes that are not UTF-8 never reach a reply: each ill-formed sequence is written as U+FFFD.
TEST(JsonOut, StringsReplaceIllFormedSequences) {
    // The number of replacements depends on the fault. A sequence cut short, such as e2 82 before
    // x, gives one and keeps the x; the encoded surrogate ed a0 80 gives three, one for each byte.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a\xc3", "\"a\xef\xbf\xbd\""},
                 {"\xc3\xa9", "\"\xc3\xa9\""},
                 {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
                 {"\xe2\x82x", "\"\xef\xbf\xbdx\""},
                 {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
                 {"ok \xf0\x9f\x98\x80", "\"ok \xf0\x9f\x98\x80\""}};
    for (const auto& c : cases) {
        std::string s;
        vorn::append_json_string(s, c.in);
        EXPECT_EQ(s, c.out) << c.in;
        // The same bytes serve as member name and as value, since both have to be repaired.
        EXPECT_TRUE(vorn::is_valid_utf8(vorn::dump_compact(nlohmann::json{{c.in, c.in}}))) << c.in;
    }
}

// The reader's message names where and what, never the raw bytes it stopped in.
TEST(JsonStrict, ParseErrorsQuoteNoInputBytes) {
    for (const char* text : {"\xc3\xa9", "{\xc3\xa9}", "[1,\xe2\x82\xac]", "\"\xc3\xa9\x01\"", "hello"}) {
        auto r = vorn::parse_json_depth_limited(text);
        ASSERT_FALSE(r.has_value()) << text;
        EXPECT_TRUE(vorn::is_valid_utf8(r.error())) << r.error();
        // "last read" introduces the quoted input in nlohmann's own messages, so its absence shows
        // that the quote does not come through.
        EXPECT_EQ(r.error().find("last read"), std::string::npos) << r.error();
        EXPECT_NE(r.error().find("line 1, column"), std::string::npos) << r.error();
    }
}

TEST(JsonOut, DeclaredOrderAndEscapes) {
    std::string s;
    vorn::JsonOut out(s);
    out.begin_object().member("z", std::uint64_t{18446744073709551615ull}).member("a", "q\"\n\x01");
    out.key("list").begin_array().value(true).null().value(std::int64_t{-1}).end_array().end_object();
    EXPECT_EQ(s, R"({"z":18446744073709551615,"a":"q\"\n\u0001","list":[true,null,-1]})");
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(vorn::is_valid_utf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    // In order: a byte UTF-8 never uses, an overlong form of "/", a surrogate, a code point above
    // U+10FFFF, and a sequence cut short.
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_FALSE(vorn::is_valid_utf8(bad)) << bad;
}

}  // namespace
