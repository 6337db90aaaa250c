/*
 * Turns logical sizes into physical pixels and then fits them to a monitor. Scaling knows nothing
 * of the work area, so fitToWorkArea and minimumTrackSize must come after it, on values already in
 * the monitor's pixels.
 */
#include "win32/dpi_math.h"

#include <algorithm>

#include "window_constants.h"

namespace vorn::runner {

double scaleForDpi(unsigned dpi) { return double(dpi) / 96.0; }

Placement scalePlacement(int x, int y, int width, int height, unsigned dpi) {
    const double s = scaleForDpi(dpi);
    return {int(x * s), int(y * s), int(width * s), int(height * s)};
}

Rect minimumClientRect(unsigned dpi) {
    const double s = scaleForDpi(dpi);
    return {0, 0, int(kMinClientWidth * s), int(kMinClientHeight * s)};
}

Size grownByFrame(const Rect& client, const Rect& frameInsets) {
    const int left = client.left - frameInsets.left;
    const int top = client.top - frameInsets.top;
    const int right = client.right + frameInsets.right;
    const int bottom = client.bottom + frameInsets.bottom;
    return {right - left, bottom - top};
}

Placement placementFromSuggested(const Rect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

Placement fitToWorkArea(const Placement& wanted, const Rect& work) {
    // A work area with its edges reversed counts as empty, so no size comes out negative.
    const int workWidth = std::max(0, work.right - work.left);
    const int workHeight = std::max(0, work.bottom - work.top);
    // All four edges are tested, because a window small enough for the work area can still stick
    // out of it.
    if (wanted.x >= work.left && wanted.y >= work.top && wanted.width <= workWidth && wanted.height <= workHeight &&
        wanted.x + wanted.width <= work.right && wanted.y + wanted.height <= work.bottom) {
        return wanted;
    }
    const int width = std::min(wanted.width, workWidth);
    const int height = std::min(wanted.height, workHeight);
    // Centring uses the cut size, so a side that was cut starts exactly at the work area's edge:
    // 2040 wanted in 1366 gives an offset of 0.
    return {work.left + (workWidth - width) / 2, work.top + (workHeight - height) / 2, width, height};
}

Size minimumTrackSize(const Size& minimum, const Rect& work) {
    return {std::min(minimum.width, std::max(0, work.right - work.left)),
            std::min(minimum.height, std::max(0, work.bottom - work.top))};
}

}  // namespace vorn::runner
