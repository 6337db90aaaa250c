// The main window of the Linux runner: a Qt Quick view titled and placed as the product's window is, with
// Qt's device-independent pixels doing the DPI scaling, and kept inside the screen's work area.
#pragma once

#include <QQuickView>

namespace vorn::runner {

class HostWindow : public QQuickView {
public:
    HostWindow();
    // Shows the window in its normal state, transparent until the app's first frame has been drawn.
    void reveal();
};

}  // namespace vorn::runner
