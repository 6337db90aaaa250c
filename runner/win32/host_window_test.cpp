// The main window with a stand-in view (run under Wine, on a display): the view becomes the window's child in
// the toolkit's terms, is asked to draw only once the system shows the window, fills the client area and goes
// with the window; the first frame reveals the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "win32/host_window.h"
#include "window_constants.h"

using namespace vorn::runner;

namespace {

struct ViewRecord {
    HWND host = nullptr;
    HWND child = nullptr;
    bool hostVisibleWhenAskedToDraw = false;
    int redraws = 0;
    bool released = false;
    std::function<void()> nextFrame;
};

class StandInView : public ToolkitView {
public:
    explicit StandInView(ViewRecord* record) : record_(record) {}
    ~StandInView() override { record_->released = true; }
    void EmbedIn(HWND host) override {
        record_->host = host;
        record_->child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
    }
    HWND ViewWindow() const override { return record_->child; }
    bool HandleTopLevelMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) override { return false; }
    void ReloadSystemFonts() override {}
    void SetNextFrameCallback(std::function<void()> callback) override { record_->nextFrame = std::move(callback); }
    void ForceRedraw() override {
        ++record_->redraws;
        record_->hostVisibleWhenAskedToDraw = IsWindowVisible(record_->host);
    }

private:
    ViewRecord* record_;
};

RECT ChildRectInParent(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Open(HostWindow& window) {
    return window.OpenWindow(kWindowTitleWide, POINT{kOriginX, kOriginY}, SIZE{kWidth, kHeight});
}

}  // namespace

TEST(HostWindow, ViewIsAChildThatDrawsOnceTheWindowIsShownAndTheFirstFrameReveals) {
    ViewRecord record;
    HostWindow window([&](int, int) { return std::make_unique<StandInView>(&record); });
    ASSERT_TRUE(Open(window));
    ASSERT_NE(window.Handle(), nullptr);
    EXPECT_EQ(record.host, window.Handle());
    EXPECT_EQ(GetParent(record.child), window.Handle());
    EXPECT_TRUE(SameRect(ChildRectInParent(record.child), window.ClientArea()));
    // A child of a hidden window is never exposed: the view is asked to draw with its window shown.
    EXPECT_EQ(record.redraws, 1);
    EXPECT_TRUE(record.hostVisibleWhenAskedToDraw);
    ASSERT_TRUE(record.nextFrame);
    record.nextFrame();
    EXPECT_TRUE(IsWindowVisible(window.Handle()));
    EXPECT_TRUE(window.Reveal());  // already seen

    // The view follows the window's size.
    SetWindowPos(window.Handle(), nullptr, 0, 0, 1500, 1000, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(SameRect(ChildRectInParent(record.child), window.ClientArea()));
}

TEST(HostWindow, ClosingReleasesTheViewAndEndsTheLoop) {
    ViewRecord record;
    HostWindow window([&](int, int) { return std::make_unique<StandInView>(&record); });
    ASSERT_TRUE(Open(window));
    window.SetQuitWhenClosed(true);
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.Handle(), nullptr);
    EXPECT_TRUE(record.released);
    MSG msg{};
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST(HostWindow, NoViewFailsTheOpeningAndTheWindowGoesWithItsObject) {
    auto window = std::make_unique<HostWindow>([](int, int) -> std::unique_ptr<ToolkitView> { return nullptr; });
    EXPECT_FALSE(Open(*window));
    HWND handle = window->Handle();
    window.reset();
    EXPECT_FALSE(IsWindow(handle));
}

// On a screen smaller than the scaled window (scripts/windows-app-tests runs this at 144 DPI on 1920 x 1080,
// where 1360 x 850 logical pixels are 2040 x 1275), the window opens inside the work area and can be made no
// smaller than fits there. VORN_TEST_DPI names the DPI the run was set up with.
TEST(HostWindow, OpensInsideTheWorkAreaOfItsMonitor) {
    ViewRecord record;
    HostWindow window([&](int, int) { return std::make_unique<StandInView>(&record); });
    ASSERT_TRUE(Open(window));
    HMONITOR monitor = MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    if (const char* want = std::getenv("VORN_TEST_DPI")) EXPECT_EQ(DpiForMonitor(monitor), UINT(std::atoi(want)));
    RECT r{};
    GetWindowRect(window.Handle(), &r);
    const RECT& work = info.rcWork;
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    MINMAXINFO limits{};
    SendMessageW(window.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_LE(limits.ptMinTrackSize.x, work.right - work.left);
    EXPECT_LE(limits.ptMinTrackSize.y, work.bottom - work.top);
    std::printf("window %ldx%ld at (%ld,%ld) on a work area of %ldx%ld at %u DPI\n", r.right - r.left,
                r.bottom - r.top, r.left, r.top, work.right - work.left, work.bottom - work.top, DpiForMonitor(monitor));
}
