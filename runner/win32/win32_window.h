// A DPI-aware top-level window: registers its class once per process, opens scaled to its monitor, keeps a
// minimum client size, follows DPI changes, takes the system's dark or light title bar, fills its client
// area with one child window and can end the message loop when destroyed. UI thread only.
#pragma once

#include <windows.h>

namespace vorn::runner {

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Title, origin and size in logical pixels; true when the window exists and OnWindowCreated succeeded.
    // The window starts hidden.
    bool OpenWindow(const wchar_t* title, POINT origin, SIZE size);
    void CloseWindow();
    RECT ClientArea() const;
    void AttachChildView(HWND child);
    void SetQuitWhenClosed(bool quit) { quitWhenClosed_ = quit; }
    // Shows the window to the system but keeps it off the screen (cloaked) until Reveal; where the system
    // cannot cloak, it is simply shown.
    void ShowCloaked();
    // Shows the window normally and uncloaks it; whether the user could see it before.
    bool Reveal();
    HWND Handle() const { return window_; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM first, LPARAM second) noexcept;
    virtual bool OnWindowCreated() { return true; }
    virtual void OnWindowDestroyed() {}

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM first, LPARAM second) noexcept;

    bool quitWhenClosed_ = false;
    bool cloaked_ = false;
    HWND window_ = nullptr;
    HWND child_ = nullptr;
};

// Reads AppsUseLightTheme and sets the title bar's dark mode from it; leaves the window alone when the value
// cannot be read.
void ApplySystemTheme(HWND window);

// The monitor's and the window's DPI (96 when the system cannot say).
UINT DpiForMonitor(HMONITOR monitor);
UINT DpiForWindow(HWND window);

}  // namespace vorn::runner
