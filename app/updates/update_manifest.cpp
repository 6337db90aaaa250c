/*
 * Turns the bytes of an update feed into a checked manifest, or throws. The body is an outer JSON
 * envelope whose "signed" field is itself JSON held as text; the signature is verified over that
 * text before it is parsed. The parsed fields are then checked one by one, and last the result is
 * compared with the caller's channel, platform, clock and last seen sequence. Most refusals carry
 * an UpdateRejection, but some optional fields of the wrong kind throw a plain VornError, so
 * callers must expect both.
 */
#include "updates/update_manifest.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <QUrl>

#include <cmath>

#include "updates/update_config.h"
#include "updates/update_crypto.h"

namespace vorn {

QString rejectionName(UpdateRejection r) {
    switch (r) {
        case UpdateRejection::malformed: return QStringLiteral("malformed");
        case UpdateRejection::unsupportedSchema: return QStringLiteral("unsupportedSchema");
        case UpdateRejection::badSignature: return QStringLiteral("badSignature");
        case UpdateRejection::wrongTarget: return QStringLiteral("wrongTarget");
        case UpdateRejection::notYetValid: return QStringLiteral("notYetValid");
        case UpdateRejection::expired: return QStringLiteral("expired");
        case UpdateRejection::replayed: return QStringLiteral("replayed");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new enumerator lacks a name.
    return QStringLiteral("malformed");
}

namespace {

// The noreturn mark matters to the helpers below: they dereference an optional right after a
// failed test would have called this.
[[noreturn]] void reject(UpdateRejection r, const QString& message) { throw UpdateVerificationException(r, message); }
[[noreturn]] void malformed(const QString& message) { reject(UpdateRejection::malformed, message); }

QString quoted(const QString& key) { return u'"' + key + u'"'; }

[[noreturn]] void wrongField(const QString& key, const char* type) {
    malformed(QStringLiteral("field ") + quoted(key) + QStringLiteral(" must be ") + QLatin1String(type));
}

QString requireText(const QJsonObject& o, const QString& key) {
    // An absent key gives an undefined value, so a missing field and one of the wrong kind end in
    // the same message. An empty text passes; callers that need content check it themselves.
    const QJsonValue v = o.value(key);
    if (!v.isString()) wrongField(key, "text");
    return v.toString();
}

QJsonObject requireObject(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isObject()) wrongField(key, "object");
    return v.toObject();
}

// A JSON integer in [0, 2^53): a fraction, a negative or an out-of-range number is refused before any
// conversion.
qint64 requireInteger(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isDouble()) wrongField(key, "number");
    const double d = v.toDouble();
    // The range is tested before the cast because casting a double that qint64 cannot hold is
    // undefined behaviour. The floor test refuses 1.5 but accepts 2.0, which is the same number as
    // 2 in JSON.
    if (!std::isfinite(d) || d < 0 || d > double(kMaxJsonInteger) || std::floor(d) != d)
        malformed(QStringLiteral("field ") + quoted(key) + QStringLiteral(" must be a whole number from 0 to 2^53"));
    return static_cast<qint64>(d);
}

qint64 requireDate(const QJsonObject& o, const QString& key) {
    const QString text = requireText(o, key);
    const std::optional<qint64> ms = parseIsoTimeMs(text);
    if (!ms) malformed(QStringLiteral("field ") + quoted(key) + QStringLiteral(" is not a date"));
    return *ms;
}

SemVer requireVersion(const QString& text) {
    const std::optional<SemVer> v = SemVer::tryParse(text);
    if (!v) malformed(QStringLiteral("bad version ") + quoted(text));
    return *v;
}

ReleaseInfo readRelease(const QJsonObject& latest, bool allowLocalHttp) {
    ReleaseInfo r;
    const QJsonObject artifact = requireObject(latest, QStringLiteral("artifact"));
    r.artifact.kind = requireText(artifact, QStringLiteral("kind"));
    r.artifact.url = requireText(artifact, QStringLiteral("url"));
    const QJsonValue mirrors = artifact.value(QStringLiteral("mirrors"));
    // Absent and null both mean no mirrors. A wrong kind here, as with "rollout" and "minimumOs",
    // throws VornError without a rejection.
    if (!mirrors.isUndefined() && !mirrors.isNull()) {
        if (!mirrors.isArray()) throw VornError(QStringLiteral("\"mirrors\" must be a list of texts"));
        for (const QJsonValue& m : mirrors.toArray()) {
            if (!m.isString()) throw VornError(QStringLiteral("\"mirrors\" must be a list of texts"));
            r.artifact.mirrors << m.toString();
        }
    }
    const QJsonValue size = artifact.value(QStringLiteral("size"));
    if (!size.isDouble()) wrongField(QStringLiteral("size"), "number");
    // Sizes below 1, such as 0 or 0.5, skip the integer check and are refused together with the
    // hash. A size of 1.5 gets through this test and is refused by requireInteger as not whole.
    const bool sizePositive = size.toDouble() >= 1;
    if (sizePositive) r.artifact.size = requireInteger(artifact, QStringLiteral("size"));
    // Lower-cased before the pattern test, so upper-case digits are accepted and one spelling is
    // stored.
    r.artifact.sha256 = requireText(artifact, QStringLiteral("sha256")).toLower();
    requireText(artifact, QStringLiteral("edSignature"));
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex64.match(r.artifact.sha256).hasMatch() || !sizePositive) malformed(QStringLiteral("artifact hash or size"));
    // One unacceptable address refuses the whole document; it is not merely skipped. Strict
    // parsing keeps QUrl from repairing a malformed address before the test.
    for (const QString& url : r.artifact.urls())
        if (!isSafeUpdateUrl(QUrl(url, QUrl::StrictMode), allowLocalHttp))
            malformed(QStringLiteral("artifact URL must be https"));

