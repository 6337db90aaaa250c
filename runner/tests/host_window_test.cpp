// The Linux runner's main window on a screen smaller than its fixed size opens inside the screen's work area,
// with a minimum it can be made as small as, as the Windows runner does.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstring>
#include <optional>

#include "host_window.h"
#include "window_constants.h"

using namespace vorn::runner;

TEST(HostWindow, OpensInsideTheWorkAreaOfASmallScreen) {
    HostWindow window;
    ASSERT_TRUE(window.screen());
    const QRect work = window.screen()->availableGeometry();
    // The platform's screen is smaller than the window's fixed size, or this shows nothing.
    ASSERT_LT(work.width(), kWidth);
    ASSERT_LT(work.height(), kHeight);
    const QRect outer = window.frameGeometry();
    EXPECT_TRUE(work.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    EXPECT_LE(window.minimumWidth(), work.width());
    EXPECT_LE(window.minimumHeight(), work.height());
    EXPECT_GT(window.width(), 0);
    EXPECT_GT(window.height(), 0);
}

int main(int argc, char** argv) {
    // The minimal platform: a screen with a work area, and no display needed.
    qputenv("QT_QPA_PLATFORM", "minimal");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    std::optional<QGuiApplication> app;
    if (!listing) app.emplace(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
