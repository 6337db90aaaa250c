// One JSON POST to the maker's service, as the feedback sender, its status query and the usage-counters
// sender make it: its own network client (closed, connections dropped, when the request ends), a 10 s limit
// to connect and send, an overall deadline for the answer, no redirects, and only a safe address (https, or
// http to the loopback address). Runs on the calling thread's event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace vorn {

// A JSON string literal of `text` (quotes and escapes), for the bodies whose members keep their order.
QByteArray jsonStringLiteral(const QString& text);

struct ServiceAnswer {
    int status = 0;  // the HTTP status; 0 when no answer arrived
    QByteArray body;
};

struct ServicePost {
    QUrl url;
    QByteArray body;
    int answerMs = 15000;  // from the start until the whole answer has been read
    int connectMs = 10000;
    // Production uses the system's trust store; tests hand in a configuration that trusts their own server.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
};

// https anywhere, or http to 127.0.0.1, ::1 or localhost; nothing else.
bool isSafeServiceUrl(const QUrl& url);

// Calls `done` once on `context`'s thread: the answer, or nullopt for any failure (an unsafe address, no
// connection, a time limit, TLS, a broken body). Nothing is called after `context` is destroyed.
void postServiceJson(const ServicePost& post, QObject* context, std::function<void(std::optional<ServiceAnswer>)> done);

}  // namespace vorn
