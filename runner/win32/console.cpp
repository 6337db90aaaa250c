/*
 * Tries the parent's console first and opens a new one only when that fails under a debugger; the
 * resync callback may be null and runs last, after the C and C++ streams are set up.
 */
#include "win32/console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace vorn::runner {

void OpenDebugConsole(void (*resyncToolkitStreams)()) {
    if (!AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
    if (resyncToolkitStreams) resyncToolkitStreams();
}

void SetUpConsole(void (*resyncToolkitStreams)()) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole(resyncToolkitStreams);
}

}  // namespace vorn::runner
