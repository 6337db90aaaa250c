// The controllers of Find the slowdown, Storage forecast and App cost. Each load reads "now" once, asks for
// the window from now minus the chosen range to now + 1 ms, and takes a generation number: a reply, an error
// and the final loading=false are applied only by the newest load, so the user's last choice wins.
// UI thread only; changed() on every change.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "history/explorer_controllers.h"
#include "history/history_models.h"
#include "intelligence/intelligence_engine.h"
#include "intelligence/intelligence_models.h"

namespace vorn {

enum class SlowdownRange { hour, day, week, month };
enum class SlowdownMetric { cpu, memory, disk };
enum class ForecastRange { week, month, quarter };
enum class AppCostRange { day, week, month };
enum class AppCostSort { cpu, memory };

QString rangeLabel(SlowdownRange r);
qint64 rangeMs(SlowdownRange r);
QString rangeLabel(ForecastRange r);
qint64 rangeMs(ForecastRange r);
QString rangeLabel(AppCostRange r);
qint64 rangeMs(AppCostRange r);
QString metricWire(SlowdownMetric m);
QString metricLabel(SlowdownMetric m);

class IntelligenceBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    IntelligenceBase(std::shared_ptr<IntelligenceEngine> engine, MsClock clock, QObject* parent);
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    int generation() const { return generation_; }

signals:
    void changed();

protected:
    int beginLoad();  // new generation, loading on, error cleared (not notified)
    bool current(int g) const { return g == generation_; }
    void failLoad(int g, std::exception_ptr e);
    void endLoad(int g);
    // The recorded free space of `mount`, or of the first recorded mount when it is empty; nothing when there is
    // none. Failures are not reported.
    void fetchDiskSeries(int g, qint64 from, qint64 to, std::function<void(std::optional<ChartData>)> done,
                         const QString& mount = {});
    void fetchSeries(int g, const OrderedJson& request, std::function<void(std::optional<ChartData>)> done);

    std::shared_ptr<IntelligenceEngine> engine_;
    MsClock clock_;
    std::optional<QString> error_;
    bool loading_ = false;
    bool loaded_ = false;
    int generation_ = 0;
};

class SlowdownController : public IntelligenceBase {
    Q_OBJECT
    Q_PROPERTY(int range READ rangeIndex NOTIFY changed)
    Q_PROPERTY(int metric READ metricIndex NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    Q_PROPERTY(QString chartTitle READ chartTitle NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportError READ exportError NOTIFY changed)
    Q_PROPERTY(bool exported READ exported NOTIFY changed)
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)

public:
    explicit SlowdownController(std::shared_ptr<IntelligenceEngine> engine, MsClock clock = systemMsClock(),
                                QObject* parent = nullptr);

    QFuture<void> investigate();
    Q_INVOKABLE void start() { investigate(); }
    QFuture<void> setRange(SlowdownRange r);
    QFuture<void> setMetric(SlowdownMetric m);
    Q_INVOKABLE void chooseRange(int index) { setRange(SlowdownRange(index)); }
    Q_INVOKABLE void chooseMetric(int index) { setMetric(SlowdownMetric(index)); }
    // The Markdown report of the shown window; nothing when the export failed.
    QFuture<std::optional<QString>> exportReport();
    // Exports and, on success, emits reportReady with the text.
    Q_INVOKABLE void exportToCopy();

    SlowdownRange range() const { return range_; }
    SlowdownMetric metric() const { return metric_; }
    int rangeIndex() const { return int(range_); }
    int metricIndex() const { return int(metric_); }
    const std::optional<CausalityResult>& result() const { return result_; }
    const std::optional<ChartData>& series() const { return series_; }
    std::optional<qint64> fromMs() const { return fromMs_; }
    std::optional<qint64> toMs() const { return toMs_; }
    bool hasResult() const { return result_.has_value(); }
    bool exporting() const { return exporting_; }
    QString exportError() const { return exportError_.value_or(QString()); }
    bool exported() const { return exported_; }
    bool canExport() const { return !exporting_ && fromMs_.has_value(); }
    QString chartTitle() const;
    QVariantList markers() const;
    QVariantMap view() const;

signals:
    void reportReady(const QString& text);

private:
    SlowdownRange range_ = SlowdownRange::day;
    SlowdownMetric metric_ = SlowdownMetric::cpu;
    std::optional<CausalityResult> result_;
    std::optional<ChartData> series_;
    std::optional<qint64> fromMs_, toMs_;
    bool exporting_ = false;
    std::optional<QString> exportError_;
    bool exported_ = false;
};

