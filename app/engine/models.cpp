/*
 * Decodes the engine's JSON replies into plain value structs and words process CPU figures for
 * display. The fromJson functions read field by field and call each other for nested objects, with
 * lists going through objects(). Nothing here catches, so an error from any reader abandons the
 * whole result instead of returning a half-filled struct. Decoding keeps no shared state; the one
 * global is the remembered core count, which rememberLogicalCores() sets and processCpuText()
 * reads.
 */
#include "engine/models.h"

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

namespace {
// Zero stands for "not known yet". It is atomic because threads may read and write it at once;
// relaxed order is enough, as no other data is published along with the number.
std::atomic<qint64> gLogicalCores{0};
}  // namespace

// A negative count is stored as 0, so -1 leads to the same wording as a count that was never set.
void rememberLogicalCores(qint64 cores) { gLogicalCores.store(std::max<qint64>(cores, 0), std::memory_order_relaxed); }

qint64 rememberedLogicalCores() { return gLogicalCores.load(std::memory_order_relaxed); }

QString processCpuText(double processPercent, int decimals) {
    // Read once into a local, so the number and its unit below agree even if another thread stores
    // a new count in between.
    const qint64 cores = rememberedLogicalCores();
    const double shown = cores > 0 ? machineCpuShare(processPercent, cores) : processPercent;
    // NaN and infinity are shown as zero. With no core count, 250 at one decimal gives "250.0% of
    // one core"; with a count, the figure is first converted by machineCpuShare and ends in "%
    // CPU".
    const QString number = QString::number(std::isfinite(shown) ? shown : 0.0, 'f', decimals);
    return number + (cores > 0 ? QStringLiteral("% CPU") : QStringLiteral("% of one core"));
}

namespace {

// Decodes a JSON array element by element with T::fromJson, keeping the order. An empty array
// gives an empty list, and one element that fails to decode fails the whole list.
template <class T>
QList<T> objects(const QJsonArray& list) {
    QList<T> out;
    out.reserve(list.size());
    for (const QJsonValue& v : list) out.append(T::fromJson(castObject(v)));
    return out;
}

}  // namespace

CpuMetrics CpuMetrics::fromJson(const QJsonObject& o) {
    CpuMetrics m;
    m.brand = reqString(o, QStringLiteral("brand"));
    m.logicalCores = reqInt(o, QStringLiteral("logical_cores"));
    m.usagePercent = reqDouble(o, QStringLiteral("usage_percent"));
    // The list is as long as the array in the reply; its length is not compared with logicalCores.
    for (const QJsonValue& v : reqArray(o, QStringLiteral("per_core_percent"))) m.perCorePercent.append(castDouble(v));
    return m;
}

MemoryMetrics MemoryMetrics::fromJson(const QJsonObject& o) {
    MemoryMetrics m;
    m.totalBytes = reqInt(o, QStringLiteral("total_bytes"));
    m.usedBytes = reqInt(o, QStringLiteral("used_bytes"));
    m.availableBytes = reqInt(o, QStringLiteral("available_bytes"));
    m.swapTotalBytes = reqInt(o, QStringLiteral("swap_total_bytes"));
    m.swapUsedBytes = reqInt(o, QStringLiteral("swap_used_bytes"));
    return m;
}

DiskMetrics DiskMetrics::fromJson(const QJsonObject& o) {
    DiskMetrics d;
    d.name = reqString(o, QStringLiteral("name"));
    d.mountPoint = reqString(o, QStringLiteral("mount_point"));
    d.fileSystem = reqString(o, QStringLiteral("file_system"));
    d.totalBytes = reqInt(o, QStringLiteral("total_bytes"));
    d.availableBytes = reqInt(o, QStringLiteral("available_bytes"));
    d.removable = reqBool(o, QStringLiteral("removable"));
    d.readOnly = reqBool(o, QStringLiteral("read_only"));
    return d;
}

