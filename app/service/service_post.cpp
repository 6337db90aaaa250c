/*
 * Checks a service address, quotes strings for JSON bodies and sends one POST whose outcome
 * reaches the caller through a single callback. A refused address never opens a connection.
 * Otherwise the reply and two timers race, and all of them end in one shared closure that lets the
 * first outcome through and drops the rest.
 */
#include "service/service_post.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace vorn {

bool isSafeServiceUrl(const QUrl& url) {
    // An address with a user name or password in it is refused even over https.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QByteArray jsonStringLiteral(const QString& text) {
    // Qt writes a one-element array, and cutting its first and last byte leaves the literal: a"b
    // becomes ["a\"b"], then "a\"b".
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

void postServiceJson(const ServicePost& post, QObject* context,
                     std::function<void(std::optional<ServiceAnswer>)> done) {
    if (!isSafeServiceUrl(post.url)) {
        // Posted to the event loop, so the callback never runs inside this call, whichever way the
        // address check goes.
        QTimer::singleShot(0, context, [done] { done(std::nullopt); });
        return;
    }
    // One client per request; deleting it drops its connections.
    auto* manager = new QNetworkAccessManager(context);
    QNetworkRequest request(post.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    // A redirect is not followed: a 302 reaches the callback as an answer with status 302.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(post.tls);
    QNetworkReply* reply = manager->post(request, post.body);

    struct State {
        bool finished = false;
        std::function<void(std::optional<ServiceAnswer>)> done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    auto finish = [state, manager](std::optional<ServiceAnswer> answer) {
        if (state->finished) return;
        state->finished = true;
        manager->deleteLater();
        auto done = std::move(state->done);
        done(std::move(answer));
    };

    auto* connectTimer = new QTimer(manager);
    connectTimer->setSingleShot(true);
    auto* answerTimer = new QTimer(manager);
    answerTimer->setSingleShot(true);
    QPointer<QNetworkReply> guarded(reply);
    auto abortNow = [guarded, finish] {
        // Finishing first matters: abort() makes the reply emit finished, which then meets the
        // flag already set. The callback may also destroy the context, and with it the reply,
        // hence the guarded pointer.
        finish(std::nullopt);
        if (guarded) guarded->abort();
    };
    QObject::connect(connectTimer, &QTimer::timeout, manager, abortNow);
    QObject::connect(answerTimer, &QTimer::timeout, manager, abortNow);
    // Once the request is sent, the answer timer alone keeps running.
    QObject::connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, finish] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto error = reply->error();
        // An HTTP error status still carries its answer; an error of the transfer itself (codes below 100:
        // connection, TLS, time limit, a broken body) or no status at all is a failure.
        if (status == 0 || (error != QNetworkReply::NoError && error < 100)) {
            finish(std::nullopt);
            return;
        }
        finish(ServiceAnswer{status, reply->readAll()});
    });
    connectTimer->start(post.connectMs);
    answerTimer->start(post.answerMs);
}

}  // namespace vorn
