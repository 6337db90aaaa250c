// Sends a feedback report to the service and asks for the status of one sent before. One sender serves one
// opening of the feedback sheet. UI thread; never throws.
#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <optional>

#include "feedback/feedback_report.h"

namespace vorn {

enum class FeedbackOutcome { sent, rateLimited, failed };

class HttpFeedbackApi : public QObject {
    Q_OBJECT
public:
    explicit HttpFeedbackApi(QString baseUrl, QObject* parent = nullptr);

    void setTls(const QSslConfiguration& tls) { tls_ = tls; }
    // The time limit for an answer in place of the service's usual one (tests).
    void setAnswerLimitMs(int ms) { answerLimitMs_ = ms; }
    // POST <base>/v1/feedback; 201 is sent (its "requestId" kept when it is a text), 429 rate-limited,
    // everything else failed.
    void send(const FeedbackReport& report, std::function<void(FeedbackOutcome)> done);
    // POST <base>/v1/feedback/status; the status with "_" as blanks, then ": " and a non-empty note.
    void status(const QString& requestId, std::function<void(std::optional<QString>)> done);

    std::optional<QString> requestId() const { return requestId_; }
    // False in a build with no service address: nothing can be sent.
    bool configured() const { return !baseUrl_.isEmpty(); }

private:
    QString baseUrl_;
    QSslConfiguration tls_ = QSslConfiguration::defaultConfiguration();
    int answerLimitMs_ = 0;
    std::optional<QString> requestId_;
};

}  // namespace vorn
