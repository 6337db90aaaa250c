#include "host_window.h"

#include "window_constants.h"

namespace vorn::runner {

HostWindow::HostWindow() {
    setTitle(QString::fromLatin1(kWindowTitle));
    setMinimumSize(QSize(kMinClientWidth, kMinClientHeight));
    // The size is the outer size; the client area is what remains inside the frame once the frame is known.
    create();
    const QMargins frame = frameMargins();
    resize(kWidth - frame.left() - frame.right(), kHeight - frame.top() - frame.bottom());
    setFramePosition(QPoint(kOriginX, kOriginY));
}

void HostWindow::reveal() { showNormal(); }

}  // namespace vorn::runner
