/*
 * Turns the JSON objects of history replies into typed records. Readers fetch members by key
 * through a few helpers that either insist on a member or let it be absent, and the engine's cast
 * functions then check its kind. Readers of larger records call the readers of the records inside
 * them, so an exception from a nested element also ends the outer one and no half-filled record is
 * returned. Nothing is shared between calls.
 */
#include "history/history_models.h"

#include <QJsonArray>

#include <algorithm>

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {
namespace {

// QJsonObject::value returns Undefined for an absent key, so a missing member and an explicit null
// are both caught here, before a cast sees them.
QJsonValue required(const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined())
        throw ReplyTypeError(QStringLiteral("type error: required key \"%1\" is missing or null").arg(QLatin1String(key)));
    return v;
}

// An explicit null counts as absent: {"oldest_ms": null} and {} read alike. The kind is not
// checked here; a present value of the wrong kind still fails in the caller's cast.
std::optional<QJsonValue> optional(const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return v;
}

// Absence gives an empty optional and not 0, which keeps an unknown time apart from a real time of
// 0.
std::optional<qint64> optInt(const QJsonObject& o, const char* key) {
    if (auto v = optional(o, key)) return castNumberAsInt(*v);
    return std::nullopt;
}

qint64 reqWhole(const QJsonObject& o, const char* key) { return castNumberAsInt(required(o, key)); }
double reqReal(const QJsonObject& o, const char* key) { return castDouble(required(o, key)); }
QString reqText(const QJsonObject& o, const char* key) { return castString(required(o, key)); }

// T needs a static fromJson taking a QJsonObject. An empty array gives an empty list, while an
// absent one throws.
template <class T>
QList<T> listOf(const QJsonObject& o, const char* key) {
    QList<T> out;
    for (const QJsonValue& v : castArray(required(o, key))) out.append(T::fromJson(castObject(v)));
    return out;
}

QList<Finding> findingsOf(const QJsonObject& o) {
    QList<Finding> out;
    for (const QJsonValue& v : castArray(required(o, "findings"))) out.append(Finding::fromJson(castObject(v)));
    return out;
}

}  // namespace

RecorderState RecorderState::fromJson(const QJsonObject& o) {
    RecorderState r;
    r.running = castBool(required(o, "running"));
    // Called only for its check: the value is dropped, but a reply without a numeric
    // "samples_written" is refused. The other bare reqWhole and reqReal calls in these readers
    // work the same way.
    reqWhole(o, "samples_written");
    r.intervalSecs = reqWhole(o, "interval_secs");
    // Absent members leave the defaults standing, so an unknown battery state stays an empty
    // optional while a missing "in_burst" reads as false.
    if (auto v = optional(o, "on_battery")) r.onBattery = castBool(*v);
    if (auto v = optional(o, "battery_percent")) r.batteryPercent = castDouble(*v);
    if (auto v = optional(o, "in_burst")) r.inBurst = castBool(*v);
    if (auto v = optional(o, "last_error")) r.lastError = castString(*v);
    return r;
}

HistoryStatus HistoryStatus::fromJson(const QJsonObject& o) {
    HistoryStatus s;
    s.path = reqText(o, "path");
    s.dbBytes = reqWhole(o, "db_bytes");
    s.samples = reqWhole(o, "samples");
    s.oldestMs = optInt(o, "oldest_ms");
    s.newestMs = optInt(o, "newest_ms");
    // Without a recorder object the optional stays empty, which HistoryController::recording()
    // treats as not running. A recorder that is present must be complete, or the whole status
    // fails.
    if (auto r = optional(o, "recorder")) s.recorder = RecorderState::fromJson(castObject(*r));
    if (auto r = optional(o, "recovered_from")) s.recoveredFrom = castString(*r);
    return s;
}

ChartBucket ChartBucket::fromJson(const QJsonObject& o) {
    ChartBucket b;
    b.start = reqWhole(o, "start");
    b.end = reqWhole(o, "end");
    b.min = reqReal(o, "min");
    b.mean = reqReal(o, "mean");
    b.max = reqReal(o, "max");
    b.samples = reqWhole(o, "samples");
    return b;
}

