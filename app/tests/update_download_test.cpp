// The installer download over real TLS: resume by ranges (206, 200, 416, a range that does not continue the
// file), the signed size and hash, mirrors, retries with their waits, cancelling, the file-name allow-list and
// one writer per partial file, and what may be planted at its name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "https_test_server.h"
#include "update_signing_kit.h"
#include "update_test_support.h"
#include "updates/update_downloader.h"
#include "updates/update_errors.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// This name passes the allow-list and is what installerFileName() builds from version 0.1.17,
// windows-x64 and kind exe. run(), part() and target() all rely on it, so they agree on the paths.
constexpr const char* kName = "Vorn-0.1.17-windows-x64.exe";

// Answers GET /file from `bytes`, honouring "Range: bytes=N-" with a 206 and its Content-Range.
HttpResponseScript serveRange(const HttpRequestRecord& r, const QByteArray& bytes) {
    // A missing header or any other range form, such as one with an end offset, does not match and
    // gets the whole file with a 200.
    const QRegularExpressionMatch m = QRegularExpression("^bytes=([0-9]+)-$").match(QString::fromLatin1(r.header("range")));
    if (!m.hasMatch()) return HttpResponseScript::ok(bytes);
    const qint64 from = m.captured(1).toLongLong();
    // Equality counts as out of range: with 1,000 bytes the last valid offset is 999, so
    // "bytes=1000-" gets a 416.
    if (from >= bytes.size()) return HttpResponseScript::withStatus(416);
    HttpResponseScript s = HttpResponseScript::withStatus(206, bytes.mid(from));
    // The end offset is inclusive. For "bytes=600-" over 1,000 bytes the header reads "bytes
    // 600-999/1000" and the body holds 400 bytes.
    s.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-" + QByteArray::number(bytes.size() - 1) +
                                           "/" + QByteArray::number(bytes.size())});
    return s;
}

// gtest builds a new fixture for each test, so the folder, servers, recorded waits and progress
// start empty every time. Within one test they accumulate across runs, which is why some tests
// clear them or count from an earlier total.
class DownloadTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay declared after dir, whose path it uses during initialization. The folder itself is
    // not created here; writePart() makes it when a test needs a partial file first.
    QString folder = dir.filePath("updates/downloads");
    // Many tests spell out numbers that depend on this size, such as "bytes 600-999/1000", so
    // changing it means changing them too.
    QByteArray installer = QByteArray(1000, '\0');
    HttpsTestServer server;
    HttpsTestServer mirror;
    QList<int> waits;
    QList<std::pair<qint64, qint64>> progress;
    HttpLimits limits{5000, 5000, 5000, 0};

    void SetUp() override {
        // The pattern repeats only every 256 bytes, so bytes appended at a wrong offset show up in
        // a comparison: byte 0 is 3, while byte 600 is 4203 modulo 256, which is 107.
        for (int i = 0; i < installer.size(); ++i) installer[i] = char(i * 7 + 3);
    }

    // The list is taken by value because takeFirst() removes the primary address and leaves the
    // rest as mirrors. It must hold at least one address. Size and hash come from installer, so a
    // server that sends anything else produces a mismatch.
    ReleaseArtifact artifact(QStringList urls) const {
        ReleaseArtifact a;
        a.kind = "exe";
        a.url = urls.takeFirst();
        a.mirrors = urls;
        a.size = installer.size();
        a.sha256 = sha256Hex(installer);
        return a;
    }

    UpdateDownloader* downloader() {
        DownloaderOptions o;
        o.client.tls = HttpsTestServer::clientConfiguration();
        // Limits are read at this point, so a test that wants other limits has to set them before
        // it starts the download.
        o.limits = limits;
        // Records the wait that was asked for, then continues on the next turn of the event loop.
        // Retry waits of 2, 4 and 6 seconds can thus be checked without spending 12 seconds.
        o.delay = [this](int ms, QObject* context, std::function<void()> then) {
            waits << ms;
            QTimer::singleShot(0, context, std::move(then));
        };
        // The parent owns the downloader, so callers never delete it and it stays alive while its
        // asynchronous work runs.
        return new UpdateDownloader(o, &owner);
    }

    struct Outcome {
        QString file;
        std::exception_ptr error;
    };

    // Turns the asynchronous download into a blocking call: it runs until the completion callback
    // has stored its result and set done. Progress goes to the fixture's list, which is not
    // cleared here.
    Outcome run(const ReleaseArtifact& a, std::shared_ptr<CancelToken> token = nullptr, const QString& name = kName) {
        Outcome out;
        bool done = false;
        downloader()->download(a, token, folder, name, [this](qint64 r, qint64 t) { progress.append({r, t}); },
                               [&](QString file, std::exception_ptr error) {
                                   out = {file, error};
                                   done = true;
                               });
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. After a timeout the test is marked failed and an empty Outcome is
        // returned.
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return out;
    }

    QString part() const { return folder + "/" + kName + ".part"; }
    QString target() const { return folder + "/" + kName; }
    // Replaces any earlier partial file. The QFile closes on return, so the bytes are on disk
    // before a download looks for them.
    void writePart(const QByteArray& bytes) const {
        QDir().mkpath(folder);
        QFile f(part());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty, so checks for absence use QFile::exists()
    // instead.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared last and therefore destroyed first: the downloaders go while the servers, waits and
    // progress that their callbacks use still exist.
    QObject owner;
};

}  // namespace

