#include "win32/dpi_math.h"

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

}  // namespace vorn::runner