// The projection chart: five numbers and the horizon's validity.
struct Projection {
    double freeNow = 0, slope = 0, lower = 0, upper = 0, horizonDays = 0;
};
// H = 1.05 × high (or × expected without a high); nothing when the forecast lacks a figure or H is not
// above zero, so the chart never divides by zero.
std::optional<Projection> projectionOf(const StorageForecast& f);

class StorageForecastController : public IntelligenceBase {
    Q_OBJECT
    Q_PROPERTY(int range READ rangeIndex NOTIFY changed)
    Q_PROPERTY(QString rangeLabel READ currentRangeLabel NOTIFY changed)
    Q_PROPERTY(bool hasForecast READ hasForecast NOTIFY changed)
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)

public:
    explicit StorageForecastController(std::shared_ptr<IntelligenceEngine> engine, MsClock clock = systemMsClock(),
                                       QObject* parent = nullptr);

    QFuture<void> load();
    Q_INVOKABLE void start() { load(); }
    QFuture<void> setRange(ForecastRange r);
    Q_INVOKABLE void chooseRange(int index) { setRange(ForecastRange(index)); }
    // The recording words of the not-enough-history text: `recording` is 1 (on), 0 (off) or -1 (unknown).
    Q_INVOKABLE QString insufficientText(int recording) const;

    ForecastRange range() const { return range_; }
    int rangeIndex() const { return int(range_); }
    QString currentRangeLabel() const { return rangeLabel(range_); }
    const std::optional<StorageForecast>& forecast() const { return forecast_; }
    const std::optional<ChartData>& series() const { return series_; }
    std::optional<qint64> fromMs() const { return fromMs_; }
    std::optional<qint64> toMs() const { return toMs_; }
    bool hasForecast() const { return forecast_.has_value(); }
    QVariantMap view() const;

private:
    ForecastRange range_ = ForecastRange::month;
    std::optional<StorageForecast> forecast_;
    std::optional<ChartData> series_;
    std::optional<qint64> fromMs_, toMs_;
};

QString recordingWords(const StorageForecast& f, std::optional<bool> recording);
// A change point as a line reads it: what moved and from what level to what, in the page's units.
QString changePointWords(const ChangePoint& c);

class AppCostController : public IntelligenceBase {
    Q_OBJECT
    Q_PROPERTY(int range READ rangeIndex NOTIFY changed)
    Q_PROPERTY(int sort READ sortIndex NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit AppCostController(std::shared_ptr<IntelligenceEngine> engine, MsClock clock = systemMsClock(),
                               QObject* parent = nullptr);

    QFuture<void> load();
    Q_INVOKABLE void start() { load(); }
    QFuture<void> setRange(AppCostRange r);
    void setSort(AppCostSort s);
    Q_INVOKABLE void chooseRange(int index) { setRange(AppCostRange(index)); }
    Q_INVOKABLE void chooseSort(int index) { setSort(AppCostSort(index)); }

    AppCostRange range() const { return range_; }
    AppCostSort sort() const { return sort_; }
    int rangeIndex() const { return int(range_); }
    int sortIndex() const { return int(sort_); }
    const std::optional<AppCostResult>& result() const { return result_; }
    QList<AppCostRow> ranked() const;
    bool empty() const { return !result_ || result_->insufficientData || result_->apps.isEmpty(); }
    QVariantList rows() const;

private:
    AppCostRange range_ = AppCostRange::week;
    AppCostSort sort_ = AppCostSort::cpu;
    std::optional<AppCostResult> result_;
};

// A bar's filled share: v / scale held to 0..1, and 0 when the scale is not above 0.
double barFraction(double value, double scale);
// "Present in P% of recorded samples": a share above 1 is already a percentage.
QString presenceChip(double observedShare);

}  // namespace vorn
