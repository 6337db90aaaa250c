// Records read from history replies. Required members that are missing, null or of another kind fail with
// ReplyTypeError; the findings inside them are read by Finding::fromJson, which fails with its
// "schema mismatch" EngineException. One bad element fails the whole record.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

#include "design/chart_data.h"
#include "engine/models.h"

namespace vorn {

struct RecorderState {
    bool running = false;
    qint64 intervalSecs = 0;
    std::optional<bool> onBattery;
    std::optional<double> batteryPercent;
    bool inBurst = false;
    std::optional<QString> lastError;
    static RecorderState fromJson(const QJsonObject& o);
};

struct HistoryStatus {
    QString path;
    qint64 dbBytes = 0;
    qint64 samples = 0;
    std::optional<qint64> oldestMs, newestMs;
    std::optional<RecorderState> recorder;
    std::optional<QString> recoveredFrom;
    static HistoryStatus fromJson(const QJsonObject& o);
};

struct Coverage {
    QString subject;
    bool assessable = false;
    QString needs;
    static Coverage fromJson(const QJsonObject& o);
};

struct FindingsResult {
    QList<Finding> findings;
    QList<Coverage> coverage;
    static FindingsResult fromJson(const QJsonObject& o);
};

struct AppUsageRow {
    QString name;
    qint64 snapshotsSeen = 0;
    double meanCpuPercent = 0;
    qint64 meanMemoryBytes = 0;
    static AppUsageRow fromJson(const QJsonObject& o);
};

// One UTC day; its free-space figures are those of the disk with the lowest free space that day.
struct DayRollup {
    qint64 dayStartMs = 0;
    double cpuMedian = 0, cpuMax = 0, memoryMedianPercent = 0, memoryMaxPercent = 0;
    std::optional<qint64> minAvailableBytes, totalBytes;
    static DayRollup fromJson(const QJsonObject& o);
};

struct IncidentApp {
    QString name;
    double meanCpuPercent = 0;
    qint64 meanMemoryBytes = 0;
    static IncidentApp fromJson(const QJsonObject& o);
};

struct Incident {
    QString metric;
    qint64 startMs = 0, endMs = 0;
    double peak = 0, mean = 0;
    qint64 samples = 0;
    QList<IncidentApp> apps;
    qint64 duration() const { return endMs - startMs; }
    static Incident fromJson(const QJsonObject& o);
};

struct MetricShiftRow {
    QString metric;
    double before = 0, after = 0, delta = 0, robustZ = 0;
    qint64 beforeSamples = 0, afterSamples = 0;
    static MetricShiftRow fromJson(const QJsonObject& o);
};

struct CompareResult {
    QList<Finding> findings;
    QList<MetricShiftRow> shifts;
    qint64 minSamplesPerWindow = 0;
    static CompareResult fromJson(const QJsonObject& o);
};

struct EvidenceLine {
    QString label, value;
    static EvidenceLine fromJson(const QJsonObject& o);
};

struct Hypothesis {
    QString id, title, summary, confidence, rule, limitation;
    QList<EvidenceLine> supporting, contradicting;
    static Hypothesis fromJson(const QJsonObject& o);
};

struct DetectiveReport {
    QString question;
    qint64 samplesInWindow = 0;
    QList<Hypothesis> hypotheses;
    QJsonArray cannotKnowRaw;  // elements are checked as texts when listed
    std::optional<QString> insufficientData;
    // The "cannot know" sentences; a non-text element fails here, when they are listed.
    QStringList cannotKnow() const;
    static DetectiveReport fromJson(const QJsonObject& o);
};

}  // namespace vorn

