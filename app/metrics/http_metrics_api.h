// Sends the usage counters' payload to the service: POST <base>/v1/metrics; only 201 is success. UI thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>

namespace vorn {

class HttpMetricsApi : public QObject {
    Q_OBJECT
public:
    explicit HttpMetricsApi(QString baseUrl, QObject* parent = nullptr);
    void setTls(const QSslConfiguration& tls) { tls_ = tls; }
    // The time limit for an answer in place of the service's usual one (tests).
    void setAnswerLimitMs(int ms) { answerLimitMs_ = ms; }
    void send(const QByteArray& payload, std::function<void(bool accepted)> done);

    // False in a build with no service address: nothing can be sent.
    bool configured() const { return !baseUrl_.isEmpty(); }

private:
    QString baseUrl_;
    QSslConfiguration tls_ = QSslConfiguration::defaultConfiguration();
    int answerLimitMs_ = 0;
};

}  // namespace vorn
