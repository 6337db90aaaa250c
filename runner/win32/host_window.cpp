#include "win32/host_window.h"

#include <cstdio>

namespace vorn::runner {

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM first, LPARAM second) noexcept {
    if (view_) {
        LRESULT result = 0;
        if (view_->HandleTopLevelMessage(window, message, first, second, &result)) return result;
    }
    if (message == WM_FONTCHANGE && view_) view_->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, first, second);
}

bool HostWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;
    RECT r = ClientArea();
    view_ = factory_ ? factory_(r.right - r.left, r.bottom - r.top) : nullptr;
    if (!view_) {
        std::fputs("Failed to create view controller.\n", stderr);
        return false;
    }
    view_->EmbedIn(Handle());
    if (!view_->ViewWindow()) return false;
    AttachChildView(view_->ViewWindow());
    view_->SetNextFrameCallback([this] { Reveal(); });
    // A child of a hidden window is never exposed, so it would never draw the frame that reveals the window:
    // the window is shown cloaked until then.
    ShowCloaked();
    view_->ForceRedraw();
    return true;
}

void HostWindow::OnWindowDestroyed() {
    std::unique_ptr<ToolkitView> view = std::move(view_);
    view.reset();
    Win32Window::OnWindowDestroyed();
}

}  // namespace vorn::runner