ChartData ChartData::fromResponse(const QJsonObject& reply) {
    ChartData d;
    // Accepts two shapes: the series members at the top level of the reply, or nested under
    // "series".
    QJsonObject series = reply;
    if (auto s = optional(reply, "series")) series = castObject(*s);
    for (const QJsonValue& v : castArray(required(series, "buckets"))) d.buckets.append(ChartBucket::fromJson(castObject(v)));
    // Buckets end up ascending by start whatever order the reply had: starts 300, 100, 200 become
    // 100, 200, 300. Equal starts keep their reply order because the sort is stable.
    std::stable_sort(d.buckets.begin(), d.buckets.end(), [](const ChartBucket& a, const ChartBucket& b) { return a.start < b.start; });
    for (const QJsonValue& v : castArray(required(series, "gaps"))) {
        QJsonObject g = castObject(v);
        d.gaps.append({reqWhole(g, "from"), reqWhole(g, "to")});
    }
    std::stable_sort(d.gaps.begin(), d.gaps.end(), [](const ChartGap& a, const ChartGap& b) { return a.from < b.from; });
    d.rawSamples = reqWhole(series, "raw_samples");
    d.typicalIntervalMs = optInt(series, "typical_interval_ms");
    // The unit and the byte total are looked up on the reply itself, even when the buckets came
    // from a nested "series"; copies inside that object would be ignored.
    if (auto u = optional(reply, "unit")) d.unit = castString(*u);
    d.totalBytes = optInt(reply, "total_bytes");
    return d;
}

Coverage Coverage::fromJson(const QJsonObject& o) {
    Coverage c;
    c.subject = reqText(o, "subject");
    reqWhole(o, "points");
    reqReal(o, "span_days");
    c.assessable = castBool(required(o, "assessable"));
    c.needs = reqText(o, "needs");
    return c;
}

// Two exception kinds can leave here: a bad finding raises EngineException, a bad coverage entry
// ReplyTypeError.
FindingsResult FindingsResult::fromJson(const QJsonObject& o) {
    FindingsResult r;
    r.findings = findingsOf(o);
    r.coverage = listOf<Coverage>(o, "coverage");
    return r;
}

AppUsageRow AppUsageRow::fromJson(const QJsonObject& o) {
    AppUsageRow a;
    a.name = reqText(o, "name");
    a.snapshotsSeen = reqWhole(o, "snapshots_seen");
    a.meanCpuPercent = reqReal(o, "mean_cpu_percent");
    reqReal(o, "peak_cpu_percent");
    a.meanMemoryBytes = reqWhole(o, "mean_memory_bytes");
    reqWhole(o, "peak_memory_bytes");
    return a;
}

DayRollup DayRollup::fromJson(const QJsonObject& o) {
    DayRollup d;
    d.dayStartMs = reqWhole(o, "day_start_ms");
    reqWhole(o, "samples");
    d.cpuMedian = reqReal(o, "cpu_median");
    d.cpuMax = reqReal(o, "cpu_max");
    d.memoryMedianPercent = reqReal(o, "memory_median_percent");
    d.memoryMaxPercent = reqReal(o, "memory_max_percent");
    const QJsonArray disks = castArray(required(o, "disks"));
    QList<QJsonObject> list;
    // Each element is cast before one is chosen, so a single non-object entry fails the whole day.
    for (const QJsonValue& v : disks) list.append(castObject(v));
    // A day without disks keeps both figures empty. A 0 here would read as a full disk.
    if (list.isEmpty()) return d;
    // With two or more disks every one must carry its lowest free space; the earlier wins a tie.
    QJsonObject kept = list.first();
    for (int i = 1; i < list.size(); ++i) {
        // With free bytes 50, 20, 20 the second disk replaces the first, and the third changes
        // nothing because 20 < 20 is false.
        if (reqWhole(list[i], "min_available_bytes") < reqWhole(kept, "min_available_bytes"))
            kept = list[i];
    }
    // Optional because a lone disk never enters the loop: "disks": [{}] gives a day with both
    // figures empty. Both are taken from the same kept disk, so the total belongs to the disk
    // whose free space is shown.
    d.minAvailableBytes = optInt(kept, "min_available_bytes");
    d.totalBytes = optInt(kept, "total_bytes");
    return d;
}

