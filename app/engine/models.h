// The app's models of the engine's diagnostics records, each read from one JSON object by its fromJson.
// Strict members fail with the "schema mismatch" EngineException; plain casts with ReplyTypeError.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vorn {

struct CpuMetrics {
    QString brand;
    qint64 logicalCores = 0;
    double usagePercent = 0;
    QList<double> perCorePercent;
    static CpuMetrics fromJson(const QJsonObject& o);
};

struct MemoryMetrics {
    qint64 totalBytes = 0, usedBytes = 0, availableBytes = 0, swapTotalBytes = 0, swapUsedBytes = 0;
    static MemoryMetrics fromJson(const QJsonObject& o);
};

struct DiskMetrics {
    QString name, mountPoint, fileSystem;
    qint64 totalBytes = 0, availableBytes = 0;
    bool removable = false, readOnly = false;
    static DiskMetrics fromJson(const QJsonObject& o);
};

struct ProcessMetrics {
    qint64 pid = 0, memoryBytes = 0;
    QString name;
    double cpuPercent = 0;  // of one logical core: above 100 on a process that keeps several busy
    static ProcessMetrics fromJson(const QJsonObject& o);
};

// A process's processor use as a share of the whole machine (0 to 100), as it reads beside the machine's
// own total; without a core count, the figure as measured.
inline double machineCpuShare(double processPercent, qint64 logicalCores) {
    return logicalCores > 1 ? processPercent / static_cast<double>(logicalCores) : processPercent;
}

// This machine's logical core count as its latest live reading gave it (0: not known), so that pages over
// the recorded history can put a process's figure on the same scale as the live pages. Any thread.
void rememberLogicalCores(qint64 cores);
qint64 rememberedLogicalCores();

// A recorded process figure (percent of one core) as the history pages show it: a share of the whole machine
// with " CPU" when the core count is known, else the figure as recorded with " of one core".
QString processCpuText(double processPercent, int decimals = 0);

struct Snapshot {
    qint64 takenAtUnixMs = 0;
    QString osName, osVersion;
    CpuMetrics cpu;
    MemoryMetrics memory;
    QList<DiskMetrics> disks;
    QList<ProcessMetrics> topProcessesByCpu, topProcessesByMemory;
    static Snapshot fromJson(const QJsonObject& o);
};

struct JobProgress {
    qint64 entries = 0, allocatedBytes = 0, errors = 0;
    bool finished = false, cancelled = false;
    static JobProgress fromJson(const QJsonObject& o);
};

struct ScanEntry {
    QString path, kind;
    qint64 bytes = 0;
    std::optional<QString> hash;
    static ScanEntry fromJson(const QJsonObject& o);
};

struct FilesScanResult {
    QList<ScanEntry> entries;
    qint64 totalBytes = 0, skipped = 0;
    bool truncated = false, cancelled = false;
    std::optional<qint64> hardlinksSkipped, symlinksSkipped;
    static FilesScanResult fromJson(const QJsonObject& o);
};

struct TreeNode {
    QString name, path;
    qint64 allocatedBytes = 0, files = 0;
    QList<TreeNode> children;
    static TreeNode fromJson(const QJsonObject& o);
};

struct XRayCategory {
    QString name;
    qint64 allocatedBytes = 0, files = 0;
    static XRayCategory fromJson(const QJsonObject& o);
};

struct XRayFile {
    QString path;
    qint64 allocatedBytes = 0, logicalBytes = 0;
    static XRayFile fromJson(const QJsonObject& o);
};

struct XRayReport {
    QString root;
    qint64 totalAllocatedBytes = 0, totalLogicalBytes = 0, files = 0, directories = 0, errorCount = 0;
    bool truncated = false, cancelled = false;
    TreeNode tree;
    QList<XRayFile> topFiles;
    QList<XRayCategory> categories;
    static XRayReport fromJson(const QJsonObject& o);
};

enum class Severity { info, warning, critical };
QString severityText(Severity s);  // "Severity.<name>"

struct Finding {
    QString id;
    Severity severity = Severity::info;
    QString title, summary;
    QList<QPair<QString, QString>> evidence;
    QStringList nextSteps;
    static Finding fromJson(const QJsonObject& o);
};

}  // namespace vorn
