/*
 * Collects the full image paths of running processes by walking a snapshot and querying each
 * process it can open.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include "os/process_paths.h"
#include "os/windows/wide_text.h"

namespace vorn::os {

// A process that cannot be opened or queried is skipped, and a program running twice is listed
// twice.
std::vector<std::string> running_executable_paths() {
    std::vector<std::string> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set.
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        wchar_t buf[32768];
        // In: capacity in characters; out: length without the terminator.
        DWORD size = static_cast<DWORD>(sizeof buf / sizeof buf[0]);
        if (QueryFullProcessImageNameW(process, 0, buf, &size)) out.push_back(wtf8_from_wide(std::wstring_view(buf, size)));
        CloseHandle(process);
    }
    CloseHandle(snap);
    return out;
}

}  // namespace vorn::os
