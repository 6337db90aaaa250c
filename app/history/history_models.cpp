#include "history/history_models.h"

#include <QJsonArray>

#include <algorithm>

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {
namespace {

QJsonValue required(const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined())
        throw ReplyTypeError(QStringLiteral("type error: required key \"%1\" is missing or null").arg(QLatin1String(key)));
    return v;
}

std::optional<QJsonValue> optional(const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return v;
}

std::optional<qint64> optInt(const QJsonObject& o, const char* key) {
    if (auto v = optional(o, key)) return castNumberAsInt(*v);
    return std::nullopt;
}

}  // namespace

RecorderState RecorderState::fromJson(const QJsonObject& o) {
    RecorderState r;
    r.running = castBool(required(o, "running"));
    castNumberAsInt(required(o, "samples_written"));
    r.intervalSecs = castNumberAsInt(required(o, "interval_secs"));
    return r;
}

HistoryStatus HistoryStatus::fromJson(const QJsonObject& o) {
    HistoryStatus s;
    s.path = castString(required(o, "path"));
    s.dbBytes = castNumberAsInt(required(o, "db_bytes"));
    s.samples = castNumberAsInt(required(o, "samples"));
    s.oldestMs = optInt(o, "oldest_ms");
    s.newestMs = optInt(o, "newest_ms");
    if (auto r = optional(o, "recorder")) s.recorder = RecorderState::fromJson(castObject(*r));
    if (auto r = optional(o, "recovered_from")) s.recoveredFrom = castString(*r);
    return s;
}

ChartBucket ChartBucket::fromJson(const QJsonObject& o) {
    ChartBucket b;
    b.start = castNumberAsInt(required(o, "start"));
    b.end = castNumberAsInt(required(o, "end"));
    b.min = castDouble(required(o, "min"));
    b.mean = castDouble(required(o, "mean"));
    b.max = castDouble(required(o, "max"));
    b.samples = castNumberAsInt(required(o, "samples"));
    return b;
}

ChartData ChartData::fromResponse(const QJsonObject& reply) {
    ChartData d;
    QJsonObject series = reply;
    if (auto s = optional(reply, "series")) series = castObject(*s);
    for (const QJsonValue& v : castArray(required(series, "buckets"))) d.buckets.append(ChartBucket::fromJson(castObject(v)));
    std::stable_sort(d.buckets.begin(), d.buckets.end(), [](const ChartBucket& a, const ChartBucket& b) { return a.start < b.start; });
    for (const QJsonValue& v : castArray(required(series, "gaps"))) {
        QJsonObject g = castObject(v);
        d.gaps.append({castNumberAsInt(required(g, "from")), castNumberAsInt(required(g, "to"))});
    }
    std::stable_sort(d.gaps.begin(), d.gaps.end(), [](const ChartGap& a, const ChartGap& b) { return a.from < b.from; });
    d.rawSamples = castNumberAsInt(required(series, "raw_samples"));
    d.typicalIntervalMs = optInt(series, "typical_interval_ms");
    if (auto u = optional(reply, "unit")) d.unit = castString(*u);
    d.totalBytes = optInt(reply, "total_bytes");
    return d;
}

}  // namespace vorn
