/*
 * Turns a feedback report into the JSON body for the service and builds the detail texts that can
 * go with it. The body to send and the preview run through one writer and differ just in how an
 * attachment's data is written, so a member added there appears in both. The detail builders
 * return plain text, which the caller places in the report's diagnostics.
 */
#include "feedback/feedback_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>

#include "service/build_identity.h"
#include "service/service_post.h"

namespace vorn {
namespace {

// QJsonObject would sort its keys, so the text is joined by hand to hold the order. Kind always
// opens the object, which lets every later member bring its own leading comma and an absent one
// leave no gap. dataText must return a complete JSON value, quotes included.
template <class DataText>
QByteArray writeReport(const FeedbackReport& r, const QString& version, const QString& platform,
                       const QString& build, DataText dataText) {
    QByteArray out = "{\"kind\":" + jsonStringLiteral(feedbackKindName(r.kind));
    out += ",\"message\":" + jsonStringLiteral(r.message.trimmed());
    if (const QString contact = r.contact.trimmed(); !contact.isEmpty())
        out += ",\"contact\":" + jsonStringLiteral(contact);
    if (r.diagnostics) out += ",\"diagnostics\":" + jsonStringLiteral(*r.diagnostics);
    if (r.nps) out += ",\"nps\":" + QByteArray::number(*r.nps);
    if (!r.attachments.isEmpty()) {
        out += ",\"attachments\":[";
        for (qsizetype i = 0; i < r.attachments.size(); ++i) {
            if (i) out += ',';
            out += "{\"data\":" + dataText(r.attachments[i]) + '}';
        }
        out += ']';
    }
    out += ",\"app\":{\"version\":" + jsonStringLiteral(version) + ",\"platform\":" + jsonStringLiteral(platform) +
           ",\"build\":" + jsonStringLiteral(build) + "}}";
    return out;
}

}  // namespace

QString feedbackKindName(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::idea: return QStringLiteral("idea");
    case FeedbackKind::praise: return QStringLiteral("praise");
    case FeedbackKind::problem: break;
    }
    // Also the answer for a value outside the enumerators, so the result is never empty.
    return QStringLiteral("problem");
}

QString feedbackKindLabel(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::idea: return QStringLiteral("I have an idea");
    case FeedbackKind::praise: return QStringLiteral("I like something");
    case FeedbackKind::problem: break;
    }
    return QStringLiteral("Something is wrong");
}

QByteArray FeedbackReport::toJson(const QString& version, const QString& platform, const QString& build) const {
    // The base64 alphabet has no quote, backslash or control character, so plain quotes are enough
    // and no escaping is needed.
    return writeReport(*this, version, platform, build,
                       [](const FeedbackFile& f) { return '"' + f.bytes.toBase64() + '"'; });
}

QString FeedbackReport::previewJson(const QString& version, const QString& platform, const QString& build) const {
    return QString::fromUtf8(writeReport(*this, version, platform, build, [](const FeedbackFile& f) {
        // Both values go in with one arg call, so a file name that itself holds "%2" is not filled
        // in a second time.
        return jsonStringLiteral(QStringLiteral("<%1, %2, sent as base64>").arg(f.name, feedbackSizeText(f.bytes.size())));
    }));
}

QString diagnosticsOsWord() {
#ifdef Q_OS_WIN
    return QString::fromLatin1(kFeedbackPlatform);
#else
    return QSysInfo::kernelType();
#endif
}

QString buildDiagnostics(const std::optional<QString>& os, const std::optional<QString>& osVersion) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString version = osVersion.value_or(QSysInfo::prettyProductName());
    // A line break inside the system's name would break the two-line shape: " Fedora  Linux\n41 "
    // becomes " Fedora Linux 41 " here and loses its outer blanks in the trim below.
    version.replace(space, QStringLiteral(" "));
    return QStringLiteral("Vorn %1 (build %2)\n%3: %4")
        .arg(QString::fromLatin1(kAppVersion), QString::fromLatin1(kFeedbackBuildId),
             os.value_or(diagnosticsOsWord()), version.trimmed());
}

QString buildProSupportDetails(const std::optional<QString>& leadCause, const std::optional<QString>& confidence,
                               int routineCount, const RedactionContext& context) {
    QStringList lines;
    // A confidence without a cause is dropped; a cause without a confidence reads "unknown".
    if (leadCause)
        lines << QStringLiteral("Last Slowdown Detective result: %1 (confidence %2)")
                     .arg(*leadCause, confidence.value_or(QStringLiteral("unknown")));
    lines << QStringLiteral("Saved Care routines: %1").arg(routineCount);
    return redactSupportText(lines.join(QLatin1Char('\n')), context);
}

}  // namespace vorn
