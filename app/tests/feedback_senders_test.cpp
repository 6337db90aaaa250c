// The feedback, status and usage-counters senders against a local HTTPS server.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "feedback/http_feedback_api.h"
#include "https_test_server.h"
#include "metrics/beta_metrics.h"
#include "metrics/beta_stats_card_model.h"
#include "metrics/http_metrics_api.h"

using namespace vorn;
using vorn::test::HttpResponseScript;
using vorn::test::HttpsTestServer;

namespace {

// The routes used here begin with a slash, so the base address is given without one at its end.
QString base(const HttpsTestServer& server) { return server.url(QString()).toString(QUrl::StripTrailingSlash); }

// An empty result means no answer came and equals neither true nor false, so a comparison with
// either fails. The callback writes to a local variable, so the answer has to arrive before the
// wait ends.
std::optional<bool> sendCounts(HttpMetricsApi& api, const QByteArray& payload) {
    std::optional<bool> result;
    api.send(payload, [&](bool ok) { result = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000)) << "no answer within 10 s";
    return result;
}

// Checks that acceptance depends on the exact status 201: another success code, a server error and
// a redirect are all reported as not accepted.
TEST(MetricsSender, OnlyA201OverASafeAddressIsAccepted) {
    HttpsTestServer server;
    struct Case {
        HttpResponseScript answer;
        bool accepted;
    } cases[] = {
        {HttpResponseScript::withStatus(201), true},
        {HttpResponseScript::withStatus(200, "{}"), false},
        {HttpResponseScript::withStatus(500), false},
        {HttpResponseScript::redirect(302, QUrl("https://127.0.0.1:1/v1/metrics")), false},
    };
    const QByteArray payload = R"({"schema":1,"counts":{"undos":2}})";
    for (const Case& c : cases) {
        // The path stays the same and its scripted answer is replaced for each case, so a new
        // client meets just that answer.
        server.route("/v1/metrics", c.answer);
        HttpMetricsApi api(base(server));
        api.setTls(HttpsTestServer::clientConfiguration());
        EXPECT_EQ(sendCounts(api, payload), c.accepted) << c.answer.status;
    }
    // The cases send the same payload, so the last request recorded can speak for the method, body
    // and content type.
    const auto sent = server.requests().last();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.body, payload);
    EXPECT_EQ(sent.header("content-type"), QByteArray("application/json; charset=utf-8"));

    // A server that never answers is given up on at the time limit.
    server.route("/v1/metrics", [] { HttpResponseScript s; s.silent = true; return s; }());
    HttpMetricsApi slow(base(server));
    slow.setTls(HttpsTestServer::clientConfiguration());
    // The limit of 300 ms lies far below the ten seconds sendCounts() waits, so the false must
    // come from the client's own limit.
    slow.setAnswerLimitMs(300);
    EXPECT_EQ(sendCounts(slow, payload), false);

    // Plain http leaves the machine for nobody but the loopback address.
    const int before = server.requestCount("/v1/metrics");
    HttpMetricsApi clear(QStringLiteral("http://example.com"));
    EXPECT_EQ(sendCounts(clear, payload), false);
    EXPECT_EQ(server.requestCount("/v1/metrics"), before);
    // This server speaks plain http on the loopback address, so the client needs no TLS settings
    // and the send is accepted.
    HttpsTestServer plain(HttpsTestServer::Mode::plain);
    plain.route("/v1/metrics", HttpResponseScript::withStatus(201));
    HttpMetricsApi local(base(plain));
    EXPECT_EQ(sendCounts(local, payload), true);
}

