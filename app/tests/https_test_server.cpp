/*
 * Runs a small HTTP or HTTPS server on a free loopback port, so tests can exercise a real network
 * client. A worker on its own thread reads one request per connection, records it and plays back a
 * script taken from the handler, a route or a 404. The test thread sets handler and routes and
 * reads the records, all under one mutex. The constructor returns only once the port is known, so
 * `url()` works at once. In TLS mode the server shows a self-signed certificate, which
 * `clientConfiguration()` makes a client accept.
 */
#include "https_test_server.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace vorn::test {

// Made once per process on first use; the static's initialisation is thread-safe, and if it
// throws, the next call tries again. It needs the `openssl` program. The temporary folder goes
// when the lambda returns, so afterwards key and certificate exist only in memory.
const TestCertificate& TestCertificate::shared() {
    static const TestCertificate made = [] {
        QTemporaryDir dir;
        if (!dir.isValid()) throw std::runtime_error("no temporary folder for the test certificate");
        const QString key = dir.filePath(QStringLiteral("key.pem")), cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
        // The wait also returns false when the program could not be started, not only after 30
        // seconds.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the test certificate: " +
                                     openssl.readAllStandardError().toStdString());
        QFile k(key), c(cert);
        if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly))
            throw std::runtime_error("the test certificate files are missing");
        TestCertificate t;
        // The algorithm has to match the `ec` key requested above; otherwise the key loads as null
        // and the check below throws.
        t.key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
        t.certificate = QSslCertificate(c.readAll(), QSsl::Pem);
        if (t.key.isNull() || t.certificate.isNull()) throw std::runtime_error("the test certificate does not load");
        return t;
    }();
    return made;
}

HttpResponseScript HttpResponseScript::ok(QByteArray body, QByteArray contentType) {
    HttpResponseScript s;
    s.body = std::move(body);
    s.headers.append({"Content-Type", contentType});
    return s;
}

HttpResponseScript HttpResponseScript::withStatus(int code, QByteArray body) {
    HttpResponseScript s;
    s.status = code;
    s.body = std::move(body);
    return s;
}

HttpResponseScript HttpResponseScript::redirect(int code, const QUrl& location) {
    HttpResponseScript s;
    s.status = code;
    // The encoded form keeps spaces and non-ASCII characters out of the header line.
    s.headers.append({"Location", location.toEncoded()});
    return s;
}

namespace {

// A status not listed here still gets a valid status line, with a placeholder phrase.
QByteArray reasonFor(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

// Lives on the server thread: accepts connections, reads one request per connection, plays its script.
class HttpsTestServer::Worker : public QObject {
public:
    Worker(HttpsTestServer* owner) : owner_(owner) {}

    // Must run on the server thread, so that the server and its sockets belong to it. Port 0 lets
    // the system pick a free port; a return of 0 means listening failed.
    quint16 listen() {
        if (owner_->mode_ == Mode::tls) {
            auto* tls = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(TestCertificate::shared().certificate);
            config.setPrivateKey(TestCertificate::shared().key);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls->setSslConfiguration(config);
            server_ = tls;
        } else {
            server_ = new QTcpServer(this);
        }
        // For TLS this signal comes once a connection is queued and ready to take, after the
        // handshake. The loop empties the queue, as several may be waiting.
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
        });
        if (!server_->listen(QHostAddress::LocalHost, 0)) return 0;
        return server_->serverPort();
    }

private:
    void accept(QTcpSocket* socket) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        // A request may arrive in pieces, so `buffer` and `answered` are shared by all calls for
        // this socket. Bytes that come after the answer are read but start no second one.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            if (*answered) return;
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            HttpRequestRecord record = parse(buffer->left(end));
            // A request with a body is answered once the whole body has arrived.
            const qsizetype length = record.header("content-length").toLongLong();
            // The body starts after the four bytes of the blank line. With the head ending at 100
            // and a length of 5, nothing is answered before 109 bytes are in. Without a length
            // header the value is 0 and the head is enough.
            if (buffer->size() < end + 4 + length) return;
            record.body = buffer->mid(end + 4, length);
            *answered = true;
            HttpResponseScript script;
            {
                QMutexLocker lock(&owner_->mutex_);
                // Recorded before the answer is played, so a test that has its reply will find the
                // request in `requests()`.
                owner_->requests_.append(record);
                const QByteArray path = record.path.left(record.path.indexOf('?') < 0 ? record.path.size()
                                                                                       : record.path.indexOf('?'));
                // A handler takes precedence over every route. It is copied and called with the
                // mutex released, so it may use `requests()` or `route()` itself and a slow one
                // does not hold up the test thread. It runs on the server thread.
                if (owner_->handler_) {
                    HttpHandler handler = owner_->handler_;
                    lock.unlock();
                    script = handler(record);
                } else if (owner_->routes_.contains(path)) {
                    script = owner_->routes_.value(path);
                } else {
                    script = HttpResponseScript::withStatus(404, "not found");
                }
            }
            play(socket, script);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // `value()` yields empty strings for a malformed request line instead of failing. Header names
    // are lower-cased for lookup, and only the first colon splits, so "Host: a:1" gives "a:1".
    static HttpRequestRecord parse(const QByteArray& head) {
        HttpRequestRecord r;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        return r;
    }

