// One attachment of a feedback report, and the checks a file must pass before it may be attached. Images are
// recognised by their content and saved again without their hidden details (location, camera, comments);
// text files are redacted. Pure functions over bytes, safe from any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>

#include "feedback/redaction.h"

namespace vorn {

enum class FeedbackFileKind { image, text };

struct FeedbackFile {
    QString name;  // the last component of the chosen file's path
    FeedbackFileKind kind = FeedbackFileKind::text;
    QByteArray bytes;  // what is sent

    // The file as it may be attached, or the one sentence that refuses it.
    static std::expected<FeedbackFile, QString> check(const QString& name, const QByteArray& bytes,
                                                      const RedactionContext& context);
    // Whether `candidate` may join `attached`: at most 3 files, 2,500,000 bytes in all.
    static bool fits(const QList<FeedbackFile>& attached, const FeedbackFile& candidate);
};

enum class ImageFormat { none, png, jpeg, gif, webp };
// The image format by content alone; the name plays no part.
ImageFormat sniffImage(const QByteArray& bytes);

// A file's size as every size in the app reads: formatBytes.
QString feedbackSizeText(qint64 bytes);

}  // namespace vorn
