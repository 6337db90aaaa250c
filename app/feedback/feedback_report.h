// The feedback report as it is sent: its kind, the redacted message, contact, details, score and
// attachments, written as one JSON object whose members keep a fixed order. Plain values.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "feedback/feedback_file.h"

namespace vorn {

enum class FeedbackKind { problem, idea, praise };
QString feedbackKindName(FeedbackKind kind);
QString feedbackKindLabel(FeedbackKind kind);

struct FeedbackReport {
    FeedbackKind kind = FeedbackKind::problem;
    QString message;  // already redacted
    QString contact;
    std::optional<QString> diagnostics;
    std::optional<int> nps;
    QList<FeedbackFile> attachments;

    // Compact JSON: kind, message (trimmed), contact (trimmed, only when not empty), diagnostics, nps,
    // attachments (base64 data only), app {version, platform, build}. Absent members are left out.
    QByteArray toJson(const QString& version, const QString& platform, const QString& build) const;
    // The same text with each attachment's data shown as its name and size, for the user to read.
    QString previewJson(const QString& version, const QString& platform, const QString& build) const;
};

// The system word of the details line: the one this build runs on ("windows" on Windows, else the kernel's
// name, "linux" here), so the line never names a system the version beside it is not.
QString diagnosticsOsWord();
// "Vorn <version> (build <build>)" and "<os>: <os version>" with white space runs made single blanks; the os
// word is diagnosticsOsWord() unless given.
QString buildDiagnostics(const std::optional<QString>& os = std::nullopt,
                         const std::optional<QString>& osVersion = std::nullopt);
// The support-details lines of the advanced tools, redacted.
QString buildProSupportDetails(const std::optional<QString>& leadCause, const std::optional<QString>& confidence,
                               int routineCount, const RedactionContext& context);


}  // namespace vorn