TEST(FeedbackSender, OutcomesRequestIdsAndTheStatusQuery) {
    HttpsTestServer server;
    HttpFeedbackApi api(base(server));
    api.setTls(HttpsTestServer::clientConfiguration());
    FeedbackReport report;
    report.message = QStringLiteral("hello there");
    auto send = [&] {
        std::optional<FeedbackOutcome> outcome;
        api.send(report, [&](FeedbackOutcome o) { outcome = o; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000)) << "no outcome within 10 s";
        return outcome;
    };
    server.route("/v1/feedback", HttpResponseScript::withStatus(201, R"({"requestId":"r-42"})"));
    EXPECT_EQ(send(), FeedbackOutcome::sent);
    EXPECT_EQ(api.requestId(), QStringLiteral("r-42"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object().value("message").toString(),
              QStringLiteral("hello there"));
    // A 201 without a body is still a success, but the earlier "r-42" must not linger as if it
    // belonged to this report.
    server.route("/v1/feedback", HttpResponseScript::withStatus(201));
    EXPECT_EQ(send(), FeedbackOutcome::sent);
    EXPECT_FALSE(api.requestId().has_value());
    server.route("/v1/feedback", HttpResponseScript::withStatus(429));
    EXPECT_EQ(send(), FeedbackOutcome::rateLimited);
    // An id in the body does not help: with status 200 in place of 201 the outcome is failed.
    server.route("/v1/feedback", HttpResponseScript::withStatus(200, R"({"requestId":"r-1"})"));
    EXPECT_EQ(send(), FeedbackOutcome::failed);

    auto status = [&](const QByteArray& answer, int code = 200) {
        server.route("/v1/feedback/status", HttpResponseScript::withStatus(code, answer));
        // The outer optional says whether the callback ran, the inner one whether it brought a
        // status. Both kinds of nothing become nullopt on return, and a missing callback is
        // recorded as a failure besides.
        std::optional<std::optional<QString>> result;
        api.status(QStringLiteral("r-42"), [&](std::optional<QString> s) { result = s; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000)) << "no status within 10 s";
        return result.value_or(std::nullopt);
    };
    // The underscore becomes a space and an empty note adds nothing; a note with text follows
    // after a colon, as in the next case.
    EXPECT_EQ(status(R"({"status":"in_review","note":""})"), QStringLiteral("in review"));
    EXPECT_EQ(status(R"({"status":"answered","note":"See the reply"})"), QStringLiteral("answered: See the reply"));
    // A status that is not a string gives none, and neither does a well-formed body under a 404.
    EXPECT_EQ(status(R"({"status":5})"), std::nullopt);
    EXPECT_EQ(status(R"({"status":"x"})", 404), std::nullopt);
    EXPECT_EQ(server.requests().last().body, QByteArray(R"({"requestId":"r-42"})"));
}

// What was sent leaves the counts even when the card went away meanwhile, and what was counted while the
// request was out stays.
TEST(MetricsSender, SentCountsAreSubtractedWhetherOrNotTheCardIsStillThere) {
    HttpsTestServer server;
    HttpResponseScript slow = HttpResponseScript::withStatus(201);
    // The late answer leaves time to record another count and destroy the card while the request
    // is still out.
    slow.headDelayMs = 300;
    server.route("/v1/metrics", slow);
    QTemporaryDir dir;
    BetaMetrics metrics([] { return QDate(2026, 12, 19); });
    metrics.attach(dir.filePath("beta_stats.json"));
    metrics.setEnabled(true);
    metrics.record("scans_completed", 2);
    HttpMetricsApi api(base(server));
    api.setTls(HttpsTestServer::clientConfiguration());
    auto card = std::make_unique<BetaStatsCardModel>(metrics, api);
    card->send();
    // Two were sent and this makes three; taking off the two sent leaves one. Clearing all counts
    // on success would lose it.
    metrics.record("scans_completed");
    // The card goes before the answer, while `metrics` and `api` live on, so the subtraction must
    // not depend on the card.
    card.reset();
    // value(0) gives a default entry when the list is empty, so polling works whatever the counts
    // hold at that moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return metrics.counts().value(0).second == 1; }, 10000));
    EXPECT_EQ(metrics.counts(), (BetaMetrics::Counts{{"scans_completed", 1}}));
}

}  // namespace
