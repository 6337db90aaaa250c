/*
 * Ties a native top-level window to a C++ object and routes its messages there. OpenWindow passes
 * the object's pointer to CreateWindowExW; WindowProcedure stores it with the window at
 * WM_NCCREATE and hands later messages to HandleMessage. CloseWindow and WM_DESTROY lead into each
 * other, and a null window_ ends that recursion. The objects share one window class, governed by
 * the registration flag and the count of live objects.
 */
#include "win32/win32_window.h"

#include <dwmapi.h>

#include "win32/dpi_math.h"
#include "win32/system_theme.h"
#include "window_constants.h"

namespace vorn::runner {
namespace {

constexpr const wchar_t kWindowClass[] = L"VORN_RUNNER_WINDOW";
constexpr int kIconResource = 101;

// Counts Win32Window objects, not open windows, so closing a window while its object lives keeps
// the class registered.
int g_liveWindows = 0;

// Process-wide and never freed: the one flag of the window class.
struct ClassRegistrar {
    bool registered = false;
    static ClassRegistrar& Get() {
        static ClassRegistrar* instance = new ClassRegistrar;
        return *instance;
    }
};

void EnableNonClientScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using Fn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

// The monitor's work area (the screen without the taskbar), in physical pixels.
Rect WorkAreaOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Without a usable monitor the primary monitor's work area stands in.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) {
        RECT r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return Rect{r.left, r.top, r.right, r.bottom};
    }
    return Rect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

}  // namespace

UINT DpiForMonitor(HMONITOR monitor) {
    // GetDpiForMonitor lives in Shcore.dll (Windows 8.1 and later); looked up so older systems still start.
    HMODULE shcore = LoadLibraryW(L"Shcore.dll");
    UINT dpi = 96;
    if (shcore) {
        using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        auto get = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        // The effective DPI is the same on both axes, so x alone is used; a missing library or
        // function, or a failed call, leaves 96.
        UINT x = 96, y = 96;
        if (get && SUCCEEDED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) dpi = x;
        FreeLibrary(shcore);
    }
    return dpi;
}