    const QJsonValue rollout = latest.value(QStringLiteral("rollout"));
    if (!rollout.isUndefined() && !rollout.isNull()) {
        if (!rollout.isObject()) throw VornError(QStringLiteral("\"rollout\" must be an object"));
        const QJsonValue percent = rollout.toObject().value(QStringLiteral("percent"));
        if (percent.isDouble()) {
            const double p = percent.toDouble();
            if (!(p >= 0 && p <= 100)) malformed(QStringLiteral("rollout percent"));
            r.rolloutPercent = p;
        }
    }
    r.version = requireVersion(requireText(latest, QStringLiteral("version")));
    // The publishing date must be present and valid, but its value is not kept.
    requireDate(latest, QStringLiteral("publishedAt"));
    r.notes = cleanReleaseNotes(latest.value(QStringLiteral("notes")));
    const QJsonValue minOs = latest.value(QStringLiteral("minimumOs"));
    if (!minOs.isUndefined() && !minOs.isNull()) {
        if (!minOs.isString()) throw VornError(QStringLiteral("\"minimumOs\" must be a text"));
        r.minimumOs = minOs.toString();
    }
    const QJsonValue minFrom = latest.value(QStringLiteral("minimumFromVersion"));
    if (minFrom.isString()) r.minimumFromVersion = requireVersion(minFrom.toString());
    // Only the JSON literal true counts; the text "true", the number 1 or an absent field leave
    // the release non-critical.
    r.critical = latest.value(QStringLiteral("critical")) == QJsonValue(true);
    return r;
}

}  // namespace

