#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json_out.h"
#include "base/json_strict.h"

namespace {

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
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
}

TEST(JsonStrict, DepthLimitCountsContainers) {
    std::string ok = std::string(4, '[') + std::string(4, ']');
    std::string deep = std::string(5, '[') + std::string(5, ']');
    EXPECT_TRUE(vorn::parse_json_strict(ok, 4).has_value());
    auto r = vorn::parse_json_strict(deep, 4);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("nesting deeper than 4"), std::string::npos);
}

TEST(JsonStrict, OrderedFormKeepsTextOrder) {
    auto r = vorn::parse_json_strict_ordered(R"({"z":1,"a":[true,null,{"k":"v"}],"m":-2.5})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->dump(), R"({"z":1,"a":[true,null,{"k":"v"}],"m":-2.5})");
    EXPECT_EQ(r->begin().key(), "z");
}

TEST(JsonOut, NumberRules) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{3.0, "3.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1e21"},
                 {std::numeric_limits<double>::infinity(), "null"}, {std::numeric_limits<double>::quiet_NaN(), "null"}};
    for (const auto& c : cases) {
        std::string s;
        vorn::append_json_real(s, c.v);
        EXPECT_EQ(s, c.text);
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
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_FALSE(vorn::is_valid_utf8(bad)) << bad;
}

}  // namespace
