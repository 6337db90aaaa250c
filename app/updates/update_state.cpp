/*
 * Reads and writes the updater's two JSON records, the settings and the sequence floors. Both load
 * through one reader that turns an unusable file into "no object", and both save through an atomic
 * write. They differ in how they treat bad content: one value of the wrong kind discards the whole
 * settings record, while a bad floor entry is dropped by itself. Integers pass through JSON as
 * doubles, so range checks guard the conversions back.
 */
#include "updates/update_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

#include "engine/engine_errors.h"
#include "updates/update_crypto.h"

namespace vorn {
namespace {

[[noreturn]] void wrongKind(const char* key) { throw VornError(QStringLiteral("updates.json: bad \"%1\"").arg(QLatin1String(key))); }

// A missing key and an explicit null both mean "not set", which matches the nulls toJsonText()
// writes. A value of another kind throws instead of passing as unset.
std::optional<QString> optText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) wrongKind(key);
    return v.toString();
}

std::optional<bool> optBool(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isBool()) wrongKind(key);
    return v.toBool();
}

// A number read as an integer, fraction dropped; one outside the 64-bit range is of the wrong kind.
qint64 integerOf(const QJsonValue& v, const char* key) {
    if (!v.isDouble()) wrongKind(key);
    const double d = std::trunc(v.toDouble());
    // 9.2e18 lies just inside the 64-bit limit of about 9.223e18, so the cast below stays defined.
    // 12.9 reads as 12 and -12.9 as -12.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) wrongKind(key);
    return static_cast<qint64>(d);
}

std::optional<qint64> optInteger(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return integerOf(v, key);
}

// QJsonDocument holds only an array or an object at its top, so a lone value is wrapped in an
// array and the brackets are cut off: [true] becomes true. Strings get their JSON escaping this
// way.
QByteArray valueText(const QJsonValue& v) {
    QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return t.mid(1, t.size() - 2);
}

QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<bool>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
// A double holds whole numbers exactly up to 2^53, far above any present-day time in milliseconds.
QJsonValue orNull(const std::optional<qint64>& v) { return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null); }

// An unreadable file, malformed JSON and a top level that is not an object all end as nullopt;
// callers cannot tell them apart.
std::optional<QJsonObject> readObjectFile(const QString& path) {
    const StateFileText read = readStateFile(path, kSmallStateFileLimit);
    if (!read.text) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*read.text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

}  // namespace

UpdateState UpdateState::fromJson(const QJsonObject& o) {
    UpdateState s;
    s.seed = optText(o, "seed").value_or(QString());
    // An empty seed is replaced as well as a missing one. The new seed lasts across runs only once
    // the state is saved, and until then each load draws another.
    if (s.seed.isEmpty()) s.seed = newSeed();
    s.channel = optText(o, "channel");
    s.autoCheck = optBool(o, "autoCheck");
    s.autoInstall = optBool(o, "autoInstall").value_or(false);
    s.skipped = optText(o, "skipped");
    const QJsonValue seq = o.value(QStringLiteral("lastSequence"));
    if (!seq.isUndefined() && !seq.isNull()) {
        if (!seq.isObject()) wrongKind("lastSequence");
        const QJsonObject m = seq.toObject();
        // One entry that is not a number rejects the whole record, because integerOf() throws.
        for (auto it = m.begin(); it != m.end(); ++it) s.lastSequence.insert(it.key(), integerOf(it.value(), "lastSequence"));
    }
    s.lastCheckedMs = optInteger(o, "lastCheckedMs");
    s.pendingVersion = optText(o, "pendingVersion");
    s.remindAfterMs = optInteger(o, "remindAfterMs");
    s.remindVersion = optText(o, "remindVersion");
    s.stayOnVersion = optBool(o, "stayOnVersion").value_or(false);
    return s;
}

QByteArray UpdateState::toJsonText() const {
    QJsonObject seq;
    for (auto it = lastSequence.begin(); it != lastSequence.end(); ++it) seq.insert(it.key(), double(it.value()));
    // An array keeps the written order; a QJsonObject would sort the keys by name.
    const std::pair<const char*, QJsonValue> fields[] = {
        {"seed", seed},
        {"channel", orNull(channel)},
        {"autoCheck", orNull(autoCheck)},
        {"autoInstall", autoInstall},
        {"skipped", orNull(skipped)},
        {"lastSequence", seq},
        {"lastCheckedMs", orNull(lastCheckedMs)},
        {"pendingVersion", orNull(pendingVersion)},
        {"remindAfterMs", orNull(remindAfterMs)},
        {"remindVersion", orNull(remindVersion)},
        {"stayOnVersion", stayOnVersion},
    };
    QByteArray out = "{\n";
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (!first) out += ",\n";
        first = false;
        out += "  \"" + QByteArray(key) + "\": " + valueText(value);
    }
    out += "\n}\n";
    return out;
}

UpdateState UpdateState::fresh() {
    UpdateState s;
    s.seed = newSeed();
    // Must be set explicitly: an unset autoCheck counts as on in autoCheckOn().
    s.autoCheck = false;
    return s;
}

// 16 random bytes become 32 hex digits, so the Latin-1 conversion in rolloutBucket() loses
// nothing.
QString UpdateState::newSeed() { return QString::fromLatin1(secureRandomBytes(16).toHex()); }

UpdateState FileUpdateStore::load() const {
    const std::optional<QJsonObject> object = readObjectFile(path_);
    if (!object) return UpdateState::fresh();
    try {
        return UpdateState::fromJson(*object);
    } catch (const VornError&) {
        // Fields read before the bad value are dropped too, so the result is never a mix of stored
        // and default values.
        return UpdateState::fresh();
    }
}

void FileUpdateStore::save(const UpdateState& state) const { writeFileAtomically(path_, state.toJsonText()); }

QMap<QString, qint64> SequenceFloor::read() const {
    QMap<QString, qint64> out;
    const std::optional<QJsonObject> object = readObjectFile(path_);
    if (!object) return out;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // The default of -1 makes a value that is not a number fail the range test. The upper
        // bound of 9.0e15 lies just under 2^53, where doubles are still exact.
        const double d = it.value().toDouble(-1);
        if (std::isfinite(d) && d >= 0 && d < 9.0e15) out.insert(it.key(), static_cast<qint64>(d));
    }
    return out;
}

qint64 SequenceFloor::floorFor(const QString& key) const { return read().value(key, 0); }

void SequenceFloor::raise(const QString& key, qint64 sequence) const {
    QMap<QString, qint64> floors = read();
    // With a floor of 7, raising to 5 or 7 writes nothing and raising to 9 stores 9. The
    // contains() test lets a first sequence of 0 be recorded, although a missing key also reads as
    // 0.
    if (floors.value(key, 0) >= sequence && floors.contains(key)) return;
    floors.insert(key, std::max(floors.value(key, 0), sequence));
    QJsonObject o;
    for (auto it = floors.begin(); it != floors.end(); ++it) o.insert(it.key(), double(it.value()));
    writeFileAtomically(path_, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

}  // namespace vorn