IncidentApp IncidentApp::fromJson(const QJsonObject& o) {
    IncidentApp a;
    a.name = reqText(o, "name");
    reqWhole(o, "snapshots_seen");
    a.meanCpuPercent = reqReal(o, "mean_cpu_percent");
    a.meanMemoryBytes = reqWhole(o, "mean_memory_bytes");
    return a;
}

Incident Incident::fromJson(const QJsonObject& o) {
    Incident i;
    i.metric = reqText(o, "metric");
    i.startMs = reqWhole(o, "start_ms");
    i.endMs = reqWhole(o, "end_ms");
    i.peak = reqReal(o, "peak");
    i.mean = reqReal(o, "mean");
    i.samples = reqWhole(o, "samples");
    reqWhole(o, "process_snapshots");
    i.apps = listOf<IncidentApp>(o, "apps");
    return i;
}

MetricShiftRow MetricShiftRow::fromJson(const QJsonObject& o) {
    MetricShiftRow r;
    r.metric = reqText(o, "metric");
    r.before = reqReal(o, "before_median");
    r.after = reqReal(o, "after_median");
    // Taken from the reply as sent, not computed from the two medians.
    r.delta = reqReal(o, "delta");
    r.robustZ = reqReal(o, "robust_z");
    r.beforeSamples = reqWhole(o, "before_samples");
    r.afterSamples = reqWhole(o, "after_samples");
    return r;
}

CompareResult CompareResult::fromJson(const QJsonObject& o) {
    CompareResult r;
    r.findings = findingsOf(o);
    r.shifts = listOf<MetricShiftRow>(o, "shifts");
    r.minSamplesPerWindow = reqWhole(o, "min_samples_per_window");
    return r;
}

// The braces fill label and value by position, so this order must follow the struct's declaration.
// Both are texts, and a swap would compile unnoticed.
EvidenceLine EvidenceLine::fromJson(const QJsonObject& o) { return {reqText(o, "label"), reqText(o, "value")}; }

Hypothesis Hypothesis::fromJson(const QJsonObject& o) {
    Hypothesis h;
    h.id = reqText(o, "id");
    h.title = reqText(o, "title");
    h.summary = reqText(o, "summary");
    h.confidence = reqText(o, "confidence");
    h.supporting = listOf<EvidenceLine>(o, "supporting");
    h.contradicting = listOf<EvidenceLine>(o, "contradicting");
    h.rule = reqText(o, "rule");
    h.limitation = reqText(o, "limitation");
    return h;
}

// The cast runs on each call, so a caller must expect ReplyTypeError here even though the report
// was read without error. The first bad element throws, and the sentences gathered before it are
// lost.
QStringList DetectiveReport::cannotKnow() const {
    QStringList out;
    for (const QJsonValue& v : cannotKnowRaw) out.append(castString(v));
    return out;
}

DetectiveReport DetectiveReport::fromJson(const QJsonObject& o) {
    DetectiveReport r;
    r.question = reqText(o, "question");
    reqWhole(o, "from_ms");
    reqWhole(o, "to_ms");
    r.samplesInWindow = reqWhole(o, "samples_in_window");
    r.hypotheses = listOf<Hypothesis>(o, "hypotheses");
    // Only the array itself is checked at this point.
    r.cannotKnowRaw = castArray(required(o, "cannot_know"));
    if (auto v = optional(o, "insufficient_data")) r.insufficientData = castString(*v);
    return r;
}

}  // namespace vorn
