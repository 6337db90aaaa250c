/*
 * Keeps opt-in usage counters in memory and mirrors them to a small JSON state file. attach()
 * loads that file and has to come first, since save() and deleteAll() leave the disk alone while
 * the path is empty. record(), setEnabled(true) and markSent() update memory, rewrite the whole
 * file and then emit changed(); switching off removes the file instead. payload() builds the
 * compact JSON to send, previewText() indents those same bytes for reading, and markSent() later
 * subtracts what was accepted.
 */
#include "metrics/beta_metrics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "service/build_identity.h"
#include "service/service_post.h"

namespace vorn {

BetaMetrics::BetaMetrics(std::function<QDate()> today, QObject* parent)
    : QObject(parent), today_(std::move(today)) {}

// The list is both the filter for attach() and record() and the key order of payload(); a name
// absent here is neither loaded, counted nor sent.
const QStringList& BetaMetrics::counterNames() {
    static const QStringList names{"onboarding_completed", "scans_completed", "previews_shown",
                                   "actions_confirmed",    "bytes_moved_to_trash", "refusals",
                                   "undos",                "crashes",         "feedback_sent"};
    return names;
}

BetaMetrics& BetaMetrics::instance() {
    static auto* metrics = new BetaMetrics();
    return *metrics;
}

QDate BetaMetrics::today() const { return today_ ? today_() : QDate::currentDate(); }

void BetaMetrics::attach(const QString& file) {
    // Everything is reset first, so attaching another file carries nothing over from the previous
    // one.
    file_ = file;
    enabled_ = false;
    since_.clear();
    counts_.clear();
    fileStillOn_ = false;
    // A file that cannot be read leaves the counters off and empty.
    if (const StateFileText read = readStateFile(file, kSmallStateFileLimit); read.text) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*read.text, &error);
        bool ok = error.error == QJsonParseError::NoError && doc.isObject();
        const QJsonObject o = doc.object();
        // The fields are gathered in locals and taken over together at the end, so a wrongly typed
        // since or counts rejects the whole file and leaves counting off.
        QString since;
        Counts counts;
        if (ok) {
            const QJsonValue s = o.value("since");
            if (s.isString()) since = s.toString();
            else if (!s.isNull() && !s.isUndefined()) ok = false;
            const QJsonValue c = o.value("counts");
            if (c.isObject()) {
                const QJsonObject co = c.toObject();
                for (const QString& name : counterNames()) {
                    const QJsonValue v = co.value(name);
                    if (!v.isDouble()) continue;
                    const double d = v.toDouble();
                    // Keeps whole, non-negative numbers only: 3.0 loads as 3, while 2.5 truncates
                    // to 2, differs and is skipped without rejecting the file.
                    if (d >= 0 && d == static_cast<double>(static_cast<qint64>(d)))
                        counts.append({name, static_cast<qint64>(d)});
                }
            } else if (!c.isNull() && !c.isUndefined()) {
                ok = false;
            }
        }
        if (ok) {
            // Only a JSON true switches counting on; a missing key, 1 or "true" leaves it off.
            enabled_ = o.value("enabled") == QJsonValue(true);
            since_ = since;
            counts_ = counts;
        }
    }
    emit changed();
}

void BetaMetrics::record(const QString& name, qint64 amount) {
    // Calls while off, with a zero or negative amount, or with an unlisted name change nothing and
    // emit nothing.
    if (!enabled_ || amount <= 0 || !counterNames().contains(name)) return;
    bool found = false;
    for (auto& [key, value] : counts_)
        if (key == name) {
            value += amount;
            found = true;
        }
    if (!found) counts_.append({name, amount});
    save();
    emit changed();
}

void BetaMetrics::setEnabled(bool on) {
    if (!on) {
        deleteAll();
        return;
    }
    enabled_ = true;
    // Switching on while already on keeps the first date.
    if (since_.isEmpty()) since_ = today().toString(Qt::ISODate);
    save();
    emit changed();
}

