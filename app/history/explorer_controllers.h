// The screen models behind What changed, Incidents and Detective. Each asks local history through the
// history service, keeps only the answer of its newest request (a generation number per request that
// replaces the screen's content; an older answer or failure is dropped untouched) and emits changed()
// whenever its state changes. UI thread only; the service's requests complete on it.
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
#include <utility>

#include "history/history_models.h"
#include "history/history_service.h"
#include "design/row_list.h"

namespace vorn {

using MsClock = std::function<qint64()>;
MsClock systemMsClock();

// The request-generation rule the explorers share.
class Guarded {
public:
    int generation() const { return generation_; }

protected:
    int begin() { return ++generation_; }
    bool current(int g) const { return g == generation_; }

private:
    int generation_ = 0;
};

enum class ComparePreset { day, week, month };
QString comparePresetLabel(ComparePreset p);
QString comparePresetShort(ComparePreset p);  // "24 h", "7 d", "30 d"
qint64 comparePresetMs(ComparePreset p);

enum class DetectiveQuestion { whySlow, storageFilled };
QString detectiveQuestionWire(DetectiveQuestion q);
QString detectiveQuestionLabel(DetectiveQuestion q);

enum class DetectiveWindow { hour, day, week, month };
QString detectiveWindowLabel(DetectiveWindow w);
qint64 detectiveWindowMs(DetectiveWindow w);

struct TimeWindow {
    qint64 fromMs = 0, toMs = 0;
};

struct ReplayData {
    ChartData cpu, memory;
    QList<AppUsageRow> apps;
    qint64 fromMs = 0, toMs = 0;
};

// One shift of the comparison as its tile shows it.
struct ShiftTile {
    QString label, value, detail, badge;
    bool caution = false;
};
ShiftTile shiftTile(const MetricShiftRow& row);

// "<start> – <end>", both with the date.
QString windowText(const TimeWindow& w);

// "59 min", "1 h 0 min", "2 h 5 min".
QString durationText(qint64 ms);

struct IncidentStep {
    qint64 atMs = 0;
    QString title, text;
};
// The evidence timeline of a replayed incident: started, the peak (when a bucket of the incident's own
// metric lies in the widened window), the recorded top consumers, ended.
QList<IncidentStep> incidentTimeline(const Incident& incident, const ReplayData& replay);

class WhatChangedController : public QObject, public Guarded {
    Q_OBJECT
    Q_PROPERTY(int preset READ presetIndex NOTIFY changed)
    Q_PROPERTY(QString presetLabel READ presetLabel NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(qint64 samples READ samples NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QVariantList shifts READ shiftsVariant NOTIFY changed)
    Q_PROPERTY(qint64 minSamplesPerWindow READ minSamplesPerWindow NOTIFY changed)
    Q_PROPERTY(QVariantList findings READ findingsVariant NOTIFY changed)
    Q_PROPERTY(QString periodsText READ periodsText NOTIFY changed)
    Q_PROPERTY(QVariant cpu READ cpuVariant NOTIFY changed)
    Q_PROPERTY(QVariant memory READ memoryVariant NOTIFY changed)
    Q_PROPERTY(QVariantList markers READ markers NOTIFY changed)

public:
    explicit WhatChangedController(std::shared_ptr<HistoryService> service, MsClock clock = systemMsClock(),
                                   QObject* parent = nullptr);

    // Compares the last period of the preset's length with the one before it.
    QFuture<void> run();
    Q_INVOKABLE void start() { run(); }
    QFuture<void> setPreset(ComparePreset p);
    Q_INVOKABLE void choosePreset(int index) { setPreset(ComparePreset(index)); }

    ComparePreset preset() const { return preset_; }
    int presetIndex() const { return int(preset_); }
    QString presetLabel() const { return comparePresetLabel(preset_); }
    const std::optional<TimeWindow>& before() const { return before_; }
    const std::optional<TimeWindow>& after() const { return after_; }
    const std::optional<CompareResult>& result() const { return result_; }
    const std::optional<ChartData>& cpu() const { return cpu_; }
    const std::optional<ChartData>& memory() const { return memory_; }
    qint64 samples() const { return samples_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }

    bool hasResult() const { return result_.has_value(); }
    QVariantList shiftsVariant() const;
    qint64 minSamplesPerWindow() const { return result_ ? result_->minSamplesPerWindow : 0; }
    QVariantList findingsVariant() const;
    QString periodsText() const;
    QVariant cpuVariant() const;
    QVariant memoryVariant() const;
    QVariantList markers() const;

signals:
    void changed();

private:
    std::shared_ptr<HistoryService> service_;
    MsClock clock_;
    ComparePreset preset_ = ComparePreset::day;
    std::optional<TimeWindow> before_, after_;
    std::optional<CompareResult> result_;
    std::optional<ChartData> cpu_, memory_;
    qint64 samples_ = 0;
    std::optional<QString> error_;
    bool loading_ = false;
    bool loaded_ = false;
};

class IncidentsController : public QObject, public Guarded {
    Q_OBJECT
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The same rows for a view: changed in place, so a choice keeps the rows the view made (and the focus).
    Q_PROPERTY(QObject* rowList READ rowList CONSTANT)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString replayError READ replayError NOTIFY changed)
    Q_PROPERTY(QVariantMap replay READ replayVariant NOTIFY changed)

public:
    static constexpr qint64 kWindowMs = 2'592'000'000;  // 30 days
    static constexpr qint64 kPadMs = 600'000;