ProcessMetrics ProcessMetrics::fromJson(const QJsonObject& o) {
    ProcessMetrics p;
    p.pid = reqInt(o, QStringLiteral("pid"));
    p.name = reqString(o, QStringLiteral("name"));
    p.cpuPercent = reqDouble(o, QStringLiteral("cpu_percent"));
    p.memoryBytes = reqInt(o, QStringLiteral("memory_bytes"));
    return p;
}

// Runs on a worker when called from FfiDiagnosticsEngine::sample(), so it must stay free of UI
// access. It does not store the core count it reads: rememberLogicalCores() is a separate call.
Snapshot Snapshot::fromJson(const QJsonObject& o) {
    Snapshot s;
    s.takenAtUnixMs = reqInt(o, QStringLiteral("taken_at_unix_ms"));
    s.osName = reqString(o, QStringLiteral("os_name"));
    s.osVersion = reqString(o, QStringLiteral("os_version"));
    s.cpu = CpuMetrics::fromJson(reqObject(o, QStringLiteral("cpu")));
    s.memory = MemoryMetrics::fromJson(reqObject(o, QStringLiteral("memory")));
    s.disks = objects<DiskMetrics>(reqArray(o, QStringLiteral("disks")));
    s.topProcessesByCpu = objects<ProcessMetrics>(reqArray(o, QStringLiteral("top_processes_by_cpu")));
    s.topProcessesByMemory = objects<ProcessMetrics>(reqArray(o, QStringLiteral("top_processes_by_memory")));
    return s;
}

// Decoded on the calling thread while the job itself runs on a worker. The two flags are read
// independently, and neither is inferred from the other.
JobProgress JobProgress::fromJson(const QJsonObject& o) {
    JobProgress p;
    p.entries = reqInt(o, QStringLiteral("entries"));
    p.allocatedBytes = reqInt(o, QStringLiteral("allocated_bytes"));
    p.errors = reqInt(o, QStringLiteral("errors"));
    p.finished = reqBool(o, QStringLiteral("finished"));
    p.cancelled = reqBool(o, QStringLiteral("cancelled"));
    return p;
}

ScanEntry ScanEntry::fromJson(const QJsonObject& o) {
    ScanEntry e;
    // These fields are looked up with value(), so a missing key reaches the cast as an undefined
    // value. The hash is the one field read as optional.
    e.path = castString(o.value(QStringLiteral("path")));
    e.kind = castString(o.value(QStringLiteral("kind")));
    e.bytes = castWholeInt(o.value(QStringLiteral("bytes")));
    e.hash = castOptString(o.value(QStringLiteral("hash")));
    return e;
}

FilesScanResult FilesScanResult::fromJson(const QJsonObject& o) {
    FilesScanResult r;
    r.entries = objects<ScanEntry>(reqArray(o, QStringLiteral("entries")));
    r.totalBytes = reqInt(o, QStringLiteral("total_bytes"));
    r.skipped = reqInt(o, QStringLiteral("skipped"));
    r.truncated = reqBool(o, QStringLiteral("truncated"));
    QJsonValue c = o.value(QStringLiteral("cancelled"));
    // A missing or null "cancelled" means false; any other value has to pass castBool.
    r.cancelled = (c.isNull() || c.isUndefined()) ? false : castBool(c);
    // Both counters are optional: a missing or null key leaves the field at the value the struct
    // started with. With {"hardlinks_skipped":3,"symlinks_skipped":null}, the first is set from 3
    // and the second stays untouched. The pairs hold pointers into the local `r`, so the loop
    // writes straight into the result.
    for (auto [key, field] : {std::pair{QStringLiteral("hardlinks_skipped"), &r.hardlinksSkipped},
                              std::pair{QStringLiteral("symlinks_skipped"), &r.symlinksSkipped}}) {
        QJsonValue v = o.value(key);
        if (!v.isNull() && !v.isUndefined()) *field = castNumberAsInt(v);
    }
    return r;
}

TreeNode TreeNode::fromJson(const QJsonObject& o) {
    TreeNode n;
    n.name = reqString(o, QStringLiteral("name"));
    n.path = reqString(o, QStringLiteral("path"));
    n.allocatedBytes = reqInt(o, QStringLiteral("allocated_bytes"));
    n.files = reqInt(o, QStringLiteral("files"));
    // Recurses through objects() once per level of the tree, so stack use grows with the depth of
    // the reply; an empty "children" array ends a branch.
    n.children = objects<TreeNode>(reqArray(o, QStringLiteral("children")));
    return n;
}