TEST_F(DownloadTest, DownloadsVerifiesAndRenames) {
    server.setHandler([this](const HttpRequestRecord& r) { return serveRange(r, installer); });
    const Outcome out = run(artifact({server.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "<none>");
    EXPECT_EQ(out.file, target());
    EXPECT_EQ(readAll(target()), installer);
    EXPECT_FALSE(QFile::exists(part()));
    EXPECT_EQ(server.requests()[0].header("user-agent"), "Vorn-Updater");
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (std::pair<qint64, qint64>{1000, 1000}));

    // Present and matching: handed back at once, with no traffic.
    progress.clear();
    const int before = server.requests().size();
    EXPECT_EQ(run(artifact({server.url("/file").toString()})).file, target());
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{1000, 1000}}));
}

TEST_F(DownloadTest, ResumesFromThePartialFile) {
    struct Case {
        const char* name;
        // Bytes already on disk, against a signed size of 1,000. Holding exactly 1,000 still sends
        // a request, whose 416 ends in success; holding 1,200 cannot be a prefix of the file, so
        // no range is sent.
        qint64 held;
        bool honourRange;
        QByteArray expectedRange;
    } cases[] = {
        {"206 completes the file", 600, true, "bytes=600-"},
        {"200 restarts from byte 0", 600, false, "bytes=600-"},
        {"416 with every byte held", 1000, true, "bytes=1000-"},
        {"oversized partial restarts", 1200, true, ""},
    };
    for (const Case& c : cases) {
        // A matching installer left by the previous case would be handed back without a request,
        // and the range could not be checked.
        QFile::remove(target());
        const int first = server.requests().size();
        // Copied for the handler, which the fixture's server keeps beyond this loop iteration.
        const bool honour = c.honourRange;
        server.setHandler([this, honour](const HttpRequestRecord& r) {
            return honour ? serveRange(r, installer) : HttpResponseScript::ok(installer);
        });
        // For 1,200 held bytes this writes the whole installer plus 200 bytes of 'z', which must
        // not survive in the result.
        writePart(c.held <= installer.size() ? installer.left(c.held) : installer + QByteArray(c.held - 1000, 'z'));
        const Outcome out = run(artifact({server.url("/file").toString()}));
        EXPECT_EQ(messageOf(out.error), "<none>") << c.name;
        EXPECT_EQ(readAll(target()), installer) << c.name;
        // Fatal because the next line indexes this request. Exactly one new request also shows
        // that no case needed a retry.
        ASSERT_EQ(server.requests().size(), first + 1) << c.name;
        EXPECT_EQ(server.requests()[first].header("range"), c.expectedRange) << c.name;
    }
}

