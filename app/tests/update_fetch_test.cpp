// The feed fetch over real TLS against a local server whose certificate only the test's client trusts:
// answers, status errors, redirects, the size cap and the time limits of a slow server.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "https_test_server.h"
#include "update_test_support.h"
#include "updates/manifest_fetch.h"
#include "updates/update_errors.h"

using namespace vorn;
using namespace vorn::test;

namespace {

struct FetchResult {
    bool done = false;
    QByteArray body;
    std::exception_ptr error;
};

FetchResult fetch(const QUrl& url, ManifestFetchOptions options = {}, bool trusted = true) {
    if (trusted) options.client.tls = HttpsTestServer::clientConfiguration();
    QObject context;
    FetchResult result;
    httpFetchManifest(url, options, &context, [&](QByteArray body, std::exception_ptr error) {
        result.done = true;
        result.body = std::move(body);
        result.error = std::move(error);
    });
    EXPECT_TRUE(waitUntil([&] { return result.done; }));
    return result;
}

}  // namespace

TEST(ManifestFetch, ReadsTheBodyWithTheUpdaterHeaders) {
    HttpsTestServer server;
    server.route("/v1/update/alpha/windows-x64.json", HttpResponseScript::ok("{\"a\":1}", "application/json"));
    const FetchResult r = fetch(server.url("/v1/update/alpha/windows-x64.json"));
    EXPECT_EQ(messageOf(r.error), "<none>");
    EXPECT_EQ(r.body, "{\"a\":1}");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("user-agent"), "Vorn-Updater");
    EXPECT_EQ(server.requests()[0].header("accept"), "application/json");
}

TEST(ManifestFetch, StatusErrorsAndUntrustedServers) {
    HttpsTestServer server;
    server.route("/gone", HttpResponseScript::withStatus(404, "missing"));
    server.route("/same", HttpResponseScript::withStatus(304));
    server.route("/feed", HttpResponseScript::ok("{}"));
    FetchResult r = fetch(server.url("/gone"));
    EXPECT_TRUE(isKind<HttpError>(r.error));
    EXPECT_EQ(messageOf(r.error), "HTTP 404");
    EXPECT_EQ(messageOf(fetch(server.url("/same")).error), "HTTP 304");
    // The system's trust store does not know the test certificate.
    ManifestFetchOptions untrusted;
    untrusted.client.tls = QSslConfiguration::defaultConfiguration();
    r = fetch(server.url("/feed"), untrusted, false);
    EXPECT_TRUE(isKind<TlsHandshakeError>(r.error)) << messageOf(r.error).toStdString();
    // Plain http is refused before any connection.
    HttpsTestServer plain(HttpsTestServer::Mode::plain);
    plain.route("/feed", HttpResponseScript::ok("{}"));
    EXPECT_EQ(messageOf(fetch(plain.url("/feed")).error), "update URL must be https");
    EXPECT_EQ(plain.requests().size(), 0);
}

TEST(ManifestFetch, FollowsOnlyRedirectsThatStayOnHttps) {
    HttpsTestServer server;
    HttpsTestServer plain(HttpsTestServer::Mode::plain);
    plain.route("/feed", HttpResponseScript::ok("{\"plain\":true}"));
    server.route("/moved", HttpResponseScript::redirect(302, server.url("/feed")));
    server.route("/feed", HttpResponseScript::ok("{\"moved\":true}"));
    server.route("/downgrade", HttpResponseScript::redirect(302, plain.url("/feed")));
    server.route("/loop", HttpResponseScript::redirect(302, server.url("/loop")));

    FetchResult r = fetch(server.url("/moved"));
    EXPECT_EQ(messageOf(r.error), "<none>");
    EXPECT_EQ(r.body, "{\"moved\":true}");

    ManifestFetchOptions local;
    local.allowLocalHttp = true;  // even a local build never follows https to http
    r = fetch(server.url("/downgrade"), local);
    EXPECT_TRUE(isKind<HttpError>(r.error));
    EXPECT_EQ(messageOf(r.error), "refusing a redirect to a non-HTTPS address");
    EXPECT_EQ(plain.requests().size(), 0);

    r = fetch(server.url("/loop"));
    EXPECT_TRUE(r.error);
    // Five redirects at most: six requests, each of which Qt may send a second time when a kept-alive
    // connection closes under it. A loop followed without a limit would go on far past that.
    EXPECT_LE(server.requestCount("/loop"), 12);
}

TEST(ManifestFetch, CapsTheBody) {
    HttpsTestServer server;
    server.route("/exact", HttpResponseScript::ok(QByteArray(262144, 'a')));
    HttpResponseScript big = HttpResponseScript::ok(QByteArray(262145, 'a'));
    big.chunkSize = 65536;
    server.route("/big", big);
    HttpResponseScript endless = HttpResponseScript::ok(QByteArray(4 << 20, 'a'));
    endless.sendContentLength = false;
    endless.chunkSize = 65536;
    server.route("/endless", endless);
    EXPECT_EQ(fetch(server.url("/exact")).body.size(), 262144);
    EXPECT_EQ(messageOf(fetch(server.url("/big")).error), "manifest too large");
    EXPECT_EQ(messageOf(fetch(server.url("/endless")).error), "manifest too large");
}

TEST(ManifestFetch, SlowServersMeetTheTimeLimits) {
    HttpsTestServer server;
    HttpResponseScript silent;
    silent.silent = true;
    server.route("/silent", silent);
    HttpResponseScript stalls = HttpResponseScript::ok(QByteArray(100, 'a'));
    stalls.chunkSize = 10;
    stalls.chunkDelayMs = 2000;
    server.route("/stalls", stalls);
    HttpResponseScript trickle = HttpResponseScript::ok(QByteArray(200, 'a'));
    trickle.chunkSize = 1;
    trickle.chunkDelayMs = 50;  // never idle for long, but slower than the whole deadline
    server.route("/trickle", trickle);

    ManifestFetchOptions options;
    options.limits = HttpLimits{2000, 400, 400, 1500};
    QElapsedTimer clock;
    clock.start();
    FetchResult r = fetch(server.url("/silent"), options);
    EXPECT_TRUE(isKind<UpdateTimeoutError>(r.error)) << messageOf(r.error).toStdString();
    EXPECT_LT(clock.elapsed(), 30000);  // loose: without a limit the wait would never end

    // Each of the next two has only one limit that can end it, however late a loaded machine sends the head.
    options.limits = HttpLimits{10000, 10000, 400, 0};
    r = fetch(server.url("/stalls"), options);
    EXPECT_TRUE(isKind<UpdateTimeoutError>(r.error)) << messageOf(r.error).toStdString();
    EXPECT_EQ(messageOf(r.error), "the server stopped sending");

    clock.restart();
    options.limits = HttpLimits{10000, 10000, 3000, 1500};  // only the whole deadline can end this one
    r = fetch(server.url("/trickle"), options);
    EXPECT_TRUE(isKind<UpdateTimeoutError>(r.error)) << messageOf(r.error).toStdString();
    EXPECT_EQ(messageOf(r.error), "the request took too long");
    EXPECT_LT(clock.elapsed(), 8000);  // the whole body would take 10 s
}
