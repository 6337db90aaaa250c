// The update controller end to end over real TLS: the schedule, a check that ends in a verified installer,
// the reveal with its last-moment check, rejected and replayed feeds, the stay and skip choices, channel
// changes, and one transfer at a time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <atomic>

#include "https_test_server.h"
#include "update_signing_kit.h"
#include "update_test_support.h"
#include "startup/start_updates.h"
#include "updates/update_controller.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The feed documents the server answers, per channel; set by the test, read on the server thread.
class FeedStore {
public:
    // Replaces the channel's document for later requests. The lock is needed because the server
    // thread may be reading the map at that moment.
    void set(const QString& channel, QByteArray body) {
        QMutexLocker lock(&mutex_);
        feeds_[channel] = std::move(body);
    }
    // Gives an empty array for a channel that was not set, which the request handler turns into a
    // 404.
    QByteArray get(const QString& channel) const {
        QMutexLocker lock(&mutex_);
        return feeds_.value(channel);
    }

private:
    // Mutable so that the const reader can lock it too.
    mutable QMutex mutex_;
    QMap<QString, QByteArray> feeds_;
};

// Joins a local TLS server, a signing key and a controller on temporary files. A test publishes
// signed feeds, makes and starts a controller, then checks and settles it. Controllers made in the
// same test share the state file, the download folder and the server's request counts, so a second
// one behaves like the app after a restart.
class ControllerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The private half signs the feeds and the public half goes into the controller's
    // configuration, so a feed signed with another generated key is refused.
    SigningKey key = SigningKey::generate();
    HttpsTestServer server;
    FeedStore feeds;
    QByteArray installer = QByteArray(3000, 'v');
    std::atomic<int> installerChunkDelayMs = 0;  // read on the server thread
    QStringList revealed;
    QString osWord = "windows";
    // Read through a callback at each use, so a test can move the clock while a controller is
    // running.
    qint64 now = kTestNowMs;
    // Status names in the order they were reached, without direct repeats. Controllers made later
    // in the same test add to the same list.
    QList<QString> statuses;

    void SetUp() override {
        server.setHandler([this](const HttpRequestRecord& r) {
            const QRegularExpressionMatch feed =
                QRegularExpression("^/v1/update/([a-z]+)/windows-x64\\.json$").match(QString::fromLatin1(r.path));
            // An empty document stands for a missing one, which is how a test gets a 404 for a
            // feed.
            if (feed.hasMatch()) {
                const QByteArray body = feeds.get(feed.captured(1));
                return body.isEmpty() ? HttpResponseScript::withStatus(404) : HttpResponseScript::ok(body, "application/json");
            }
            if (r.path == "/installer.exe") {
                // An open-ended range such as "bytes=500-" is honoured; a request without one gets
                // the whole installer with status 200.
                const QRegularExpressionMatch m =
                    QRegularExpression("^bytes=([0-9]+)-$").match(QString::fromLatin1(r.header("range")));
                HttpResponseScript s = HttpResponseScript::ok(installer);
                if (m.hasMatch()) {
                    const qint64 from = m.captured(1).toLongLong();
                    s = HttpResponseScript::withStatus(206, installer.mid(from));
                    // The end position is inclusive, hence size - 1. For "bytes=500-" and 3000
                    // bytes this sends the last 2500 bytes with "bytes 500-2999/3000".
                    s.headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(from) + "-" +
                                                                       QByteArray::number(installer.size() - 1) + "/" +
                                                                       QByteArray::number(installer.size())});
                }
                // With a delay the 3000 bytes go out as six chunks of 500, which leaves time to
                // look at a download, or stop it, while it runs.
                s.chunkSize = installerChunkDelayMs > 0 ? 500 : 0;
                s.chunkDelayMs = installerChunkDelayMs;
                return s;
            }
            return HttpResponseScript::withStatus(404);
        });
        // The starting point of each test: sequence 10 with no release to offer. Tests use 11 and
        // up for newer feeds and 9 for a replayed one.
        publish("alpha", payload(10));
    }

    // The default version is one step above the running 0.1.16, so the feed is an offer. The
    // artifact is described from the bytes the server really sends, so its download verifies.
    QJsonObject releaseFeed(qint64 sequence, const QString& version = "0.1.17", bool critical = false,
                            const QString& channel = "alpha") const {
        QJsonObject latest = releaseObject(version, artifactFor(installer, server.url("/installer.exe").toString()));
        if (critical) latest["critical"] = true;
        return payload(sequence, latest, channel);
    }
    void publish(const QString& channel, const QJsonObject& p) { feeds.set(channel, signedEnvelope(key, p)); }

    QString statePath() const { return dir.filePath("updates.json"); }
    QString updatesFolder() const { return dir.filePath("updates"); }

    // Makes a controller without starting it, so a test can still write the state file or load a
    // screen before start() reads the saved choices.
    std::unique_ptr<UpdateController> make() {
        UpdateControllerDeps d;
        d.config = UpdateConfig::make(server.url("").toString(), key.publicBase64(), "windows-x64", "0.1.16");
        d.statePath = statePath();
        d.updatesFolder = updatesFolder();
        d.downloadsFolder = updatesFolder() + "/downloads";
        d.downloader.client.tls = HttpsTestServer::clientConfiguration();
        // Ignores the requested wait so that retries cost no time. The zero timer still goes
        // through the event loop, and it is dropped if the context object is destroyed first.
        d.downloader.delay = [](int, QObject* context, std::function<void()> then) {
            QTimer::singleShot(0, context, std::move(then));
        };
        // Records the command instead of running it, so no file manager opens during the tests.
        d.reveal = RevealInstaller([this](const QString& p, const QStringList& a) { revealed << p + " " + a.join(' '); }, osWord);
        ManifestFetchOptions fetch;
        fetch.client.tls = HttpsTestServer::clientConfiguration();
        // The options are copied into the callback because the local variable is gone by the time
        // the controller fetches a feed.
        d.fetchManifest = [fetch](const QUrl& url, QObject* context, ManifestDone done) {
            httpFetchManifest(url, fetch, context, std::move(done));
        };
        d.osVersion = "10.0.22631";
        d.nowMs = [this] { return now; };
        // Half the maximum instead of a random value, so that scheduled delays can be compared
        // exactly.
        d.jitter = [](int max) { return max / 2; };
        auto c = std::make_unique<UpdateController>(std::move(d));
        // The raw pointer is captured because the owning pointer is handed to the caller on
        // return. With the controller as context, the connection ends when the controller does.
        // Comparing with the last entry keeps progress changes from adding "downloading" again and
        // again.
        QObject::connect(c.get(), &UpdateController::changed, c.get(), [this, raw = c.get()] {
            if (statuses.isEmpty() || statuses.last() != raw->statusName()) statuses << raw->statusName();
        });
        return c;
    }

    // Returns when the check has ended, which can be while the download it started is still
    // running. Tests that need the final status call settle() afterwards.
    void check(UpdateController& c) {
        bool done = false;
        c.checkNow([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    void settle(UpdateController& c) {
        ASSERT_TRUE(waitUntil([&] { return !c.checking() && !c.downloadInFlight(); }));
    }
    // Replaces the whole file. The controller reads it in start(), so this has to come before that
    // call.
    void writeState(const QByteArray& json) const {
        QFile f(statePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    // Counts since the server was made, across the controllers of the test, so some tests compare
    // with a number taken earlier.
    int feedRequests(const QString& channel = "alpha") const {
        return server.requestCount(QByteArray("/v1/update/") + channel.toLatin1() + "/windows-x64.json");
    }
};

// The Updates card, the chip or the prompt host loaded around a controller.
class Screen {
public:
    // The import path and the initial properties are set before the source, because loading the
    // source creates the root object and its bindings use the controller from the start. The
    // controller may be null, as for the prompt host.
    Screen(const char* file, QObject* controller) {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setInitialProperties({{"controller", QVariant::fromValue(controller)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Vorn/updates/") + QLatin1String(file)));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(720, 900);
    }
    // False when the QML did not load. There is no root object then, so tests assert this before
    // looking for items.
    bool ready() const { return view.status() == QQuickView::Ready; }
    QQuickItem* item(const char* name) const { return view.rootObject()->findChild<QQuickItem*>(QLatin1String(name)); }
    // An item's visibility includes its parents', so a button in a hidden section does not count
    // as shown. A missing item counts as hidden.
    bool shown(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    // The marker keeps an absent item apart from one whose text is empty.
    QString text(const char* name) const { return item(name) ? item(name)->property("text").toString() : "<missing>"; }
    QStringList shownButtons() const {
        QStringList out;
        // The result follows the order of this list, not the layout on the card, so expected lists
        // must be written in the same order.
        for (const char* key : {"update-install", "update-cancel", "update-download", "update-retry-download", "update-skip",
                                "update-check", "update-retry-check", "update-open-site"})
            if (shown(key)) out << key;
        return out;
    }
    QQuickView view;
};

}  // namespace

TEST_F(ControllerTest, FreshInstallationMakesNoRequestUntilAskedThenSchedules) {
    auto c = make();
    EXPECT_FALSE(c->stateLoaded());
    c->start();
    EXPECT_TRUE(c->stateLoaded());
    EXPECT_EQ(c->statusName(), "idle");
    EXPECT_FALSE(c->autoCheck());
    EXPECT_FALSE(c->pendingCheckDelayMs());
    c->setAutoCheck(true);
    // Switching the checks on does not ask at once: the first check is due after five seconds, and
    // firePendingCheck() below runs it without the wait.
    EXPECT_EQ(c->pendingCheckDelayMs(), 5000);
    c->firePendingCheck();
    settle(*c);
    EXPECT_EQ(feedRequests(), 1);
    // Six hours plus 18 minutes, 22,680,000 ms in total. The 18 minutes come from the fixed
    // jitter.
    EXPECT_EQ(c->pendingCheckDelayMs(), 21'600'000 + 1080 * 1000);
    c->setAutoCheck(false);
    EXPECT_FALSE(c->pendingCheckDelayMs());

    // A file without the key: automatic checks on, the first 20 s after start. A check by hand leaves the
    // timer alone.
    writeState(R"({"seed": "0123456789abcdef0123456789abcdef"})");
    auto d = make();
    d->start();
    EXPECT_EQ(d->pendingCheckDelayMs(), 20'000);
    check(*d);
    EXPECT_EQ(d->pendingCheckDelayMs(), 20'000);
    EXPECT_EQ(d->statusName(), "upToDate");
    EXPECT_EQ(d->headline(), "Vorn is up to date");
}

// Follows one offer from the check to the reveal. Nothing here calls download(): with a newer
// release found, the transfer starts by itself.
TEST_F(ControllerTest, ANewerReleaseIsDownloadedVerifiedAndRevealed) {
    publish("alpha", releaseFeed(11));
    auto c = make();
    c->start();
    check(*c);
    settle(*c);
    EXPECT_EQ(statuses, (QList<QString>{"idle", "checking", "available", "downloading", "ready"}));
    EXPECT_EQ(c->headline(), "Vorn 0.1.17 is downloaded and verified");
    EXPECT_EQ(c->chipText(), "Update 0.1.17 ready");
    EXPECT_EQ(c->chipAccessibleName(), "Update 0.1.17 ready to install");
    const QString file = updatesFolder() + "/downloads/Vorn-0.1.17-windows-x64.exe";
    EXPECT_EQ(QDir::cleanPath(c->installerFile()), QDir::cleanPath(file));
    // Read back from disk rather than from the controller, since this is what the next start has
    // to go by. Sequences are stored under channel and target together.
    const QJsonObject saved = QJsonDocument::fromJson([&] { QFile f(statePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }()).object();
    EXPECT_EQ(saved["pendingVersion"].toString(), "0.1.17");
    EXPECT_EQ(saved["lastSequence"].toObject()["alpha/windows-x64"].toInt(), 11);

    bool done = false;
    // Installing means showing the verified file in the file manager, not running it, so the
    // status stays "ready" afterwards.
    c->install([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(c->statusName(), "ready");
    EXPECT_EQ(c->message(), "");
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_TRUE(revealed[0].startsWith("explorer.exe /select,")) << revealed[0].toStdString();
    EXPECT_TRUE(revealed[0].endsWith("Vorn-0.1.17-windows-x64.exe"));

    // Swapped on disk after verification (same size): refused, deleted, never handed over.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // With the size unchanged, only a look at the content can tell the files apart, so the
        // content must be verified again at the moment of the reveal.
        f.write(QByteArray(installer.size(), 'M'));
    }
    done = false;
    c->install([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(c->statusName(), "error");
    EXPECT_EQ(c->message(),
              "The downloaded update changed on disk after it was verified, so it was deleted. Download it again.");

    // Download again, then a build without file-manager integration says so and keeps the installer.
    osWord = "linux";
    auto d = make();
    d->start();
    check(*d);
    settle(*d);
    done = false;
    d->install([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // A failed reveal is not a failed update: the status stays "ready" and the file is kept, so
    // the user can still open it by hand.
    EXPECT_EQ(d->statusName(), "ready");
    EXPECT_EQ(d->message(),
              "Could not install automatically: no file manager integration on linux. The verified installer is still on disk.");
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ControllerTest, RejectedFeedsChangeNothing) {
    auto c = make();
    c->start();
    check(*c);
    EXPECT_EQ(c->statusName(), "upToDate");
    const std::optional<qint64> checkedAt = c->lastCheckedMs();
    // Moves the clock a minute on, so that a rejected check that wrongly counted as a check would
    // change the last checked time.
    now += 60'000;
    // One controller goes through the cases in turn. Apart from the replayed 9 and the missing
    // document, they carry sequence 12, so a rejected feed that was remembered would show as a
    // stored 12 instead of 10. The expired one ended 1 ms before the moved clock, and the last one
    // offers and withdraws the same version.
    struct Case {
        const char* name;
        QByteArray body;
        QString sentence;
    } cases[] = {
        {"bad signature", signedEnvelope(SigningKey::generate(), payload(12)),
         "The update information could not be verified, so it was ignored."},
        {"expired", [&] { QJsonObject p = payload(12); p["expiresAt"] = isoAt(now - 1); return signedEnvelope(key, p); }(),
         "The update information has expired. Check your connection and date, then try again."},
        {"replayed", signedEnvelope(key, payload(9)),
         "The update information was older than what this app has already seen, so it was ignored."},
        {"wrong target", signedEnvelope(key, payload(12, QJsonValue::Null, "beta")),
         "The update information was not valid, so it was ignored."},
        {"not found", QByteArray(), "Could not check for updates. Vorn will try again later."},
        {"withdrawn release", [&] { QJsonObject p = releaseFeed(12); p["withdrawn"] = QJsonArray{"0.1.17"}; return signedEnvelope(key, p); }(),
         "The update information was not valid, so it was ignored."},
    };
    for (const Case& k : cases) {
        feeds.set("alpha", k.body);
        check(*c);
        EXPECT_EQ(c->statusName(), "error") << k.name;
        EXPECT_EQ(c->message(), k.sentence) << k.name;
        EXPECT_EQ(c->headline(), "Update check failed") << k.name;
        EXPECT_EQ(c->lastCheckedMs(), checkedAt) << k.name;
        EXPECT_EQ(c->state()->lastSequence.value("alpha/windows-x64"), 10) << k.name;
        // The outcome of the last good check is still held after the failure.
        EXPECT_TRUE(c->decision()) << k.name;
    }
    EXPECT_EQ(server.requestCount("/installer.exe"), 0);
}

TEST_F(ControllerTest, LosingTheSettingsFileDoesNotReopenAnOlderFeed) {
    // Seen sequence 20, which withdrew this version; an older feed, still unexpired, would hide that.
    QJsonObject withdrawn = payload(20);
    // Withdrawing the version that is running turns the update into a required one.
    withdrawn["withdrawn"] = QJsonArray{"0.1.16"};
    publish("alpha", withdrawn);
    auto c = make();
    c->start();
    check(*c);
    EXPECT_TRUE(c->requiredBadge());
    // The first controller goes before the file is removed, so it cannot write the file again
    // afterwards.
    c.reset();
    ASSERT_TRUE(QFile::remove(statePath()));

    publish("alpha", payload(15));
    auto d = make();
    d->start();
    EXPECT_FALSE(d->autoCheck());  // a fresh record
    check(*d);
    // 15 is below the 20 seen before, and the new controller knows it although the settings file
    // is gone: the highest sequence is also kept somewhere other than in that file.
    EXPECT_EQ(d->statusName(), "error");
    EXPECT_EQ(d->message(), "The update information was older than what this app has already seen, so it was ignored.");
}

TEST_F(ControllerTest, StayingOnThisVersionHoldsOrdinaryOffersOnly) {
    writeState(R"({"seed": "0123456789abcdef0123456789abcdef", "autoCheck": false, "stayOnVersion": true})");
    publish("alpha", releaseFeed(11));
    auto c = make();
    c->start();
    check(*c);
    EXPECT_EQ(c->statusName(), "upToDate");
    EXPECT_EQ(c->headline(), "Staying on this version, as you chose. Turn that off in Expert options to update.");
    EXPECT_TRUE(c->resultLine().startsWith("Checked 12:00: Staying on this version")) << c->resultLine().toStdString();
    EXPECT_FALSE(c->chipVisible());

    // The same version, now marked critical: that overrides the choice to stay, so it is
    // downloaded and cannot be skipped.
    publish("alpha", releaseFeed(12, "0.1.17", true));
    check(*c);
    settle(*c);
    EXPECT_EQ(c->statusName(), "ready");
    EXPECT_TRUE(c->securityBadge());
    EXPECT_FALSE(c->skipAllowed());

    // Switching it on checks nothing; switching it off checks at once.
    const int before = feedRequests();
    c->setStayOnVersion(true);
    EXPECT_EQ(feedRequests(), before);
    bool done = false;
    c->setStayOnVersion(false, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(feedRequests(), before + 1);
}

TEST_F(ControllerTest, OneTransferAtATime) {
    installerChunkDelayMs = 150;
    publish("alpha", releaseFeed(11));
    auto c = make();
    c->start();
    check(*c);
    // The check reports its end while the transfer it started is still running; the rest of the
    // test relies on that.
    ASSERT_EQ(c->statusName(), "downloading");
    ASSERT_TRUE(waitUntil([&] { return c->downloadedBytes() > 0; }));
    // 3000 bytes / 1024 = 2.93, written with one decimal.
    EXPECT_EQ(c->progressText().endsWith(" of 2.9 KB"), true) << c->progressText().toStdString();
    const int before = feedRequests();
    c->firePendingCheck();  // a timed check arriving mid-download
    // The callback still comes although no request is made; otherwise this wait would run out.
    check(*c);
    EXPECT_EQ(feedRequests(), before);
    EXPECT_EQ(c->statusName(), "downloading");
    c->download();  // a second start while one runs does nothing
    EXPECT_EQ(server.requestCount("/installer.exe"), 1);

    // Cancel: back to available with no message; starting again resumes from the partial file.
    EXPECT_EQ(c->cancelDownload(), std::optional<bool>(true));
    // Cancelling takes effect through the event loop. As a start during a transfer does nothing,
    // download() must wait until the old one is over.
    ASSERT_TRUE(waitUntil([&] { return !c->downloadInFlight(); }));
    EXPECT_EQ(c->statusName(), "available");
    EXPECT_EQ(c->message(), "");
    installerChunkDelayMs = 0;
    c->download();
    settle(*c);
    EXPECT_EQ(c->statusName(), "ready");
    const QList<HttpRequestRecord> requests = server.requests();
    // Some bytes had arrived before the cancel, so the last request asks for the remainder instead
    // of the whole file.
    EXPECT_TRUE(requests.last().header("range").startsWith("bytes=")) << requests.last().header("range").toStdString();
}

TEST_F(ControllerTest, SkipAndChannelChoices) {
    publish("alpha", releaseFeed(11));
    // Sequences are counted per channel, so beta's 3 is accepted although alpha has reached 11.
    publish("beta", releaseFeed(3, "0.1.18", false, "beta"));
    // Slow enough for the skip below to arrive while the installer is still on its way.
    installerChunkDelayMs = 200;
    auto c = make();
    c->start();
    check(*c);
    ASSERT_TRUE(c->skipAllowed());
    c->skipVersion();
    EXPECT_EQ(c->statusName(), "upToDate");
    EXPECT_FALSE(c->chipVisible());
    EXPECT_EQ(c->state()->skipped, std::optional<QString>("0.1.17"));
    settle(*c);
    EXPECT_EQ(c->statusName(), "upToDate");  // the stopped transfer does not bring the offer back
    installerChunkDelayMs = 0;
    // The feed has the same sequence 11 as before and is accepted: a replay is a lower number, not
    // an equal one.
    check(*c);
    EXPECT_EQ(c->statusName(), "upToDate");
    EXPECT_EQ(c->headline(), "You skipped 0.1.17.");

    // The same channel does nothing; another clears the skip and checks that channel's document.
    const int alphaBefore = feedRequests("alpha");
    c->setChannel("alpha");
    c->setChannel("nightly");
    EXPECT_EQ(feedRequests("alpha"), alphaBefore);
    bool done = false;
    c->setChannel("beta", [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle(*c);
    EXPECT_EQ(feedRequests("beta"), 1);
    EXPECT_FALSE(c->state()->skipped);
    EXPECT_EQ(c->channel(), "beta");
    EXPECT_EQ(c->statusName(), "ready");
    EXPECT_EQ(c->releaseVersion(), "0.1.18");
    EXPECT_TRUE(c->subtitle().startsWith("Vorn 0.1.16 · beta channel · checked just now")) << c->subtitle().toStdString();

    // A channel change while a check is on its way: the old channel's answer is dropped and the new one asked.
    bool first = false;
    c->checkNow([&] { first = true; });
    c->setChannel("alpha");
    // The caller of the overtaken check still gets its callback, even though that check's answer
    // is dropped.
    ASSERT_TRUE(waitUntil([&] { return first; }));
    settle(*c);
    EXPECT_EQ(c->channel(), "alpha");
    // Alpha's release is offered again, because moving to beta cleared the skip.
    EXPECT_EQ(c->releaseVersion(), "0.1.17");
}

TEST_F(ControllerTest, AReleaseHeldBackByTheRolloutIsExplained) {
    QJsonObject feed = releaseFeed(11);
    QJsonObject latest = feed["latest"].toObject();
    // At 0 percent no computer is included, so the result does not depend on the seed of this
    // installation.
    latest["rollout"] = QJsonObject{{"percent", 0}};
    // toObject() gives a copy, so the changed release has to be put back before the feed is
    // signed.
    feed["latest"] = latest;
    publish("alpha", feed);
    auto c = make();
    c->start();
    check(*c);
    const QString sentence = "0.1.17 is rolling out gradually and has not reached this computer yet.";
    EXPECT_EQ(c->statusName(), "upToDate");
    EXPECT_EQ(c->headline(), sentence);
    EXPECT_EQ(c->resultLine(), "Checked 12:00: " + sentence);
    EXPECT_FALSE(c->chipVisible());
    EXPECT_EQ(server.requestCount("/installer.exe"), 0);
}

TEST_F(ControllerTest, DownloadFailuresHaveTheirSentences) {
    QJsonObject feed = releaseFeed(11);
    QJsonObject latest = feed["latest"].toObject();
    QJsonObject artifact = latest["artifact"].toObject();
    // The feed is signed after this change, so its signature is good and the check succeeds. The
    // failure comes later, when the hash of the downloaded bytes is compared.
    artifact["sha256"] = sha256Hex("something else");
    latest["artifact"] = artifact;
    feed["latest"] = latest;
    publish("alpha", feed);
    auto c = make();
    c->start();
    check(*c);
    settle(*c);
    EXPECT_EQ(c->statusName(), "error");
    EXPECT_EQ(c->message(), "The downloaded update did not match its signature and was discarded.");
    EXPECT_EQ(c->headline(), "Update check failed");
    EXPECT_TRUE(c->hasRelease());  // so the card offers "Resume download"
}

TEST_F(ControllerTest, DisabledBuildsSayWhy) {
    UpdateControllerDeps d;
    // Without an address and a key there is no update service, so start() ends in "disabled" and a
    // check by hand sends nothing.
    d.config = UpdateConfig::make("", "", "windows-x64", "0.1.16");
    d.statePath = statePath();
    d.updatesFolder = updatesFolder();
    UpdateController c(std::move(d));
    c.start();
    EXPECT_EQ(c.statusName(), "disabled");
    EXPECT_EQ(c.subtitle(), "Vorn 0.1.16");
    c.checkNow();
    EXPECT_EQ(feedRequests(), 0);

    // A test mode, or a build without an update service, gets no updater and runs no recovery.
    const QByteArray oldData = qgetenv("VORN_DATA_DIR");
    qputenv("VORN_DATA_DIR", dir.filePath("data").toUtf8());
    // A leftover that a recovery would deal with; finding it still there at the end shows that
    // none ran.
    QDir().mkpath(dir.filePath("data/updates/stage"));
    EXPECT_EQ(startUpdates(true, nullptr), nullptr);
    // Asked only when the environment sets up no update service, as an enabled one would get an
    // updater here.
    if (!UpdateConfig::fromEnvironment().enabled()) EXPECT_EQ(startUpdates(false, nullptr), nullptr);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("data/updates/stage")));
    qputenv("VORN_DATA_DIR", oldData);
}

TEST_F(ControllerTest, CardFollowsTheController) {
    auto c = make();
    // Loaded before start() on purpose, to see the card while the saved choices are still unknown.
    Screen card("UpdatesCard.qml", c.get());
    ASSERT_TRUE(card.ready());
    card.view.show();
    // Before the saved choices are read, the automatic-check switch is greyed out and unset.
    QQuickItem* autoRow = card.item("update-auto-check");
    ASSERT_TRUE(autoRow);
    QQuickItem* autoSwitch = autoRow->property("switchItem").value<QQuickItem*>();
    ASSERT_TRUE(autoSwitch);
    EXPECT_FALSE(autoSwitch->isEnabled());
    EXPECT_FALSE(autoSwitch->property("checked").toBool());

    writeState(R"({"seed": "0123456789abcdef0123456789abcdef", "autoCheck": true})");
    c->start();
    EXPECT_TRUE(autoSwitch->isEnabled());
    EXPECT_TRUE(autoSwitch->property("checked").toBool());
    EXPECT_EQ(card.view.rootObject()->property("subtitle").toString(), "Vorn 0.1.16 · alpha channel · checked never");
    EXPECT_EQ(card.text("update-headline"), "Vorn is up to date");
    EXPECT_EQ(card.shownButtons(), QStringList{"update-check"});

    // A failed check with no release known.
    feeds.set("alpha", "not a feed");
    check(*c);
    EXPECT_EQ(card.text("update-headline"), "Update check failed");
    EXPECT_TRUE(card.shown("update-error"));
    EXPECT_EQ(card.text("update-error"), "The update information was not valid, so it was ignored.");
    EXPECT_EQ(card.shownButtons(), (QStringList{"update-check", "update-retry-check", "update-open-site"}));

    // Downloading: "Check now" is disabled, "Cancel download" is shown with the progress line.
    installerChunkDelayMs = 200;
    QJsonObject feed = releaseFeed(11);
    QJsonObject latest = feed["latest"].toObject();
    // Critical but not withdrawn: the security badge shows and the required badge does not.
    latest["critical"] = true;
    feed["latest"] = latest;
    publish("alpha", feed);
    check(*c);
    ASSERT_TRUE(waitUntil([&] { return c->downloadedBytes() > 0; }));
    EXPECT_EQ(card.text("update-headline"), "Downloading Vorn 0.1.17…");
    EXPECT_TRUE(card.shown("update-badge-security"));
    EXPECT_FALSE(card.shown("update-badge-required"));
    EXPECT_TRUE(card.shown("update-progress"));
    EXPECT_TRUE(card.text("update-progress-text").endsWith(" of 2.9 KB"));
    EXPECT_EQ(card.shownButtons(), (QStringList{"update-cancel", "update-check", "update-open-site"}));
    EXPECT_FALSE(card.item("update-check")->isEnabled());
    installerChunkDelayMs = 0;
    settle(*c);
    EXPECT_EQ(card.text("update-headline"), "Vorn 0.1.17 is downloaded and verified");
    EXPECT_EQ(card.shownButtons(), (QStringList{"update-install", "update-check", "update-open-site"}));

    // The chip mirrors the offer and answers a tap.
    Screen chip("UpdateChip.qml", c.get());
    ASSERT_TRUE(chip.ready());
    EXPECT_TRUE(chip.view.rootObject()->isVisible());
    EXPECT_EQ(chip.text("update-chip-text"), "Update 0.1.17 ready");
    // The signal is declared in QML and has no C++ member to point to, so it is connected by name.
    QSignalSpy taps(chip.view.rootObject(), SIGNAL(tapped()));
    chip.view.show();
    // The click needs a window that is really on screen. The root fills the view, so a point near
    // the corner still lands on the chip.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chip.view));
    QTest::mouseClick(&chip.view, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(taps.count(), 1);
}

TEST_F(ControllerTest, ChipAndHostWithoutAnOffer) {
    auto c = make();
    c->start();
    Screen chip("UpdateChip.qml", c.get());
    ASSERT_TRUE(chip.ready());
    EXPECT_FALSE(chip.view.rootObject()->isVisible());
    // Takes no room in the layout around it, besides being hidden.
    EXPECT_EQ(chip.view.rootObject()->implicitWidth(), 0);
    EXPECT_FALSE(chip.view.rootObject()->findChild<QQuickItem*>("update-chip-text"));  // not built while hidden
    // The host must load without a controller, since some builds and modes have no updater.
    Screen host("UpdatePromptHost.qml", nullptr);
    EXPECT_TRUE(host.ready());

    // A build without an update service shows only the reason.
    UpdateControllerDeps d;
    d.config = UpdateConfig::make("", "", "windows-x64", "0.1.16");
    d.statePath = statePath();
    d.updatesFolder = updatesFolder();
    UpdateController off(std::move(d));
    off.start();
    Screen card("UpdatesCard.qml", &off);
    ASSERT_TRUE(card.ready());
    EXPECT_TRUE(card.view.rootObject()->findChild<QQuickItem*>("updates-disabled")->property("visible").toBool());
    // No channel and no time of the last check, unlike the line of an enabled build.
    EXPECT_EQ(card.view.rootObject()->property("subtitle").toString(), "Vorn 0.1.16");
}
