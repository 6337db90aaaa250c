// The app's tests run with an application object (headless), so replies are delivered on the main thread
// and screens can be loaded.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "design/format.h"

#include <cstring>
#include <optional>

// 2026-12-27 22:33 UTC.
constexpr qint64 kTestsNowMs = 1'798'410'780'000;

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // Listing the tests (the build does it for CTest) runs none: no application object, whose start-up would
    // warn about the build's environment in the build's output.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    std::optional<QGuiApplication> app;
    if (!listing) app.emplace(argc, argv);
    // "This year" for the times pages write is 2026 whatever this machine's clock says.
    vorn::setFormatNow(kTestsNowMs);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
