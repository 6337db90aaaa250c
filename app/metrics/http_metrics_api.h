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
    void send(const QByteArray& payload, std::function<void(bool accepted)> done);

private:
    QString baseUrl_;
    QSslConfiguration tls_ = QSslConfiguration::defaultConfiguration();
};

}  // namespace vorn
