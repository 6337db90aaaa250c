// One HTTP GET for the updater on QtNetwork, on the calling thread's event loop, with the limits a network
// client of the updater needs: a time limit to connect, one for the response head, one for the gap between
// two body chunks and an optional overall deadline; redirects either refused or followed only while they stay
// on safe addresses. Each GET has its own network client, closed (connections dropped) when it ends.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace vorn {

struct HttpLimits {
    int connectMs = 10000;
    int headMs = 20000;
    int idleMs = 30000;    // between two chunks of the body
    int overallMs = 0;     // the whole request; 0 for none
};

// The TLS settings of every updater request. Production uses the system's trust store; tests hand in a
// configuration that trusts only their own certificate.
struct HttpClientSettings {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
};

struct HttpGetOptions {
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    HttpLimits limits;
    HttpClientSettings client;
    // 0: a redirect answer is handed to onHead like any other status. Above 0: redirects are followed up to
    // this many hops, each only when its target passes isSafeUpdateUrl and is no less safe than its origin.
    int maxRedirects = 0;
    bool allowLocalHttp = false;
};

class HttpGet : public QObject {
    Q_OBJECT
public:
    // Called once when the final response head arrives; throw to end the request with that error.
    using HeadHandler = std::function<void(int status, QNetworkReply& reply)>;
    // Called for each chunk of the body; throw to end the request with that error.
    using ChunkHandler = std::function<void(const QByteArray& chunk)>;
    // Called exactly once: no error when the body ended normally.
    using DoneHandler = std::function<void(std::exception_ptr error)>;

    HttpGet(HttpGetOptions options, HeadHandler onHead, ChunkHandler onChunk, DoneHandler onDone,
            QObject* parent = nullptr);
    ~HttpGet() override;

    void start();
    // Ends the request now with `error` (the done handler runs before this returns).
    void fail(std::exception_ptr error);

private:
    void onMetaData(bool final);
    void onReadyRead();
    void onFinished();
    void onRedirected(const QUrl& target);
    void arm(int ms, const char* what);
    void finish(std::exception_ptr error);
    void failSoon(std::exception_ptr error);

    HttpGetOptions options_;
    HeadHandler onHead_;
    ChunkHandler onChunk_;
    DoneHandler onDone_;
    QNetworkAccessManager* manager_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer phase_;
    QTimer overall_;
    QString phaseWhat_;
    QUrl current_;
    bool headSeen_ = false;
    bool done_ = false;
    std::exception_ptr pending_;
};

}  // namespace vorn
