// Version comparison for the updater: SemVer, the strict semantic version of every version the update feed
// names and of the app itself, and compareDotted, the loose comparison of operating-system version texts.
// Plain values; safe to use from any thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "engine/engine_errors.h"

namespace vorn {

// A text that is not a semantic version: message "not a semantic version", source the input text.
class VersionFormatError : public VornError {
public:
    explicit VersionFormatError(QString source)
        : VornError(QStringLiteral("not a semantic version")), source_(std::move(source)) {}
    const QString& source() const { return source_; }
    QString text() const override { return message() + QStringLiteral(": ") + source_; }
    void raise() const override { throw *this; }
    VersionFormatError* clone() const override { return new VersionFormatError(*this); }

private:
    QString source_;
};

class SemVer {
public:
    // Surrounding white space is trimmed; build metadata is accepted and dropped.
    static SemVer parse(const QString& text);
    static std::optional<SemVer> tryParse(const QString& text);

    qint64 major() const { return major_; }
    qint64 minor() const { return minor_; }
    qint64 patch() const { return patch_; }
    const QStringList& preRelease() const { return preRelease_; }

    // Negative, 0 or positive, by semantic-version precedence.
    int compareTo(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return compareTo(other) == 0; }
    bool operator<(const SemVer& other) const { return compareTo(other) < 0; }
    bool operator<=(const SemVer& other) const { return compareTo(other) <= 0; }
    bool operator>(const SemVer& other) const { return compareTo(other) > 0; }

    // "<major>.<minor>.<patch>" with "-" and the pre-release identifiers when there are any.
    QString toString() const;
    size_t hashCode() const;

private:
    qint64 major_ = 0, minor_ = 0, patch_ = 0;
    QStringList preRelease_;
};

// -1, 0 or 1: every run of digits counts, in order; a missing position counts as 0.
int compareDotted(const QString& a, const QString& b);

}  // namespace vorn
