/*
 * Builds the app's paths purely from the program's own path, which the system supplies, without
 * checking that they exist.
 */
#include "app_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <vector>

namespace vorn::runner {

AppFiles appFilesFor(const std::filesystem::path& programPath) {
    AppFiles files;
    // For example, /opt/vorn/runner gives /opt/vorn/data.
    files.dataFolder = programPath.parent_path() / "data";
#if defined(_WIN32)
    files.appLibrary = files.dataFolder / "vorn_app.dll";
#else
    files.appLibrary = files.dataFolder / "libvorn_app.so";
#endif
    return files;
}

std::filesystem::path runningProgramPath() {
#if defined(_WIN32)
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    // A path cut to fit returns the whole buffer size, so it counts as failure too.
    if (n == 0 || n >= buf.size()) return {};
    return std::filesystem::path(std::wstring(buf.data(), n));
#else
    std::error_code ec;
    // With `ec`, a failed read yields an empty path instead of throwing.
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
#endif
}

}  // namespace vorn::runner
