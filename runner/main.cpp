// vorn: opens the main window, loads the app from the folder "data" beside this program and runs the event
// loop until the window closes. Exit code 0 after the loop, 1 when the window or the app cannot be made.
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <thread>

#include "app_files.h"
#include "design/app_fonts.h"
#include "startup/quick_modules_warmup.h"
#include "host_window.h"
#include "scene_graph_memory.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#endif

namespace {

using AppEntry = int (*)(QQuickView*, const QStringList*);

AppEntry loadApp(const std::filesystem::path& library) {
#if defined(_WIN32)
    HMODULE h = LoadLibraryW(library.c_str());
    if (!h) {
        std::fprintf(stderr, "Failed to load the app from %ls (error %lu).\n", library.c_str(), GetLastError());
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(GetProcAddress(h, "vorn_app_main"));
#else
    void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "Failed to load the app: %s\n", dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(dlsym(h, "vorn_app_main"));
#endif
    if (!entry) std::fprintf(stderr, "Failed to find the app's entry point in %s\n", library.string().c_str());
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: setting the environment while another thread reads it (FcInit does) can crash.
    vorn::runner::keepSceneGraphMemorySmall();
#if !defined(_WIN32)
    // Fontconfig reads its configuration and caches at the first font asked for; begun on a thread of its own
    // now, that is done while the display is connected and the app loaded.
    std::jthread fontconfigReady([] { FcInit(); });
#endif
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication app(argc, argv);
    const vorn::QuickModulesWarmup quickModules;

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

    const vorn::runner::AppFiles files = vorn::runner::appFilesFor(vorn::runner::runningProgramPath());
    AppEntry entry = loadApp(files.appLibrary);
    if (!entry) return 1;
    // Before the window: fonts added under an existing window make it lay out every text again.
#if !defined(_WIN32)
    fontconfigReady.join();
#endif
    vorn::registerAppFonts();

    vorn::runner::HostWindow window;
    int code = entry(&window, &arguments);
    if (code >= 0) return code;
    window.reveal();
    return app.exec();
}
