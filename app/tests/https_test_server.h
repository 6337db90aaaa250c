// A local HTTPS (or plain HTTP) server for tests of the app's network clients. It listens on 127.0.0.1 on a
// free port, runs on its own thread, answers each request with a script the test hands in (status, headers,
// body, chunk pacing, an early close, a silent server) and records every request it read. Its certificate is
// made at test time with the openssl command and is trusted only by the client configuration that
// `clientConfiguration()` gives, never by the system.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

namespace vorn::test {

// One self-signed certificate for 127.0.0.1 and localhost, made once per test process.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static const TestCertificate& shared();
};

struct HttpRequestRecord {
    QByteArray method;
    QByteArray path;  // with the query
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;                       // as long as its Content-Length says
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct HttpResponseScript {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool sendContentLength = true;
    int chunkSize = 0;         // 0: the body in one write
    int chunkDelayMs = 0;      // pause before each chunk after the first
    int headDelayMs = 0;       // pause before the response head
    qint64 closeAfterBytes = -1;  // close the connection after this many body bytes (-1: send all)
    bool silent = false;       // read the request and never answer

    static HttpResponseScript ok(QByteArray body, QByteArray contentType = "application/octet-stream");
    static HttpResponseScript withStatus(int code, QByteArray body = {});
    static HttpResponseScript redirect(int code, const QUrl& location);
};

using HttpHandler = std::function<HttpResponseScript(const HttpRequestRecord&)>;

class HttpsTestServer {
public:
    enum class Mode { tls, plain };
    explicit HttpsTestServer(Mode mode = Mode::tls);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Called on the server's thread for every request; the default answers 404.
    void setHandler(HttpHandler handler);
    // A fixed script per path (the path without the query); other paths answer 404.
    void route(const QByteArray& path, HttpResponseScript script);

    quint16 port() const { return port_; }
    QUrl url(const QString& path) const;
    QList<HttpRequestRecord> requests() const;
    int requestCount(const QByteArray& path) const;

    // A client configuration that trusts this server's certificate and nothing else.
    static QSslConfiguration clientConfiguration();

private:
    class Worker;
    Mode mode_;
    QThread thread_;
    Worker* worker_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    HttpHandler handler_;
    QMap<QByteArray, HttpResponseScript> routes_;
    QList<HttpRequestRecord> requests_;
    friend class Worker;
};

}  // namespace vorn::test
