#include "win32/software_restart.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace vorn::runner {

bool DrawsInSoftware() {
    wchar_t value[16] = {};
    const DWORD n = GetEnvironmentVariableW(L"QT_QUICK_BACKEND", value, 16);
    return n > 0 && n < 16 && std::wcscmp(value, L"software") == 0;
}

std::optional<int> RunAgainInSoftware() {
    std::vector<wchar_t> program(32768);
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length >= program.size()) return std::nullopt;
    if (!SetEnvironmentVariableW(L"QT_QUICK_BACKEND", L"software")) return std::nullopt;
    std::wstring commandLine = GetCommandLineW();  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::fflush(nullptr);
    if (!CreateProcessW(program.data(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
        return std::nullopt;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(child.hProcess, &code)) code = 1;
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}

void EndProcess(int code) {
    // Once a window has drawn through Direct3D with Qt's threaded render loop, the C++ runtime's own exit
    // routine (libstdc++'s process detach) can wait for ever: seen under Wine, in a bare Qt Quick program
    // too. The process would then hold its folder without a window.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}

}  // namespace vorn::runner
