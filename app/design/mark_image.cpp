#include "design/mark_image.h"

#include <QResource>

namespace vorn {

namespace {

constexpr int kSide = 96;

}  // namespace

MarkImageProvider::MarkImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage MarkImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    if (size) *size = QSize(kSide, kSide);
    if (id != QLatin1String("dark") && id != QLatin1String("light")) return {};
    const QResource file(QStringLiteral(":/Vorn/assets/brand/vorn-mark-%1.rgba").arg(id));
    const QByteArray data = file.uncompressedData();
    if (data.size() != kSide * kSide * 4) return {};
    // The format and the smooth scaling an RGBA PNG read at a requested size gets, so the mark looks the same.
    QImage image = QImage(reinterpret_cast<const uchar*>(data.constData()), kSide, kSide, kSide * 4, QImage::Format_RGBA8888)
                       .convertToFormat(QImage::Format_ARGB32);
    if (requestedSize.isValid() && requestedSize != image.size())
        image = image.scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace vorn