std::optional<qint64> parseIsoTimeMs(const QString& text) {
    // The zone is mandatory, so a time without Z or an offset gives nullopt and is never taken as
    // local time. Seconds may be left out and then count as 0.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]{1,9}))?)?"
        "(?:([Zz])|([+-])([0-9]{2})(?::?([0-9]{2}))?)$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int millis = 0;
    // Pads and cuts the fraction to three digits: "5" becomes "500", and "123456" becomes "123",
    // without rounding.
    if (!m.captured(7).isEmpty()) millis = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(hour, minute, second, millis);
    // The pattern checks digits only; this refuses values such as 30 February or hour 25.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offsetSecs = 0;
    if (m.captured(8).isEmpty()) {
        const int oh = m.captured(10).toInt();
        const int om = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (oh > 23 || om > 59) return std::nullopt;
        // The offset is how far local time is ahead of UTC, hence the subtraction below:
        // 02:00+02:00 gives 7200 seconds and so 00:00 UTC, while 20:30-03:30 gives -12600 and so
        // midnight UTC of the next day.
        offsetSecs = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetSecs) * 1000;
}

QString isoUtcMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// Never throws: a value that is not a list gives no notes, and items that are not texts are
// skipped. Order is kept and the first of several equal notes wins.
QStringList cleanReleaseNotes(const QJsonValue& value) {
    QStringList kept, seen;
    if (!value.isArray()) return kept;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) continue;
        QString note = item.toString();
        note.replace(spaces, QStringLiteral(" "));
        note = note.trimmed();
        if (note.isEmpty() || seen.contains(note)) continue;
        // The full text is remembered, not the shortened one, so two long notes that differ only
        // near the end are both kept.
        seen << note;
        // A note of 240 characters stays whole; one of 241 is cut to 239 plus the ellipsis, so the
        // result does not exceed 240. Spaces before the ellipsis are dropped.
        if (note.size() > 240) {
            note = note.left(239);
            while (!note.isEmpty() && note.back().isSpace()) note.chop(1);
            note += QChar(0x2026);
        }
        kept << note;
        if (kept.size() == 12) break;
    }
    return kept;
}

UpdateManifest parseSigned(const QJsonObject& payload, bool allowLocalHttp) {
    const QJsonValue schema = payload.value(QStringLiteral("schema"));
    // Checked before the other fields, so a document of another schema is reported as unsupported
    // and not as malformed because its fields differ.
    if (!(schema.isDouble() && schema.toDouble() == 1)) {
        QString shown = QStringLiteral("null");
        if (!schema.isUndefined()) {
            // QJsonDocument holds only an array or an object, so the value is wrapped in an array
            // and the brackets are cut off again: [2] is shown as 2.
            shown = QString::fromUtf8(QJsonDocument(QJsonArray{schema}).toJson(QJsonDocument::Compact));
            shown = shown.mid(1, shown.size() - 2);
        }
        reject(UpdateRejection::unsupportedSchema, QStringLiteral("schema ") + shown);
    }
    UpdateManifest m;
    const QJsonValue latest = payload.value(QStringLiteral("latest"));
    // A feed may offer no release: latest stays unset, while the remaining fields are still
    // required.
    if (!latest.isUndefined() && !latest.isNull()) {
        if (!latest.isObject()) malformed(QStringLiteral("latest"));
        m.latest = readRelease(latest.toObject(), allowLocalHttp);
    }
    m.channel = requireText(payload, QStringLiteral("channel"));
    m.platform = requireText(payload, QStringLiteral("platform"));
    m.sequence = requireInteger(payload, QStringLiteral("sequence"));
    m.issuedAtMs = requireDate(payload, QStringLiteral("issuedAt"));
    m.expiresAtMs = requireDate(payload, QStringLiteral("expiresAt"));
    const QJsonValue withdrawn = payload.value(QStringLiteral("withdrawn"));
    if (!withdrawn.isUndefined() && !withdrawn.isNull()) {
        if (!withdrawn.isArray()) throw VornError(QStringLiteral("\"withdrawn\" must be a list of versions"));
        for (const QJsonValue& w : withdrawn.toArray()) {
            if (!w.isString()) throw VornError(QStringLiteral("\"withdrawn\" must be a list of versions"));
            m.withdrawn << requireVersion(w.toString());
        }
    }
    const QJsonValue blocked = payload.value(QStringLiteral("blockedBelow"));
    if (blocked.isString()) m.blockedBelow = requireVersion(blocked.toString());
    // A document that offers a release it also lists as withdrawn contradicts itself: none of it is used.
    if (m.latest)
        for (const SemVer& w : m.withdrawn)
            if (w == m.latest->version)
                malformed(QStringLiteral("latest release ") + m.latest->version.toString() + QStringLiteral(" is withdrawn"));
    return m;
}