TEST_F(DownloadTest, ARangeThatDoesNotContinueTheFileStartsOver) {
    // The server answers 206 from another offset: those bytes are never appended; the file is fetched again
    // from byte 0 without a range.
    server.setHandler([this](const HttpRequestRecord& r) {
        if (r.header("range").isEmpty()) return HttpResponseScript::ok(installer);
        // The request asks for byte 600 but gets 900 bytes starting at 100. Appending them would
        // give a 1,500-byte file.
        HttpResponseScript s = HttpResponseScript::withStatus(206, installer.mid(100));
        s.headers.append({QByteArray("Content-Range"), QByteArray("bytes 100-999/1000")});
        return s;
    });
    writePart(installer.left(600));
    const Outcome out = run(artifact({server.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "<none>");
    EXPECT_EQ(readAll(target()), installer);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("range"), "");

    // A range naming another total size is refused the same way.
    QFile::remove(target());
    // Here the start offset is the requested one and only the total after the slash, 5000,
    // disagrees with the signed size of 1,000.
    server.setHandler([this](const HttpRequestRecord& r) {
        if (r.header("range").isEmpty()) return HttpResponseScript::ok(installer);
        HttpResponseScript s = HttpResponseScript::withStatus(206, installer.mid(600));
        s.headers.append({QByteArray("Content-Range"), QByteArray("bytes 600-999/5000")});
        return s;
    });
    writePart(installer.left(600));
    EXPECT_EQ(run(artifact({server.url("/file").toString()})).file, target());
    EXPECT_EQ(readAll(target()), installer);
}

TEST_F(DownloadTest, MismatchesMoveToTheNextAddress) {
    server.route("/file", HttpResponseScript::ok(installer + "!"));  // 1,001 bytes
    mirror.setHandler([this](const HttpRequestRecord& r) { return serveRange(r, installer); });
    Outcome out = run(artifact({server.url("/file").toString(), mirror.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "<none>");
    EXPECT_EQ(server.requestCount("/file"), 1);  // no retry on a mismatch
    EXPECT_EQ(mirror.requests()[0].header("range"), "");  // the oversized partial does not count
    EXPECT_EQ(readAll(target()), installer);

    // The right size with a wrong hash: the partial file goes, and with no address left the failure is a
    // mismatch.
    QFile::remove(target());
    QByteArray wrong = installer;
    // Byte 10 was 73, the letter 'I', so this really changes the content. The length stays 1,000,
    // which leaves the hash as the only check that can notice.
    wrong[10] = 'X';
    HttpsTestServer bad;
    bad.route("/file", HttpResponseScript::ok(wrong));
    out = run(artifact({bad.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "could not download the update: downloaded file does not match the signed size/hash");
    // The message alone does not carry the mismatch flag, so the exception is rethrown to reach
    // its type. Another type would escape this catch and fail the test.
    try {
        std::rethrow_exception(out.error);
    } catch (const DownloadException& e) {
        EXPECT_TRUE(e.mismatch());
    }
    // A full-sized but wrong partial file must not stay, or the next download would try to resume
    // from byte 1,000 of bad data.
    EXPECT_FALSE(QFile::exists(part()));
    EXPECT_FALSE(QFile::exists(target()));
}

TEST_F(DownloadTest, RetriesWithGrowingWaitsThenGivesUp) {
    HttpResponseScript cut = HttpResponseScript::ok(installer);
    // The route ignores ranges, so each attempt gets a 200, starts again from byte 0 and is cut at
    // 300 bytes. The file can never complete, however often it is tried.
    cut.closeAfterBytes = 300;
    server.route("/file", cut);
    const Outcome out = run(artifact({server.url("/file").toString()}));
    // Each of the three attempts has its wait, 2,000 ms times the attempt number.
    EXPECT_EQ(waits, (QList<int>{2000, 4000, 6000}));
    EXPECT_EQ(messageOf(out.error), "could not download the update: connection closed before the file was complete");
    EXPECT_EQ(server.requestCount("/file"), 3);
    // Each attempt resumed from what the previous one kept.
    EXPECT_EQ(server.requests()[1].header("range"), "bytes=300-");

    waits.clear();
    HttpsTestServer failing;
    failing.route("/file", HttpResponseScript::withStatus(500));
    // The redirect points at a route that does answer, with a body cut short. Following it would
    // end in the closed-connection error instead of HTTP 302.
    failing.route("/moved", HttpResponseScript::redirect(302, server.url("/file")));
    EXPECT_EQ(messageOf(run(artifact({failing.url("/file").toString()})).error), "could not download the update: HTTP 500");
    EXPECT_EQ(waits.size(), 3);
    // Downloads never follow redirects: a redirect answer is an HTTP error.
    EXPECT_EQ(messageOf(run(artifact({failing.url("/moved").toString()})).error), "could not download the update: HTTP 302");
}

TEST_F(DownloadTest, StalledBodiesTimeOut) {
    HttpResponseScript slow = HttpResponseScript::ok(installer);
    slow.chunkSize = 100;
    slow.chunkDelayMs = 1500;  // beyond the limit between chunks
    server.route("/file", slow);
    // The server pauses 1,500 ms between chunks, five times this limit, so the stall is certain. A
    // stall is retried like a lost connection, hence the three waits below.
    limits.idleMs = 300;
    const Outcome out = run(artifact({server.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "could not download the update: the server stopped sending");
    EXPECT_EQ(waits.size(), 3);
}

TEST_F(DownloadTest, RefusesUnsafeNamesAndAddressesBeforeAnyTraffic) {
    server.setHandler([this](const HttpRequestRecord& r) { return serveRange(r, installer); });
    // Covers a parent path, a backslash, a wrong extension, a colon suffix, a comma, a name of
    // another form, and two dots inside an otherwise plausible version.
    const char* names[] = {"../Vorn-0.1.17-windows-x64.exe", "a\\b.exe", "Vorn-0.1.17-windows-x64.lnk",
                           "Vorn-0.1.17-windows-x64.exe:stream", "Vorn-0.1.17,x-windows-x64.exe", "evil.exe",
                           "Vorn-1.2.3-a..b-windows-x64.exe"};
    for (const char* name : names) {
        const Outcome out = run(artifact({server.url("/file").toString()}), nullptr, name);
        // The message lacks the "could not download the update" prefix that failures at an address
        // carry: the name is rejected before any address is tried.
        EXPECT_EQ(messageOf(out.error), "unsafe file name") << name;
    }
    EXPECT_EQ(server.requests().size(), 0);
    // The kind is matched without regard to case and written in lower case. Kinds other than exe
    // and msi, including ones with trailing characters, give an empty name.
    EXPECT_EQ(installerFileName(SemVer::parse("0.1.17"), "windows-x64", "EXE"), "Vorn-0.1.17-windows-x64.exe");
    EXPECT_EQ(installerFileName(SemVer::parse("0.1.17"), "windows-x64", "msi"), "Vorn-0.1.17-windows-x64.msi");
    for (const char* kind : {"lnk", "bat", "cmd", "js", "hta", "scr", "url", "exe:x", "exe ."})
        EXPECT_EQ(installerFileName(SemVer::parse("0.1.17"), "windows-x64", kind), "") << kind;

    HttpsTestServer plain(HttpsTestServer::Mode::plain);
    plain.route("/file", HttpResponseScript::ok(installer));
    const Outcome out = run(artifact({plain.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "could not download the update: refusing non-HTTPS download URL");
    EXPECT_EQ(plain.requests().size(), 0);
}

TEST_F(DownloadTest, CancelStopsAtTheNextChunkAndKeepsThePartialFile) {
    HttpResponseScript slow = HttpResponseScript::ok(installer);
    // Ten chunks, 100 ms apart, keep the progress steps separate, so the count passes through 100,
    // 200 and 300 and the cancel lands while most of the body is still to come.
    slow.chunkSize = 100;
    slow.chunkDelayMs = 100;
    server.route("/file", slow);
    auto token = std::make_shared<CancelToken>();
    Outcome out;
    bool done = false;
    // Called directly instead of through run(), because the progress callback has to trigger the
    // cancel.
    downloader()->download(artifact({server.url("/file").toString()}), token, folder, kName,
                           [&](qint64 received, qint64) {
                               if (received >= 300) token->cancel();
                           },
                           [&](QString file, std::exception_ptr error) {
                               out = {file, error};
                               done = true;
                           });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(messageOf(out.error), "cancelled");
    EXPECT_EQ(readAll(part()), installer.left(300));
    // A cancel ends the download at once and is not treated as a failure worth retrying.
    EXPECT_TRUE(waits.isEmpty());
}

TEST_F(DownloadTest, OneWriterPerPartialFile) {
    HttpResponseScript slow = HttpResponseScript::ok(installer);
    slow.chunkSize = 200;
    slow.chunkDelayMs = 100;
    server.route("/file", slow);
    Outcome first, second;
    bool firstDone = false, secondDone = false;
    downloader()->download(artifact({server.url("/file").toString()}), nullptr, folder, kName, nullptr,
                           [&](QString f, std::exception_ptr e) { first = {f, e}; firstDone = true; });
    // Started before the event loop runs again, so the first download is still in progress. The
    // two use separate downloader objects, so the claim on the partial file has to be shared
    // between instances. The second is refused rather than queued, and sends no request.
    downloader()->download(artifact({server.url("/file").toString()}), nullptr, folder, kName, nullptr,
                           [&](QString f, std::exception_ptr e) { second = {f, e}; secondDone = true; });
    ASSERT_TRUE(waitUntil([&] { return firstDone && secondDone; }));
    EXPECT_EQ(messageOf(first.error), "<none>");
    EXPECT_EQ(messageOf(second.error), "another download is already writing this file");
    EXPECT_EQ(readAll(target()), installer);
    EXPECT_EQ(server.requestCount("/file"), 1);
}

#if !defined(_WIN32)
// Something planted at the partial file's name is never written through or opened as the partial file: a
// link (to a file or to nothing) and a FIFO each end the download with an error naming the file, the link's
// target keeps its bytes (or stays absent), and the entry stays as it was. Once it is gone the download runs.
TEST_F(DownloadTest, APlantedPartialFileIsNeverFollowedNorOpened) {
    server.setHandler([this](const HttpRequestRecord& r) { return serveRange(r, installer); });
    const QString outside = dir.filePath("outside.bin");
    const QString missing = dir.filePath("not-there.bin");
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* why;
    } cases[] = {
        {"a link to a file", [&] { ASSERT_TRUE(QFile::link(outside, part())); }, "is a link, which is never followed"},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(missing, part())); }, "is a link, which is never followed"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(part()).constData(), 0600), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        {
            // The content is a valid 600-byte start of the installer. If the link were followed,
            // the download could resume and append 400 bytes to this file, which the comparison
            // below would reveal. The inner scope closes the file before the download starts.
            QFile f(outside);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(installer.left(600));
        }
        QDir().mkpath(folder);
        c.plant();
        // Opening a FIFO can block until its other end is opened, so the type has to be checked
        // without a plain open.
        const Outcome out = run(artifact({server.url("/file").toString()}));
        EXPECT_EQ(messageOf(out.error), "write " + part() + ": " + c.why) << c.name;
        EXPECT_EQ(readAll(outside), installer.left(600)) << c.name;
        // QFileInfo::exists() follows links, so this asks whether the download created the file
        // that the dangling link points to.
        EXPECT_FALSE(QFileInfo::exists(missing)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target())) << c.name;
        struct stat st {};
        // lstat() examines the entry itself. stat() would follow the link, and would fail for the
        // one that points to nothing.
        ASSERT_EQ(::lstat(QFile::encodeName(part()).constData(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) << c.name;
        // Removes the link or FIFO, not a link's target, and frees the name for the next case and
        // for the final download.
        ASSERT_TRUE(QFile::remove(part())) << c.name;
    }
    const Outcome out = run(artifact({server.url("/file").toString()}));
    EXPECT_EQ(messageOf(out.error), "<none>");
    EXPECT_EQ(readAll(target()), installer);
}
#endif