    void play(QTcpSocket* socket, HttpResponseScript script) {
        // The connection stays open without a reply, which lets a client's timeout run out.
        if (script.silent) return;
        // The client may hang up during a delay and the socket is then deleted; the guard turns
        // null and the rest is dropped.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(script.headDelayMs, this, [this, guard, script] {
            if (!guard) return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + ' ' + reasonFor(script.status) + "\r\n";
            for (const auto& [name, value] : script.headers) head += name + ": " + value + "\r\n";
            // Announces the full body even when `closeAfterBytes` cuts it: a body of 10 cut at 4
            // promises 10 and delivers 4, so the client sees a broken transfer.
            if (script.sendContentLength) head += "Content-Length: " + QByteArray::number(script.body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            guard->write(head);
            QByteArray body = script.body;
            if (script.closeAfterBytes >= 0) body = body.left(script.closeAfterBytes);
            // Without a chunk size the body goes out whole. Ten bytes with size 4 become 4, 4 and
            // 2; an empty body gives no chunks and leads straight to the close.
            const int size = script.chunkSize > 0 ? script.chunkSize : int(std::max<qsizetype>(body.size(), 1));
            QList<QByteArray> chunks;
            for (qsizetype at = 0; at < body.size(); at += size) chunks << body.mid(at, size);
            sendChunks(guard, chunks, 0, script.chunkDelayMs);
        });
    }

    void sendChunks(QPointer<QTcpSocket> socket, QList<QByteArray> chunks, int index, int delayMs) {
        if (!socket) return;
        if (index >= chunks.size()) {
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        socket->write(chunks[index]);
        socket->flush();
        // Going through a timer leaves the thread free for other connections between chunks. The
        // last chunk is followed by no delay, so the close comes promptly.
        QTimer::singleShot(index + 1 < chunks.size() ? delayMs : 0, this,
                           [this, socket, chunks, index, delayMs] { sendChunks(socket, chunks, index + 1, delayMs); });
    }

    HttpsTestServer* owner_;
    QTcpServer* server_ = nullptr;
};

HttpsTestServer::HttpsTestServer(Mode mode) : mode_(mode) {
    if (mode_ == Mode::tls) TestCertificate::shared();  // made on this thread, before the server needs it
    thread_.start();
    // Created without a parent, because an object with one cannot be moved to another thread.
    worker_ = new Worker(this);
    worker_->moveToThread(&thread_);
    // Blocks until `listen()` has run on the server thread, so `port_` is set before it is read
    // here.
    QMetaObject::invokeMethod(worker_, [this] { port_ = worker_->listen(); }, Qt::BlockingQueuedConnection);
    if (port_ == 0) throw std::runtime_error("the test server could not listen");
}

HttpsTestServer::~HttpsTestServer() {
    // Deletion is queued on the worker's own thread, and the blocking call ensures that happens
    // before `quit()`. The server and open sockets are its children and go with it.
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->deleteLater(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void HttpsTestServer::setHandler(HttpHandler handler) {
    QMutexLocker lock(&mutex_);
    handler_ = std::move(handler);
}

void HttpsTestServer::route(const QByteArray& path, HttpResponseScript script) {
    QMutexLocker lock(&mutex_);
    routes_.insert(path, std::move(script));
}

QUrl HttpsTestServer::url(const QString& path) const {
    // The path is filled in last, so percent escapes in it are not taken for placeholders.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(mode_ == Mode::tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port_)
                    .arg(path));
}

QList<HttpRequestRecord> HttpsTestServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

// Counts a path with or without a query: "/a" matches "/a" and "/a?x=1" but not "/ab".
int HttpsTestServer::requestCount(const QByteArray& path) const {
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const HttpRequestRecord& r : requests_)
        if (r.path == path || r.path.startsWith(path + '?')) ++n;
    return n;
}

// Replaces the system's authorities with the test certificate alone, so a client using this
// accepts no public site.
QSslConfiguration HttpsTestServer::clientConfiguration() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({TestCertificate::shared().certificate});
    return config;
}

}  // namespace vorn::test
