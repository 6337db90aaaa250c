// Records read from history replies. Required members of another kind fail with ReplyTypeError.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorn {

struct RecorderState {
    bool running = false;
    qint64 intervalSecs = 0;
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
    static ChartData fromResponse(const QJsonObject& reply);
};

}  // namespace vorn