UINT DpiForWindow(HWND window) {
    HMODULE user32 = GetModuleHandleW(L"User32.dll");
    using Fn = UINT(WINAPI*)(HWND);
    auto get = user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow"))) : nullptr;
    if (get) {
        UINT dpi = get(window);
        // Zero means the call failed; the DPI of the nearest monitor is used then, as on systems
        // without GetDpiForWindow.
        if (dpi) return dpi;
    }
    return DpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

void ApplySystemTheme(HWND window) {
    DWORD value = 0;
    DWORD size = sizeof value;
    LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A failed read has to become nullopt: value would still be 0, which means dark.
    auto dark = DarkTitleBarFor(read == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
    if (!dark) return;
    BOOL useDark = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &useDark, sizeof useDark);
}

Win32Window::Win32Window() { ++g_liveWindows; }

Win32Window::~Win32Window() {
    // Counted down first, so that CloseWindow sees zero for the last object and goes on to
    // unregister the class. Virtual calls from here reach only this class's own versions: a
    // derived class that needs its OnWindowDestroyed must call CloseWindow in its own destructor.
    --g_liveWindows;
    CloseWindow();
}

bool Win32Window::OpenWindow(const wchar_t* title, POINT origin, SIZE size) {
    CloseWindow();
    ClassRegistrar& registrar = ClassRegistrar::Get();
    if (!registrar.registered) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WindowProcedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconResource));
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc);
        registrar.registered = true;
    }
    // The monitor is chosen by the unscaled origin, because its DPI is needed before anything can
    // be scaled. At 144 DPI a logical width of 1360 becomes 2040, which is then fitted to the work
    // area.
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    Placement p = fitToWorkArea(scalePlacement(origin.x, origin.y, size.cx, size.cy, DpiForMonitor(monitor)),
                                WorkAreaOf(monitor));
    // window_ is set by WindowProcedure during this call, through the pointer passed last. Without
    // WS_VISIBLE in the style the window stays hidden.
    HWND window = CreateWindowExW(0, kWindowClass, title, WS_OVERLAPPEDWINDOW, p.x, p.y, p.width, p.height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplySystemTheme(window);
    return OnWindowCreated();
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM first, LPARAM second) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(second);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        // Set before creation goes on, because messages such as WM_SIZE can arrive inside
        // CreateWindowExW and ClientArea needs the handle.
        self->window_ = window;
        return DefWindowProcW(window, message, first, second);
    }
    // Null for messages that come before WM_NCCREATE; those get the default handling.
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) return self->HandleMessage(window, message, first, second);
    return DefWindowProcW(window, message, first, second);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM first, LPARAM second) noexcept {
    switch (message) {
    case WM_DESTROY:
        // The window is already being destroyed, so the handle is cleared first to keep
        // CloseWindow from calling DestroyWindow again.
        window_ = nullptr;
        CloseWindow();
        if (quitWhenClosed_) PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        RECT r = ClientArea();
        if (child_) MoveWindow(child_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (child_) SetFocus(child_);
        return 0;
    case WM_GETMINMAXINFO: {
        Rect minimum = minimumClientRect(DpiForWindow(window));
        RECT frame{minimum.left, minimum.top, minimum.right, minimum.bottom};
        // Tracking sizes are those of the whole window, so the client minimum is widened by frame
        // and caption first.
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        Size track = minimumTrackSize(Size{frame.right - frame.left, frame.bottom - frame.top},
                                      WorkAreaOf(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)));
        auto* info = reinterpret_cast<MINMAXINFO*>(second);
        info->ptMinTrackSize.x = track.width;
        info->ptMinTrackSize.y = track.height;
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* s = reinterpret_cast<const RECT*>(second);
        // The suggested rectangle can reach past the new monitor's work area: it is kept on screen.
        Placement p = fitToWorkArea(placementFromSuggested(Rect{s->left, s->top, s->right, s->bottom}),
                                    WorkAreaOf(MonitorFromRect(s, MONITOR_DEFAULTTONEAREST)));
        // A changed size comes back as WM_SIZE, which then resizes the child.
        SetWindowPos(window, nullptr, p.x, p.y, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, first, second);
    }
}

void Win32Window::CloseWindow() {
    // Runs on every call, even with no window open, and again from WM_DESTROY inside
    // DestroyWindow, so overrides must tolerate repeated calls.
    OnWindowDestroyed();
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (g_liveWindows == 0) {
        UnregisterClassW(kWindowClass, nullptr);
        // Clearing the flag makes the next OpenWindow register the class again.
        ClassRegistrar::Get().registered = false;
    }
}

RECT Win32Window::ClientArea() const {
    RECT r{};
    GetClientRect(window_, &r);
    return r;
}

void Win32Window::AttachChildView(HWND child) {
    // Remembered so that WM_SIZE and WM_ACTIVATE can pass size and focus on; the window must
    // already be open, as it becomes the parent.
    child_ = child;
    SetParent(child, window_);
    RECT r = ClientArea();
    MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    SetFocus(child);
}

void Win32Window::ShowCloaked() {
    BOOL cloak = TRUE;
    // Stays false when cloaking fails, so Reveal then counts the shown window as already seen.
    cloaked_ = SUCCEEDED(DwmSetWindowAttribute(window_, 13 /* DWMWA_CLOAK */, &cloak, sizeof cloak));
    ShowWindow(window_, SW_SHOWNORMAL);
}

bool Win32Window::Reveal() {
    // Taken before anything changes. IsWindowVisible is also true for a cloaked window, hence the
    // second test: after a successful ShowCloaked the first Reveal returns false, a repeated one
    // true while the window stays shown.
    const bool wasSeen = IsWindowVisible(window_) && !cloaked_;
    if (cloaked_) {
        BOOL cloak = FALSE;
        DwmSetWindowAttribute(window_, 13 /* DWMWA_CLOAK */, &cloak, sizeof cloak);
        cloaked_ = false;
    }
    ShowWindow(window_, SW_SHOWNORMAL);
    return wasSeen;
}

}  // namespace vorn::runner
