// How vorn.exe leaves: ending the process once the app has shut down, and starting itself again with Qt
// Quick's software renderer when the graphics of the first start could not be set up. UI thread only.
#pragma once

#include <optional>

namespace vorn::runner {

// True when Qt Quick already draws in software (QT_QUICK_BACKEND=software), so no second start would help.
bool DrawsInSoftware();

// Starts this program again, with its command line, standard handles and environment plus
// QT_QUICK_BACKEND=software, waits for it and gives its exit code; nothing when it cannot be started.
std::optional<int> RunAgainInSoftware();

// Ends the process with `code` after flushing the C streams, without the DLLs' own exit routines. Called only
// once the app has shut down (history closed, settings written, window gone).
[[noreturn]] void EndProcess(int code);

}  // namespace vorn::runner