XRayCategory XRayCategory::fromJson(const QJsonObject& o) {
    XRayCategory c;
    c.name = reqString(o, QStringLiteral("name"));
    c.allocatedBytes = reqInt(o, QStringLiteral("allocated_bytes"));
    c.files = reqInt(o, QStringLiteral("files"));
    return c;
}

XRayFile XRayFile::fromJson(const QJsonObject& o) {
    XRayFile f;
    f.path = reqString(o, QStringLiteral("path"));
    // Allocated and logical size are separate figures from the engine, and neither is computed
    // from the other.
    f.allocatedBytes = reqInt(o, QStringLiteral("allocated_bytes"));
    f.logicalBytes = reqInt(o, QStringLiteral("logical_bytes"));
    return f;
}

XRayReport XRayReport::fromJson(const QJsonObject& o) {
    XRayReport r;
    r.root = reqString(o, QStringLiteral("root"));
    // Totals and counts are taken as the engine reports them and not recomputed from the tree or
    // the lists. A truncated or cancelled report is decoded in the same way, so callers must look
    // at those two flags before treating the numbers as complete.
    r.totalAllocatedBytes = reqInt(o, QStringLiteral("total_allocated_bytes"));
    r.totalLogicalBytes = reqInt(o, QStringLiteral("total_logical_bytes"));
    r.files = reqInt(o, QStringLiteral("files"));
    r.directories = reqInt(o, QStringLiteral("directories"));
    r.errorCount = reqInt(o, QStringLiteral("error_count"));
    r.truncated = reqBool(o, QStringLiteral("truncated"));
    r.cancelled = reqBool(o, QStringLiteral("cancelled"));
    r.tree = TreeNode::fromJson(reqObject(o, QStringLiteral("tree")));
    r.topFiles = objects<XRayFile>(reqArray(o, QStringLiteral("top_files")));
    r.categories = objects<XRayCategory>(reqArray(o, QStringLiteral("categories")));
    return r;
}

// The result carries the "Severity." prefix, so it is not the bare word that Finding::fromJson
// accepts. The switch has no default, which lets a compiler warn about an unhandled enumerator; a
// value outside the enum gives an empty string.
QString severityText(Severity s) {
    switch (s) {
    case Severity::info: return QStringLiteral("Severity.info");
    case Severity::warning: return QStringLiteral("Severity.warning");
    case Severity::critical: return QStringLiteral("Severity.critical");
    }
    return {};
}

Finding Finding::fromJson(const QJsonObject& o) {
    Finding f;
    f.id = reqString(o, QStringLiteral("id"));
    const QString sev = reqString(o, QStringLiteral("severity"));
    // The match is exact and case-sensitive: "warning" is accepted, while "Warning" throws and
    // fails the finding instead of falling back to a default severity.
    if (sev == QLatin1String("info")) f.severity = Severity::info;
    else if (sev == QLatin1String("warning")) f.severity = Severity::warning;
    else if (sev == QLatin1String("critical")) f.severity = Severity::critical;
    else throw ReplyTypeError(QStringLiteral("Invalid argument (name): No enum value with that name: \"%1\"").arg(sev));
    f.title = reqString(o, QStringLiteral("title"));
    f.summary = reqString(o, QStringLiteral("summary"));
    for (const QJsonValue& v : reqArray(o, QStringLiteral("evidence"))) {
        QJsonObject row = castObject(v);
        // The order in the braces matters: label first, then value, for each evidence row.
        f.evidence.append({castString(row.value(QStringLiteral("label"))), castString(row.value(QStringLiteral("value")))});
    }
    for (const QJsonValue& v : reqArray(o, QStringLiteral("next_steps"))) f.nextSteps.append(castString(v));
    // Called for its check alone; the value is dropped and no field of the finding records it.
    reqBool(o, QStringLiteral("read_only"));
    return f;
}

}  // namespace vorn
