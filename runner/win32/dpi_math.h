// The DPI maths of the main window, as plain functions (no Win32, no Qt) so they are tested on every build.
// 96 DPI is 100 %. Every product is cut toward zero.
#pragma once

namespace vorn::runner {

struct Placement {
    int x, y, width, height;
};

struct Rect {
    int left, top, right, bottom;
};

double scaleForDpi(unsigned dpi);

// The window's outer placement for a logical origin and size on a monitor of that DPI.
Placement scalePlacement(int x, int y, int width, int height, unsigned dpi);

// The smallest client rectangle, from (0, 0), at that DPI: 1100 x 720 logical pixels.
Rect minimumClientRect(unsigned dpi);

// A client rectangle grown by the frame (what AdjustWindowRect adds: the left and top insets are
// subtracted, the right and bottom ones added), as a width and height.
struct Size {
    int width, height;
};
Size grownByFrame(const Rect& client, const Rect& frameInsets);

// The window rectangle the system suggests on a DPI change, as the placement SetWindowPos takes.
Placement placementFromSuggested(const Rect& suggested);

// A window placement kept inside a monitor's work area: a window that fits where it is stays as it is;
// otherwise each side longer than the work area is cut to it, and the window is centred in the work area.
Placement fitToWorkArea(const Placement& wanted, const Rect& workArea);

// The smallest outer window size, never larger than the work area (a window that cannot be made small enough
// would hang off the screen).
Size minimumTrackSize(const Size& minimum, const Rect& workArea);

}  // namespace vorn::runner
