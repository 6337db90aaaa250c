// The state behind the usage-counters card: the preview switch, a send in flight and the last outcome.
// The send's outcome reaches the counters even when the card has left the screen meanwhile, so counts
// that were sent are never sent twice. UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "metrics/beta_metrics.h"
#include "metrics/http_metrics_api.h"

namespace vorn {

class BetaStatsCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(QObject* metrics READ metricsObject CONSTANT)
    Q_PROPERTY(bool showPreview READ showPreview NOTIFY stateChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    // False when this build has no service to send to: the card offers no Send.
    Q_PROPERTY(bool serviceConfigured READ serviceConfigured CONSTANT)

public:
    // `api` must outlive every send (the app keeps one for its whole life).
    BetaStatsCardModel(BetaMetrics& metrics, HttpMetricsApi& api, QObject* parent = nullptr);

    QObject* metricsObject() const { return &metrics_; }
    bool showPreview() const { return showPreview_; }
    bool sending() const { return sending_; }
    QString resultText() const { return resultText_; }
    bool canSend() const { return !sending_ && metrics_.hasCounts() && serviceConfigured(); }
    bool serviceConfigured() const { return api_.configured(); }

    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void togglePreview();
    Q_INVOKABLE void send();
    Q_INVOKABLE void deleteAndTurnOff();

signals:
    void stateChanged();

private:
    BetaMetrics& metrics_;
    HttpMetricsApi& api_;
    bool showPreview_ = false;
    bool sending_ = false;
    QString resultText_;
};

}  // namespace vorn
