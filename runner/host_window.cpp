#include "host_window.h"

#include <memory>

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

void HostWindow::reveal() {
    // A window that is not shown draws nothing, so it is shown fully transparent and made opaque once the
    // first frame is on screen: the user never sees an empty window.
    setOpacity(0.0);
    auto shown = std::make_shared<QMetaObject::Connection>();
    *shown = connect(this, &QQuickWindow::frameSwapped, this, [this, shown] {
        disconnect(*shown);
        setOpacity(1.0);
    });
    showNormal();
}

}  // namespace vorn::runner
