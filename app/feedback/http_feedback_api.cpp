/*
 * Posts feedback reports and status queries to the service as JSON and turns each answer into a
 * small result for the caller's callback. Problems with an answer are reported through that same
 * callback as a failed outcome or an empty status. The request ID of the latest accepted report is
 * kept here for the caller to read.
 */
#include "feedback/http_feedback_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "service/service_post.h"
#include "service/build_identity.h"

namespace vorn {

HttpFeedbackApi::HttpFeedbackApi(QString baseUrl, QObject* parent) : QObject(parent), baseUrl_(std::move(baseUrl)) {}

void HttpFeedbackApi::send(const FeedbackReport& report, std::function<void(FeedbackOutcome)> done) {
    // Cleared first, so a failed send cannot leave the ID of an earlier report behind.
    requestId_.reset();
    ServicePost post;
    post.url = QUrl(baseUrl_ + QStringLiteral("/v1/feedback"));
    post.body = report.toJson(QString::fromLatin1(kAppVersion), QString::fromLatin1(kFeedbackPlatform),
                              QString::fromLatin1(kFeedbackBuildId));
    // Milliseconds: attachments make a larger body, so it gets 60 seconds instead of 15. The
    // override below must come after this line to win.
    post.answerMs = report.attachments.isEmpty() ? 15000 : 60000;
    post.tls = tls_;
    if (answerLimitMs_ > 0) post.answerMs = answerLimitMs_;
    postServiceJson(post, this, [this, done = std::move(done)](std::optional<ServiceAnswer> answer) {
        if (!answer) return done(FeedbackOutcome::failed);
        if (answer->status == 429) return done(FeedbackOutcome::rateLimited);
        if (answer->status != 201) return done(FeedbackOutcome::failed);
        // The 201 alone decides success. A body that is not JSON yields an undefined value here,
        // and the report still counts as sent, without an ID.
        const QJsonValue id = QJsonDocument::fromJson(answer->body).object().value("requestId");
        // Must be stored before done runs, because the sheet's callback reads requestId() inside
        // it.
        if (id.isString()) requestId_ = id.toString();
        done(FeedbackOutcome::sent);
    });
}

void HttpFeedbackApi::status(const QString& requestId, std::function<void(std::optional<QString>)> done) {
    ServicePost post;
    post.url = QUrl(baseUrl_ + QStringLiteral("/v1/feedback/status"));
    post.body = "{\"requestId\":" + jsonStringLiteral(requestId) + '}';
    post.tls = tls_;
    if (answerLimitMs_ > 0) post.answerMs = answerLimitMs_;
    postServiceJson(post, this, [done = std::move(done)](std::optional<ServiceAnswer> answer) {
        if (!answer || answer->status != 200) return done(std::nullopt);
        const QJsonDocument doc = QJsonDocument::fromJson(answer->body);
        if (!doc.isObject()) return done(std::nullopt);
        const QJsonValue status = doc.object().value("status");
        const QJsonValue note = doc.object().value("note");
        // A missing note is fine, but a null or a number makes the whole answer unusable.
        if (!status.isString() || !(note.isString() || note.isUndefined())) return done(std::nullopt);
        // "in_progress" with the note "Thanks" reads "in progress: Thanks"; underscores in the
        // note stay.
        QString text = status.toString().replace(QLatin1Char('_'), QLatin1Char(' '));
        if (note.isString() && !note.toString().isEmpty()) text += QStringLiteral(": ") + note.toString();
        done(text);
    });
}

}  // namespace vorn
