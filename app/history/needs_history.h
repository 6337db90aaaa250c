// The gate in front of the analysis pages that need a few days of recorded history.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>

#include <optional>

#include "history/history_controller.h"

namespace vorn {

inline constexpr qint64 kNeededHistoryMs = 259'200'000;  // three days

enum class HistoryGate { pageAlone, recordingCard, recordCard };

// What the gate shows for a status: the page alone while no status is known or once the recorded span
// (newest minus oldest sample time, a missing one counting as zero) reaches three days; otherwise the card,
// worded by whether the recorder runs.
HistoryGate historyGateFor(const std::optional<HistoryStatus>& status);

// The card's sentence for a gate state (empty for the page alone).
QString historyGateSentence(HistoryGate gate, qint64 samples);

// The gate's state for QML: follows a history controller, asks it once for a status when it has none.
class NeedsHistoryGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* history READ history WRITE setHistory NOTIFY changed)
    Q_PROPERTY(bool showCard READ showCard NOTIFY changed)
    Q_PROPERTY(bool offerRecording READ offerRecording NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
    QML_ELEMENT

public:
    using QObject::QObject;
    QObject* history() const { return history_; }
    void setHistory(QObject* history);
    bool showCard() const { return gate() != HistoryGate::pageAlone; }
    bool offerRecording() const { return gate() == HistoryGate::recordCard; }
    QString sentence() const;
    Q_INVOKABLE void turnOnRecording();

signals:
    void changed();

private:
    HistoryGate gate() const;
    QPointer<HistoryController> history_;
};

}  // namespace vorn
