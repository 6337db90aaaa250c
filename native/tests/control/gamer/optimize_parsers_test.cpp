// The two text parsers of the optimize module that the dependency map uses.
#include <gtest/gtest.h>

#include "control/gamer/optimize.h"

namespace vorn {
namespace {

TEST(OptimizeParsers, BundleOfAnExecutable) {
    // The outermost bundle wins, so B.app nested in A.app yields /A.app. Other bundle kinds such
    // as .xpc do not count, nor does a file merely named app or a bare relative name.
    struct Case {
        const char* path;
        std::optional<std::string> bundle;
    } cases[] = {
        {"/Applications/Editor.app/Contents/MacOS/Editor", "/Applications/Editor.app"},
        {"/Applications/Editor.app", "/Applications/Editor.app"},
        {"/A.app/Contents/Frameworks/B.app/Contents/MacOS/B", "/A.app"},
        {"Editor.app", std::nullopt},
        {"/System/Library/Helper.xpc/Contents/MacOS/Helper", std::nullopt},
        {"/usr/bin/app", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app_bundle_of(c.path), c.bundle) << c.path;
}

TEST(OptimizeParsers, DisabledLaunchItems) {
    auto items = parse_launchctl_disabled(
        "disabled services = {\n"
        "\t\"com.example.one\" => disabled,\n"
        "\t\"com.example.two\" => enabled\n"
        "\t\"com.example.three\" => true\n"
        "\t\"com.example.four\" => maybe\n"
        "\t\"com.example.open => true\n"
        "\t\"com.example.none\" false\n"
        "\t\"com.example.two\" => false,,\n"
        "}\n");
    // True means disabled, so "enabled" and "false" both give false. Trailing commas are ignored.
    // An unknown word, an unclosed quote or a missing arrow drops that line alone, and the lines
    // after it are still read.
    EXPECT_EQ(items, (std::map<std::string, bool>{
                         {"com.example.one", true}, {"com.example.two", false}, {"com.example.three", true}}));
}

}  // namespace
}  // namespace vorn
