/*
 * Decides whether a file may go with a feedback message and prepares the bytes that would be kept.
 * FeedbackFile::check first looks at the content: sniffImage recognises a picture by its leading
 * bytes, and reencode writes it anew from its pixels. Anything else must have a known text
 * extension, decode as UTF-8 and pass through redactSupportText. The result holds the rewritten
 * bytes, not the ones read, or else a sentence that begins with the file's name.
 * FeedbackFile::fits then applies the limits for the whole set of attachments.
 */
#include "feedback/feedback_file.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <QStringDecoder>

#include "design/format.h"

namespace vorn {
namespace {

constexpr qint64 kImageLimit = 1'000'000;
constexpr qint64 kTextLimit = 200'000;

// The length is tested before any byte is read, so data shorter than the signature gives false.
bool startsWith(const QByteArray& bytes, qsizetype at, std::initializer_list<unsigned char> sig) {
    if (bytes.size() < at + static_cast<qsizetype>(sig.size())) return false;
    qsizetype i = at;
    for (unsigned char c : sig)
        if (static_cast<unsigned char>(bytes[i++]) != c) return false;
    return true;
}

// Decodes the picture and writes it again: the new file holds pixels only, none of the metadata of the
// original (EXIF and its GPS position, XMP, PNG text chunks, comments). The orientation the camera recorded
// is applied to the pixels first so the picture still stands the right way up.
std::expected<QByteArray, QString> reencode(const QByteArray& bytes, ImageFormat format) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    // The error text stays empty because check puts its own message in its place.
    if (decoded.isNull()) return std::unexpected(QString());
    // A copy of the pixels alone: QImage keeps a PNG's text chunks as its own text and would write them again.
    QImage pixels(decoded.width(), decoded.height(), decoded.format());
    for (int y = 0; y < decoded.height(); ++y)
        std::memcpy(pixels.scanLine(y), decoded.constScanLine(y), static_cast<std::size_t>(decoded.bytesPerLine()));
    // The memcpy above copies raw pixel data, which in an indexed picture is only positions in the
    // colour table; without the table those pixels would have no colours. The colour space keeps
    // the values' meaning for wide-gamut pictures.
    pixels.setColorTable(decoded.colorTable());
    pixels.setColorSpace(decoded.colorSpace());

    // PNG is the fallback: a GIF is written as PNG, and so is a WebP when Qt has no writer for it.
    // Only one read is made, so an animation becomes a still picture.
    QByteArray outFormat = "png";
    if (format == ImageFormat::jpeg) outFormat = "jpeg";
    if (format == ImageFormat::webp && QImageWriter::supportedImageFormats().contains("webp")) outFormat = "webp";
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, outFormat);
    if (outFormat != "png") writer.setQuality(92);
    if (!writer.write(pixels)) return std::unexpected(QString());
    return out;
}

}  // namespace

ImageFormat sniffImage(const QByteArray& bytes) {
    if (startsWith(bytes, 0, {137, 80, 78, 71, 13, 10, 26, 10})) return ImageFormat::png;
    if (startsWith(bytes, 0, {255, 216, 255})) return ImageFormat::jpeg;
    // The signature test vouches for four bytes only, so the size is checked before bytes 4 and 5
    // are read.
    if (startsWith(bytes, 0, {71, 73, 70, 56}) && bytes.size() >= 6) {
        auto b4 = static_cast<unsigned char>(bytes[4]);
        if ((b4 == 55 || b4 == 57) && static_cast<unsigned char>(bytes[5]) == 97) return ImageFormat::gif;
    }
    // Bytes 4 to 7 lie between the two signatures and are not compared; the second test needs at
    // least 12 bytes in all.
    if (startsWith(bytes, 0, {82, 73, 70, 70}) && startsWith(bytes, 8, {87, 69, 66, 80})) return ImageFormat::webp;
    return ImageFormat::none;
}

std::expected<FeedbackFile, QString> FeedbackFile::check(const QString& name, const QByteArray& bytes,
                                                         const RedactionContext& context) {
    if (bytes.isEmpty()) return std::unexpected(name + QStringLiteral(" is empty."));
    const QString tooLargeImage = name + QStringLiteral(" is larger than ") + formatBytes(kImageLimit) +
                                  QStringLiteral(". Crop it or use a smaller screenshot.");
    const QString wrongKind = name + QStringLiteral(" is not a PNG, JPEG, WebP, GIF or plain-text file.");
    // Content goes before the name: a PNG called notes.txt is handled as a picture, while plain
    // text called shot.png is refused for its extension.
    if (ImageFormat format = sniffImage(bytes); format != ImageFormat::none) {
        if (bytes.size() > kImageLimit) return std::unexpected(tooLargeImage);
        auto clean = reencode(bytes, format);
        if (!clean) return std::unexpected(wrongKind);
        // The limit is tested again because the rewritten picture can be larger than the original,
        // for example after a change of format. The first test spares decoding a file that is
        // already too large.
        if (clean->size() > kImageLimit) return std::unexpected(tooLargeImage);
        return FeedbackFile{name, FeedbackFileKind::image, *clean};
    }
    // Only the part after the last dot counts, in any case: "run.LOG" is accepted, "run.log.gz" is
    // not, and a name without a dot has no extension and is refused.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (ext != QLatin1String("txt") && ext != QLatin1String("log") && ext != QLatin1String("json"))
        return std::unexpected(wrongKind);
    if (bytes.size() > kTextLimit)
        return std::unexpected(name + QStringLiteral(" is larger than ") + formatBytes(kTextLimit) +
                               QStringLiteral(". Paste the relevant lines into your message instead."));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // A zero character is valid UTF-8 but a sign of binary data, so it is tested separately.
    if (decoder.hasError() || text.contains(QChar(u'\0')))
        return std::unexpected(name + QStringLiteral(" is not plain text."));
    return FeedbackFile{name, FeedbackFileKind::text, redactSupportText(text, context).toUtf8()};
}

// The candidate must not be in the list yet, or its size would count twice. With 1,900,000 bytes
// in two files, a third of 600,000 reaches exactly 2,500,000 and fits; one byte more does not. A
// fourth file is refused whatever its size.
bool FeedbackFile::fits(const QList<FeedbackFile>& attached, const FeedbackFile& candidate) {
    if (attached.size() >= 3) return false;
    qint64 total = candidate.bytes.size();
    for (const FeedbackFile& f : attached) total += f.bytes.size();
    return total <= 2'500'000;
}

QString feedbackSizeText(qint64 bytes) { return formatBytes(bytes); }

}  // namespace vorn
