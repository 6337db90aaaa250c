// The lenient records of the analysis replies behind Find the slowdown, Storage forecast and App cost: a
// missing member or one of the wrong kind gives its default, except a present list member that is not a list,
// which fails the reply. Plus the small texts the three pages share.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vorn {

std::optional<double> jsonReal(const QJsonValue& v);    // a number, else nothing
std::optional<qint64> jsonWhole(const QJsonValue& v);   // a number cut toward zero, else nothing
QStringList jsonTexts(const QJsonValue& v);             // not a list: empty; nulls skipped; others' text form
// "high (0.70)", "moderate (0.40)", "low (0.12)".
QString confidenceBand(double x);

struct ChangePoint {
    qint64 atMs = 0;
    QString metric;
    std::optional<double> before, after, significance;
    static ChangePoint fromJson(const QJsonObject& o);
};

struct Contributor {
    QString kind, name;
    QStringList evidence;
    std::optional<double> score;
    std::optional<QString> confidence, uncertainty;
    static Contributor fromJson(const QJsonObject& o);
};

struct CausalityResult {
    QList<ChangePoint> changePoints;
    QList<Contributor> contributors;
    QString narrative;
    QStringList limitations;
    static CausalityResult fromJson(const QJsonObject& o);
};

struct ExportedReport {
    QString report;
    static ExportedReport fromJson(const QJsonObject& o);
};

struct AppCostRow {
    QString name = QStringLiteral("Unknown");
    double avgCpuPct = 0, peakCpuPct = 0;
    qint64 avgRssBytes = 0, peakRssBytes = 0;
    std::optional<double> observedShare;
    qint64 samplesSeen = 0;
    QString share, confidence;
    static AppCostRow fromJson(const QJsonObject& o);
};

struct AppCostResult {
    QList<AppCostRow> apps;
    bool insufficientData = false;
    static AppCostResult fromJson(const QJsonObject& o);
};

enum class ForecastStatus { ok, insufficientData, noTrend, unknown };

struct DaysToFull {
    std::optional<double> low, expected, high;
    static DaysToFull fromJson(const QJsonObject& o);
};

struct StorageForecast {
    ForecastStatus status = ForecastStatus::unknown;
    std::optional<qint64> freeBytesNow;
    std::optional<double> slopeBytesPerDay;
    std::optional<std::pair<double, double>> ci95;
    std::optional<DaysToFull> daysToFull;
    qint64 samples = 0;
    double coverageDays = 0;
    QString method, limitation;
    QString volume;  // the volume the forecast is for; empty when the engine names none
    static StorageForecast fromJson(const QJsonObject& o);
};

// "1 day", "2.5 days", "13 days"; a negative count reads as 0 days.
QString formatDays(double days);

}  // namespace vorn
