/*
 * Posts a JSON payload to the service's metrics path and reduces the answer to one bool for the
 * caller.
 */
#include "metrics/http_metrics_api.h"

#include <QUrl>

#include "service/service_post.h"

namespace vorn {

HttpMetricsApi::HttpMetricsApi(QString baseUrl, QObject* parent) : QObject(parent), baseUrl_(std::move(baseUrl)) {}

void HttpMetricsApi::send(const QByteArray& payload, std::function<void(bool)> done) {
    ServicePost post;
    post.url = QUrl(baseUrl_ + QStringLiteral("/v1/metrics"));
    post.body = payload;
    post.tls = tls_;
    if (answerLimitMs_ > 0) post.answerMs = answerLimitMs_;
    postServiceJson(post, this, [done = std::move(done)](std::optional<ServiceAnswer> answer) {
        // No answer at all gives false, as does any other status, even 200.
        done(answer && answer->status == 201);
    });
}

}  // namespace vorn
