// A chart's series as the design system draws it: buckets of min, mean and max over time, the gaps between
// them and the unit. The readers from a history reply (`fromJson`, `fromResponse`) are defined with the other
// history records, in history/history_models.cpp.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace vorn {

struct ChartBucket {
    qint64 start = 0, end = 0, samples = 0;
    double min = 0, mean = 0, max = 0;
    static ChartBucket fromJson(const QJsonObject& o);
};

struct ChartGap {
    qint64 from = 0, to = 0;
};

struct ChartData {
    QList<ChartBucket> buckets;
    QList<ChartGap> gaps;
    qint64 rawSamples = 0;
    std::optional<qint64> typicalIntervalMs;
    QString unit = QStringLiteral("percent");
    std::optional<qint64> totalBytes;
    bool isEmpty() const { return buckets.isEmpty(); }
    // The series object is the reply's "series" member when present, else the reply itself; "unit" and
    // "total_bytes" always come from the reply.
    static ChartData fromResponse(const QJsonObject& reply);
};

}  // namespace vorn

// Chart series travel to QML charts inside QVariants.
Q_DECLARE_METATYPE(vorn::ChartData)