void BetaMetrics::deleteAll() {
    enabled_ = false;
    counts_.clear();
    since_.clear();
    fileStillOn_ = false;
    // The overwrite below is tried only when a path is set, an entry exists and its removal
    // failed.
    if (!file_.isEmpty() && stateEntryThere(file_) && !removeStateFile(file_)) {
        // A file that says "on" must not switch counting back on at the next start.
        try {
            writeFileAtomically(file_, R"({"enabled":false,"since":"","counts":{}})");
        } catch (const FileSystemError&) {
            fileStillOn_ = true;
        }
    }
    emit changed();
}

void BetaMetrics::markSent(const Counts& sent) {
    Counts left;
    for (const auto& [name, value] : counts_) {
        qint64 remaining = value;
        for (const auto& [sentName, sentValue] : sent)
            if (sentName == name) remaining -= sentValue;
        // A count of 5 with 3 sent keeps 2; with 5 sent the entry is dropped, so hasCounts() turns
        // false once nothing is left.
        if (remaining > 0) left.append({name, remaining});
    }
    counts_ = left;
    since_ = today().toString(Qt::ISODate);
    save();
    emit changed();
}

void BetaMetrics::save() {
    if (file_.isEmpty()) return;
    QByteArray out = QByteArray("{\"enabled\":") + (enabled_ ? "true" : "false") +
                     ",\"since\":" + jsonStringLiteral(since_) + ",\"counts\":{";
    for (qsizetype i = 0; i < counts_.size(); ++i) {
        if (i) out += ',';
        out += jsonStringLiteral(counts_[i].first) + ':' + QByteArray::number(counts_[i].second);
    }
    out += "}}";
    // Errors are ignored: the counts stay in memory and the next change tries again.
    try {
        writeFileAtomically(file_, out);
    } catch (const FileSystemError&) {
    }
}

QByteArray BetaMetrics::payload() const {
    QByteArray out = QByteArray("{\"schema\":1,\"app\":{\"version\":") + jsonStringLiteral(kAppVersion) +
                     ",\"platform\":" + jsonStringLiteral(kFeedbackPlatform) +
                     ",\"build\":" + jsonStringLiteral(kFeedbackBuildId) + "},\"counts\":{";
    bool first = true;
    // Walks the fixed list rather than counts_, so the key order does not depend on which counter
    // was recorded first. since_ is not part of the payload.
    for (const QString& name : counterNames())
        for (const auto& [key, value] : counts_)
            if (key == name) {
                if (!first) out += ',';
                first = false;
                out += jsonStringLiteral(name) + ':' + QByteArray::number(value);
            }
    out += "}}";
    return out;
}

QString BetaMetrics::previewText() const {
    // Indent the compact payload by two spaces per level, keeping its order.
    const QByteArray compact = payload();
    QString out;
    int depth = 0;
    bool inString = false;
    auto newline = [&] { out += QLatin1Char('\n') + QString(depth * 2, QLatin1Char(' ')); };
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (inString) {
            out += QLatin1Char(c);
            // An escaped character is copied together with its backslash, so \" inside a string
            // does not end it.
            if (c == '\\' && i + 1 < compact.size()) out += QLatin1Char(compact[++i]);
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; out += QLatin1Char(c); break;
        case '{':
            out += QLatin1Char(c);
            // With no counts the object stays {} on one line; its closing brace is consumed here,
            // so depth must not change.
            if (i + 1 < compact.size() && compact[i + 1] == '}') { out += QLatin1Char('}'); ++i; break; }
            ++depth; newline(); break;
        case '}': --depth; newline(); out += QLatin1Char(c); break;
        case ',': out += QLatin1Char(c); newline(); break;
        case ':': out += QStringLiteral(": "); break;
        default: out += QLatin1Char(c);
        }
    }
    return out;
}

}  // namespace vorn
