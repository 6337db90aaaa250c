// The product mark's pixels for shell/VornMark.qml ("image://vorn-mark/dark" or ".../light"), from raw
// 96x96 RGBA in the app's resources (assets/brand/*.rgba, the PNGs beside them as pixels): no image format is
// decoded, so showing the mark loads no image plugin. Scaled to the size asked for as an image file would be.
// The theme adds it to every engine that uses the theme. Safe from the image loader's threads.
#pragma once

#include <QQuickImageProvider>

namespace vorn {

class MarkImageProvider : public QQuickImageProvider {
public:
    static constexpr char kName[] = "vorn-mark";
    MarkImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace vorn
