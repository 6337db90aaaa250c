// The main window of vorn.exe: a Win32Window that hosts the UI toolkit's view as its one child and shows
// itself once the first frame has been drawn.
#pragma once

#include <functional>
#include <memory>

#include "win32/win32_window.h"

namespace vorn::runner {

// The toolkit's view as the window sees it.
class ToolkitView {
public:
    virtual ~ToolkitView() = default;
    // Makes the view a child of the host window in the toolkit's own terms, before its window exists, so that
    // the toolkit lays it out, exposes and draws it as a child.
    virtual void EmbedIn(HWND host) = 0;
    virtual HWND ViewWindow() const = 0;
    // A top-level message offered to the toolkit first: true (and *result) when it handled it.
    virtual bool HandleTopLevelMessage(HWND window, UINT message, WPARAM first, LPARAM second, LRESULT* result) = 0;
    virtual void ReloadSystemFonts() = 0;
    // Called once, after the next frame has been drawn.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ForceRedraw() = 0;
};

// Makes the view for a client size; nothing when the toolkit cannot.
using ToolkitViewFactory = std::function<std::unique_ptr<ToolkitView>(int width, int height)>;

class HostWindow : public Win32Window {
public:
    explicit HostWindow(ToolkitViewFactory factory) : factory_(std::move(factory)) {}
    ~HostWindow() override { view_.reset(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM first, LPARAM second) noexcept override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    ToolkitViewFactory factory_;
    std::unique_ptr<ToolkitView> view_;
};

}  // namespace vorn::runner