    explicit IncidentsController(std::shared_ptr<HistoryService> service, MsClock clock = systemMsClock(),
                                 QObject* parent = nullptr);

    QFuture<void> load();
    Q_INVOKABLE void reload() { load(); }
    QFuture<void> select(const Incident& incident);
    // The list row at `index` (newest first); an index outside the list does nothing.
    Q_INVOKABLE void selectRow(int index);
    // The first listed incident with this start time and metric, or -1.
    int indexOf(qint64 startMs, const QString& metric) const;
    QFuture<void> selectIndex(int index);

    const QList<Incident>& incidents() const { return incidents_; }
    const std::optional<Incident>& selected() const { return selected_; }
    const std::optional<ReplayData>& replay() const { return replay_; }
    int replayGeneration() const { return replayGeneration_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    QString replayError() const { return replayError_.value_or(QString()); }
    bool loading() const { return loading_; }
    bool isLoaded() const { return loaded_; }
    bool hasSelection() const { return selected_.has_value(); }

    QVariantList rows() const;
    RowList* rowList() const { return rowList_; }
    QVariantMap replayVariant() const;

signals:
    void changed();

private:
    std::shared_ptr<HistoryService> service_;
    MsClock clock_;
    RowList* rowList_;
    QList<Incident> incidents_;
    std::optional<Incident> selected_;
    std::optional<ReplayData> replay_;
    std::optional<QString> replayError_;
    int replayGeneration_ = 0;
    std::optional<QString> error_;
    bool loading_ = false;
    bool loaded_ = false;
};

class DetectiveController : public QObject, public Guarded {
    Q_OBJECT
    Q_PROPERTY(int question READ questionIndex NOTIFY changed)
    Q_PROPERTY(int window READ windowIndex NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QVariantMap report READ reportVariant NOTIFY changed)

public:
    explicit DetectiveController(std::shared_ptr<HistoryService> service, MsClock clock = systemMsClock(),
                                 QObject* parent = nullptr);

    QFuture<void> investigate();
    Q_INVOKABLE void start() { investigate(); }
    void setQuestion(DetectiveQuestion q);
    void setWindow(DetectiveWindow w);
    Q_INVOKABLE void chooseQuestion(int index) { setQuestion(DetectiveQuestion(index)); }
    Q_INVOKABLE void chooseWindow(int index) { setWindow(DetectiveWindow(index)); }

    DetectiveQuestion question() const { return question_; }
    DetectiveWindow window() const { return window_; }
    int questionIndex() const { return int(question_); }
    int windowIndex() const { return int(window_); }
    const std::optional<DetectiveReport>& report() const { return report_; }
    bool hasReport() const { return report_.has_value(); }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool busy() const { return busy_; }
    QVariantMap reportVariant() const;

signals:
    void changed();

private:
    void reset();

    std::shared_ptr<HistoryService> service_;
    MsClock clock_;
    DetectiveQuestion question_ = DetectiveQuestion::whySlow;
    DetectiveWindow window_ = DetectiveWindow::day;
    std::optional<DetectiveReport> report_;
    std::optional<QString> error_;
    bool busy_ = false;
};

// The badge of a hypothesis: "High confidence" (good), "Medium confidence" (caution), others neutral;
// "Confidence not stated" when empty.
QString confidenceBadgeText(const QString& confidence);
QString confidenceBadgeTone(const QString& confidence);
// "1 measurement agrees · 0 against".
QString agreementText(int supporting, int contradicting);

// Chart data as a QML value.
QVariant chartVariant(const std::optional<ChartData>& data);

}  // namespace vorn
