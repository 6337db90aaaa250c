// The console of the Windows runner: attach to the parent's console, or under a debugger open one.
#pragma once

namespace vorn::runner {

// Attaches to the parent process's console; without one, opens a console only when a debugger is attached.
// `resyncToolkitStreams` is called after the streams were reopened on a new console.
void SetUpConsole(void (*resyncToolkitStreams)());

// Opens a new console and points standard output and standard error at it.
void OpenDebugConsole(void (*resyncToolkitStreams)());

}  // namespace vorn::runner
