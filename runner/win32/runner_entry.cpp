// vorn.exe: console, COM, the main window hosting the app's Qt Quick view, the message loop, shutdown.
// Exit code 0 after the loop, 1 when the main window cannot be opened. Qt's event loop pumps the thread's
// window messages, so it serves as the message loop. When Qt Quick reports that its graphics could not be
// set up, the window closes and the program starts again drawing in software.
#include <windows.h>
#include <objbase.h>

#include <QGuiApplication>
#include <QQuickView>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app_files.h"
#include "design/app_fonts.h"
#include "startup/quick_modules_warmup.h"
#include "scene_graph_memory.h"
#include "win32/console.h"
#include "win32/host_window.h"
#include "win32/software_restart.h"
#include "win32/win32_args.h"
#include "window_constants.h"

namespace {

using AppEntry = int (*)(QQuickView*, const QStringList*);

class QtToolkitView : public vorn::runner::ToolkitView {
public:
    QtToolkitView(int width, int height, AppEntry entry, const QStringList& arguments,
                  std::function<void(const QString&)> onGraphicsFailure) {
        view_.resize(width, height);
        // Connected before anything draws: without a receiver Qt ends the process on this error.
        QObject::connect(&view_, &QQuickWindow::sceneGraphError, &view_,
                         [onGraphicsFailure](QQuickWindow::SceneGraphError, const QString& message) {
                             onGraphicsFailure(message);
                         });
        code_ = entry(&view_, &arguments);
    }
    int EntryCode() const { return code_; }
    void EmbedIn(HWND host) override {
        host_.reset(QWindow::fromWinId(reinterpret_cast<WId>(host)));
        view_.setParent(host_.get());
    }
    HWND ViewWindow() const override { return reinterpret_cast<HWND>(view_.winId()); }
    bool HandleTopLevelMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) override { return false; }
    void ReloadSystemFonts() override {}  // Qt follows WM_FONTCHANGE in its own windows
    void SetNextFrameCallback(std::function<void()> callback) override {
        auto once = std::make_shared<std::function<void()>>(std::move(callback));
        QObject::connect(&view_, &QQuickWindow::frameSwapped, &view_, [once] {
            if (*once) std::exchange(*once, nullptr)();
        });
    }
    void ForceRedraw() override {
        view_.show();
        view_.update();
    }

private:
    std::unique_ptr<QWindow> host_;  // the host window as Qt sees it; outlives the view, its child
    QQuickView view_;
    int code_ = -1;
};

// True when something reads the program's error output: a console, or a redirected standard error. A
// program started from the file manager has neither.
bool ErrorOutputIsSeen() {
    if (GetConsoleWindow()) return true;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    return err && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN;
}

// The app could not be loaded: the line goes to standard error, and when nobody sees that, into a message box
// that also says how to restore the files.
void ReportAppLoadFailure(const std::wstring& line) {
    std::fprintf(stderr, "%ls\n", line.c_str());
    std::fflush(stderr);
    if (ErrorOutputIsSeen()) return;
    const std::wstring text = line + L"\n\nUnpack the Vorn zip again into this program's folder to restore its files.";
    MessageBoxW(nullptr, text.c_str(), L"Vorn", MB_OK | MB_ICONERROR);
}

AppEntry LoadApp(const std::filesystem::path& library) {
    HMODULE h = LoadLibraryW(library.c_str());
    if (!h) {
        const DWORD error = GetLastError();
        ReportAppLoadFailure(L"Failed to load the app from " + library.wstring() + L" (error " +
                             std::to_wstring(error) + L").");
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(reinterpret_cast<void*>(GetProcAddress(h, "vorn_app_main")));
    if (!entry) ReportAppLoadFailure(L"Failed to find the app's entry point in " + library.wstring() + L".");
    return entry;
}

// The app's whole life on this thread, from the toolkit's start to its end: the exit code, and whether the
// window's graphics could not be set up.
int RunApp(const QStringList& arguments, bool& graphicsFailed) {
    int argc = 1;
    char program[] = "vorn";
    char* argv[] = {program, nullptr};
    vorn::runner::keepSceneGraphMemorySmall();
    QGuiApplication app(argc, argv);
    const vorn::QuickModulesWarmup quickModules;

    AppEntry entry = LoadApp(vorn::runner::appFilesFor(vorn::runner::runningProgramPath()).appLibrary);
    // Before the window: fonts added under an existing window make it lay out every text again.
    if (entry) vorn::registerAppFonts();
    int entryCode = -1;
    std::unique_ptr<vorn::runner::HostWindow> window;
    auto onGraphicsFailure = [&](const QString& message) {
        if (graphicsFailed) return;
        graphicsFailed = true;
        std::fprintf(stderr, "Vorn: the window's graphics could not be set up (%s).\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        // Closed as the user closes it, once the toolkit is out of the call that failed.
        if (window && window->Handle()) PostMessageW(window->Handle(), WM_CLOSE, 0, 0);
    };
    window = std::make_unique<vorn::runner::HostWindow>([&](int w, int h) -> std::unique_ptr<vorn::runner::ToolkitView> {
        if (!entry) return nullptr;
        auto view = std::make_unique<QtToolkitView>(w, h, entry, arguments, onGraphicsFailure);
        entryCode = view->EntryCode();
        return view;
    });
    if (!window->OpenWindow(vorn::runner::kWindowTitleWide, POINT{vorn::runner::kOriginX, vorn::runner::kOriginY},
                            SIZE{vorn::runner::kWidth, vorn::runner::kHeight})) {
        window.reset();
        return 1;
    }
    int code = entryCode;
    if (code < 0) {
        window->SetQuitWhenClosed(true);
        code = app.exec();
    }
    CoUninitialize();
    window.reset();
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vorn::runner::SetUpConsole(nullptr);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    QStringList arguments;
    for (const std::string& a : vorn::runner::CollectEntrypointArguments()) arguments << QString::fromStdString(a);

    bool graphicsFailed = false;
    int code = RunApp(arguments, graphicsFailed);
    if (graphicsFailed && !vorn::runner::DrawsInSoftware()) {
        std::fputs("Vorn: starting again with software drawing.\n", stderr);
        std::fflush(stderr);
        code = vorn::runner::RunAgainInSoftware().value_or(1);
    }
    vorn::runner::EndProcess(code);
}