UpdateManifest verifyManifest(const QByteArray& body, const VerifyRequest& request) {
    // The size limit comes first, so an oversized body is neither decoded nor parsed.
    if (body.size() > kMaxManifestBytes) malformed(QStringLiteral("manifest too large"));
    // Stateless decoding reports a character cut off at the end of the body as an error instead of
    // holding it back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(body);
    if (utf8.hasError()) malformed(QStringLiteral("not JSON"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) malformed(QStringLiteral("not JSON"));
    const QJsonObject envelope = doc.object();
    const QJsonValue format = envelope.value(QStringLiteral("format"));
    const QJsonValue signedText = envelope.value(QStringLiteral("signed"));
    const QJsonValue signature = envelope.value(QStringLiteral("signature"));
    if (format != QJsonValue(QStringLiteral("vorn-update-envelope-1")) || !signedText.isString() || !signature.isString())
        malformed(QStringLiteral("not an update envelope"));

    // These bytes are both what the signature covers and what is parsed below. Parsing anything
    // else, or re-serialising the JSON before the check, would break the link between the
    // signature and the data used.
    const QByteArray signedBytes = signedText.toString().toUtf8();
    bool keyOk = false, sigOk = false;
    const QByteArray key = decodeStrictBase64(request.publicKeyBase64, &keyOk);
    const QByteArray sig = decodeStrictBase64(signature.toString(), &sigOk);
    bool verified = false;
    // An exception while verifying counts as a failed signature, so the caller sees badSignature
    // as it does for bad base64.
    try {
        verified = keyOk && sigOk && ed25519Verify(key, signedBytes, sig);
    } catch (...) {
        verified = false;
    }
    if (!verified) reject(UpdateRejection::badSignature, QStringLiteral("signature does not match the embedded update key"));

    QJsonParseError payloadError;
    const QJsonDocument payloadDoc = QJsonDocument::fromJson(signedBytes, &payloadError);
    if (payloadError.error != QJsonParseError::NoError || !payloadDoc.isObject())
        malformed(QStringLiteral("signed text is not JSON"));
    UpdateManifest m = parseSigned(payloadDoc.object(), request.allowLocalHttp);

    // The signature does not show that a manifest is meant for this installation; a validly signed
    // one for another channel or platform is refused here.
    if (m.channel != request.expectedChannel || m.platform != request.expectedPlatform)
        reject(UpdateRejection::wrongTarget, QStringLiteral("manifest is for ") + m.channel + u'/' + m.platform);
    // Allows the local clock to be up to 600,000 ms, ten minutes, behind the issuing time. Expiry
    // has no such margin: a manifest whose expiry equals the current time is already expired.
    if (m.issuedAtMs > request.nowMs + 600'000) reject(UpdateRejection::notYetValid, QStringLiteral("issued in the future"));
    if (!(m.expiresAtMs > request.nowMs)) reject(UpdateRejection::expired, QStringLiteral("expired ") + isoUtcMs(m.expiresAtMs));
    // An equal sequence is accepted, so the same manifest can be fetched again; only a lower one
    // is refused. Storing the new sequence is left to the caller.
    if (m.sequence < request.lastSequence)
        reject(UpdateRejection::replayed, QStringLiteral("sequence %1 is older than %2 already seen")
                                              .arg(m.sequence)
                                              .arg(request.lastSequence));
    return m;
}

}  // namespace vorn
