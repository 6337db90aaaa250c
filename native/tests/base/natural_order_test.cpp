// Natural name order: numbers by value, the rest byte by byte, and a strict order that sorting can rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/natural_order.h"

namespace vorn {
namespace {

TEST(NaturalOrder, NumbersCompareByValue) {
    const struct { const char* a; const char* b; } less[] = {
        {"small1", "small3"},     {"small3", "small10"},  {"small9", "small10"},   {"a2b", "a10b"},
        {"v1.9", "v1.10"},        {"x", "x1"},            {"1", "a"},              {"A", "a"},
        {"file", "file0"},        {"99", "100"},          {"a1b", "a1c"},          {"18446744073709551615", "18446744073709551616"},
        {"a01", "a1"},            // equal by value: byte order decides, so the two stay apart
        {"photo 7 (2)", "photo 7 (10)"},
    };
    for (const auto& c : less) {
        EXPECT_TRUE(natural_less(c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_FALSE(natural_less(c.b, c.a)) << c.b << " !< " << c.a;
    }
    for (const char* same : {"", "small10", "007"}) EXPECT_FALSE(natural_less(same, same)) << same;
}

TEST(NaturalOrder, SortsNumberedNamesAsAPersonReadsThem) {
    std::vector<std::string> names = {"small10", "small3", "small1", "Small2", "small01", "small", "small20b", "small20a"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return natural_less(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"Small2", "small", "small01", "small1", "small3", "small10", "small20a",
                                               "small20b"}));
}

}  // namespace
}  // namespace vorn
