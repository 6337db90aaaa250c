/*
 * Takes an engine reply from raw C text to typed values. copyAndRelease makes a QString of the
 * reply and decodeObject parses it into an object. The req readers then fetch members by key
 * through the shared member check and name the key when they fail, while the cast readers take a
 * value already in hand and can name only its kind. Both families convert numbers through the same
 * helpers. engineWorkers supplies the thread pool on which onWorker runs its calls.
 */
#include "engine/reply.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <QVariant>

#include <cmath>
#include <cstring>

#include "engine/engine_errors.h"

namespace vorn {

QString copyAndRelease(char* reply, native::StringFree release) {
    QString copy;
    bool bad = false;
    {
        // Stateless makes a multi-byte character cut off at the end of the reply an error;
        // otherwise the decoder would hold it back for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder does its work when its result is converted to the QString, so hasError is
        // meaningful only after this assignment, and the reply must not be released before it.
        copy = decoder(QByteArrayView(reply, qsizetype(std::strlen(reply))));
        bad = decoder.hasError();
    }
    release(reply);
    if (bad) throw FormatError(QStringLiteral("FormatException: the reply is not valid UTF-8"));
    return copy;
}

QJsonObject decodeObject(const QString& text) {
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) {
        // The offset counts bytes of the UTF-8 text, so after non-ASCII characters it is larger
        // than the position in the QString.
        throw FormatError(QStringLiteral("FormatException: %1 (at offset %2)").arg(err.errorString()).arg(err.offset));
    }
    if (!doc.isObject()) {
        throw ReplyTypeError(QStringLiteral("type error: the reply is a %1, not an object")
                                 .arg(doc.isArray() ? QStringLiteral("list") : QStringLiteral("scalar")));
    }
    return doc.object();
}

QString jsonTextForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // An integer is printed from its 64-bit form, because a double would round
        // 9007199254740993 to 9007199254740992. Other numbers get 17 digits, enough to read the
        // same double back.
        QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong) return QString::number(v.toLongLong());
        return QString::number(value.toDouble(), 'g', 17);
    }
    default:
        return QStringLiteral("null");
    }
}

QByteArray encodeJson(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QString jsonKindName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return QStringLiteral("text");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::Bool: return QStringLiteral("truth value");
    case QJsonValue::Array: return QStringLiteral("list");
    case QJsonValue::Object: return QStringLiteral("object");
    default: return QStringLiteral("null");
    }
}

namespace {

[[noreturn]] void mismatch(const QString& key, const char* expected, const QJsonValue& found) {
    throw EngineException(QStringLiteral("schema mismatch: field \"%1\" expected %2, got %3")
                              .arg(key, QLatin1String(expected), jsonKindName(found)));
}

// A missing key reads as Undefined, which matches none of the expected kinds, so it fails here and
// is reported as "null". Nothing is converted: the text "5" is not accepted as a number.
QJsonValue member(const QJsonObject& o, const QString& key, QJsonValue::Type type, const char* expected) {
    QJsonValue v = o.value(key);
    if (v.type() != type) mismatch(key, expected, v);
    return v;
}

[[noreturn]] void castFail(const QJsonValue& v, const char* expected) {
    throw ReplyTypeError(QStringLiteral("type error: %1 is not a subtype of %2")
                             .arg(jsonKindName(v), QLatin1String(expected)));
}

qint64 truncateToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

// Integers skip the double so that large ones stay exact; only the rest are cut.
qint64 numberAsInt(const QJsonValue& v) {
    QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
    return truncateToInt(v.toDouble());
}

}  // namespace

QString reqString(const QJsonObject& o, const QString& key) {
    return member(o, key, QJsonValue::String, "text").toString();
}
qint64 reqInt(const QJsonObject& o, const QString& key) {
    return numberAsInt(member(o, key, QJsonValue::Double, "number"));
}
double reqDouble(const QJsonObject& o, const QString& key) {
    return member(o, key, QJsonValue::Double, "number").toDouble();
}
bool reqBool(const QJsonObject& o, const QString& key) {
    return member(o, key, QJsonValue::Bool, "truth value").toBool();
}
QJsonArray reqArray(const QJsonObject& o, const QString& key) {
    return member(o, key, QJsonValue::Array, "list").toArray();
}
QJsonObject reqObject(const QJsonObject& o, const QString& key) {
    return member(o, key, QJsonValue::Object, "object").toObject();
}

QString castString(const QJsonValue& v) {
    if (!v.isString()) castFail(v, "text");
    return v.toString();
}
// Only null and absent count as nothing; a number or a list still fails in castString.
std::optional<QString> castOptString(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return castString(v);
}
qint64 castWholeInt(const QJsonValue& v) {
    if (!v.isDouble()) castFail(v, "integer");
    QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
    // Qt's reader keeps a whole real such as 1.0 as an integer, so only a fraction is refused here.
    double d = v.toDouble();
    // Infinity equals its own truncation and so needs its own test, while NaN differs from itself
    // and fails the first. A whole number too large for 64 bits, such as 1e19, passes and is
    // clamped below.
    if (std::trunc(d) != d || std::isinf(d)) castFail(v, "integer");
    return truncateToInt(d);
}
qint64 castNumberAsInt(const QJsonValue& v) {
    if (!v.isDouble()) castFail(v, "number");
    return numberAsInt(v);
}
double castDouble(const QJsonValue& v) {
    if (!v.isDouble()) castFail(v, "number");
    return v.toDouble();
}
bool castBool(const QJsonValue& v) {
    if (!v.isBool()) castFail(v, "truth value");
    return v.toBool();
}
QJsonObject castObject(const QJsonValue& v) {
    if (!v.isObject()) castFail(v, "object");
    return v.toObject();
}
QJsonArray castArray(const QJsonValue& v) {
    if (!v.isArray()) castFail(v, "list");
    return v.toArray();
}

// The pool is created once, at the first call, and never deleted: a QThreadPool's destructor waits
// for its running tasks, so a static object could hold up the end of the process.
QThreadPool* engineWorkers() {
    // Scan jobs block a worker for the whole walk, so the pool is wider than the processor count.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // With 8 logical processors the limit is 16 threads, with 32 it is 32. Threads are started
        // on demand and end after 5 seconds without work.
        p->setMaxThreadCount(std::max(16, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return pool;
}

}  // namespace vorn
