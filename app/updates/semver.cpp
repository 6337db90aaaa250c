/*
 * Parses and orders version texts in two ways. SemVer::parse() splits a strict version into three
 * 64-bit numbers and a list of pre-release identifiers, which compareTo() ranks; compareDotted()
 * pulls the digit runs out of any text and ranks only those. Both rely on compareNumeric(), which
 * works on digit texts and so has no overflow.
 */
#include "updates/semver.h"

#include <QHash>
#include <QRegularExpression>

namespace vorn {
namespace {

// Fails when the digits exceed 64 bits, for example 9223372036854775808, and then leaves the
// output untouched.
bool readInt64(const QString& digits, qint64* out) {
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    if (!ok) return false;
    *out = value;
    return true;
}

// Whether an identifier reads as an integer, and its value. Digit runs too long for 64 bits compare by
// length first, then as texts, which orders them as numbers.
bool isNumeric(const QString& id) {
    // Empty identifiers do occur: the pattern admits "1.0.0-a..b", which splits into "a", "" and
    // "b". They rank as text.
    if (id.isEmpty()) return false;
    for (QChar c : id)
        if (c < u'0' || c > u'9') return false;
    return true;
}

int compareNumeric(const QString& a, const QString& b) {
    auto strip = [](const QString& s) {
        // Stops before the last character, so "000" becomes "0" and not an empty text. "007"
        // against "12" becomes "7" against "12", and the shorter one is smaller.
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == u'0') ++i;
        return s.mid(i);
    };
    const QString x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

}  // namespace

SemVer SemVer::parse(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:-([0-9A-Za-z.-]+))?(?:\\+[0-9A-Za-z.-]+)?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = pattern.match(trimmed);
    if (!m.hasMatch()) throw VersionFormatError(text);
    SemVer v;
    if (!readInt64(m.captured(1), &v.major_) || !readInt64(m.captured(2), &v.minor_) ||
        !readInt64(m.captured(3), &v.patch_))
        throw VersionFormatError(text);
    // "1.2.3-beta.4+77" gives the identifiers "beta" and "4"; the part after "+" is matched but
    // not captured.
    if (m.hasCaptured(4) && !m.captured(4).isNull()) v.preRelease_ = m.captured(4).split(u'.');
    return v;
}

std::optional<SemVer> SemVer::tryParse(const QString& text) {
    try {
        return parse(text);
    } catch (const VersionFormatError&) {
        return std::nullopt;
    }
}

int SemVer::compareTo(const SemVer& other) const {
    if (major_ != other.major_) return major_ < other.major_ ? -1 : 1;
    if (minor_ != other.minor_) return minor_ < other.minor_ ? -1 : 1;
    if (patch_ != other.patch_) return patch_ < other.patch_ ? -1 : 1;
    if (preRelease_.isEmpty() && other.preRelease_.isEmpty()) return 0;
    // A release ranks above its own pre-releases: 1.0.0 is newer than 1.0.0-beta.
    if (preRelease_.isEmpty()) return 1;
    if (other.preRelease_.isEmpty()) return -1;
    const qsizetype n = std::min(preRelease_.size(), other.preRelease_.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString& a = preRelease_[i];
        const QString& b = other.preRelease_[i];
        const bool an = isNumeric(a), bn = isNumeric(b);
        int c = 0;
        // Two numbers compare by value, so beta.2 precedes beta.11; a number ranks below a text,
        // so 1.0.0-1 precedes 1.0.0-alpha.
        if (an && bn) c = compareNumeric(a, b);
        else if (an) c = -1;
        else if (bn) c = 1;
        else c = a.compare(b);  // code unit by code unit
        if (c != 0) return c < 0 ? -1 : 1;
    }
    // With all shared identifiers equal, the longer list is newer: alpha precedes alpha.1.
    if (preRelease_.size() == other.preRelease_.size()) return 0;
    return preRelease_.size() < other.preRelease_.size() ? -1 : 1;
}

QString SemVer::toString() const {
    QString s = QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(patch_);
    if (!preRelease_.isEmpty()) s += u'-' + preRelease_.join(u'.');
    return s;
}

size_t SemVer::hashCode() const {
    return qHashMulti(0, major_, minor_, patch_, preRelease_.join(u'.'));
}

int compareDotted(const QString& a, const QString& b) {
    auto numbers = [](const QString& s) {
        QList<QString> out;
        QString run;
        for (QChar c : s) {
            if (c >= u'0' && c <= u'9') {
                run += c;
            } else if (!run.isEmpty()) {
                out << run;
                run.clear();
            }
        }
        // A run that reaches the end of the text has no separator after it to flush it.
        if (!run.isEmpty()) out << run;
        return out;
    };
    const QList<QString> x = numbers(a), y = numbers(b);
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Padding makes "10" equal to "10.0.0", while "10.0.22631" still exceeds "10.0.19045" at
        // the third position.
        const QString xa = i < x.size() ? x[i] : QStringLiteral("0");
        const QString yb = i < y.size() ? y[i] : QStringLiteral("0");
        const int c = compareNumeric(xa, yb);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace vorn
