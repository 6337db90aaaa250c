// The Win32 conversion of arguments agrees with the portable one, case by case (run under Wine).
#include <gtest/gtest.h>

#include <string>

#include "win32/args_utf16.h"
#include "win32/system_theme.h"
#include "win32/win32_args.h"

using namespace vorn::runner;

TEST(Win32Arguments, WideToUtf8AgreesWithThePortableConversion) {
    // The lone surrogate 0xD800 is invalid UTF-16 and 40,000 units exceed the 32,767 looked at, so
    // rejection and cutting are compared as well as plain conversion.
    std::u16string cases[] = {u"plain", u"with space", std::u16string(1, char16_t(0xD800)), u"caf\u00e9 \U0001F600",
                              std::u16string(40000, u'a'), u""};
    for (const std::u16string& c : cases) {
        // wchar_t has 16 bits on Windows, so the unit-by-unit copy leaves surrogates, paired or
        // lone, as they are.
        std::wstring wide(c.begin(), c.end());
        EXPECT_EQ(WideToUtf8(wide.c_str()), utf16ToUtf8Strict(c.c_str()));
    }
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

TEST(Win32Theme, DarkTitleBarFollowsAppsUseLightTheme) {
    EXPECT_EQ(DarkTitleBarFor(0u), std::optional<bool>(true));
    EXPECT_EQ(DarkTitleBarFor(1u), std::optional<bool>(false));
    EXPECT_EQ(DarkTitleBarFor(std::nullopt), std::nullopt);
}
