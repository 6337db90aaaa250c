#include "host_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <memory>

#include "win32/dpi_math.h"
#include "window_constants.h"

namespace vorn::runner {

HostWindow::HostWindow() {
    setTitle(QString::fromLatin1(kWindowTitle));
    // The size is the outer size; the client area is what remains inside the frame once the frame is known.
    create();
    const QMargins frame = frameMargins();
    const int frameWidth = frame.left() + frame.right(), frameHeight = frame.top() + frame.bottom();
    Placement outer{kOriginX, kOriginY, kWidth, kHeight};
    Size minimum{kMinClientWidth + frameWidth, kMinClientHeight + frameHeight};
    // Kept inside the screen's work area, as the Windows runner keeps it: at a large scale the fixed size
    // would run past the screen and its lower part could not be reached. A headless run's screen is an
    // 800 x 600 stand-in with nothing to reach, and its shots are of the window at its own size.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (const QScreen* s = screen(); s && !headless) {
        const QRect a = s->availableGeometry();
        const Rect work{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
        outer = fitToWorkArea(outer, work);
        minimum = minimumTrackSize(minimum, work);
    }
    setMinimumSize(QSize(std::max(0, minimum.width - frameWidth), std::max(0, minimum.height - frameHeight)));
    resize(std::max(0, outer.width - frameWidth), std::max(0, outer.height - frameHeight));
    setFramePosition(QPoint(outer.x, outer.y));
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
