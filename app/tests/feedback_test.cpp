// Feedback report: redaction, attachment checks, the report's JSON, and the sheet's state.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "feedback/feedback_file.h"
#include "feedback/feedback_report.h"
#include "feedback/feedback_sheet_controller.h"
#include "feedback/redaction.h"

using namespace vorn;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

RedactionContext fixtureContext() {
    RedactionContext c;
    c.folders << QStringLiteral("C:\\Users\\John Smith") << QStringLiteral("C:\\Users\\John Smith\\AppData\\Roaming\\Vorn");
    c.names << QStringLiteral("jsmith") << QStringLiteral("DESKTOP-7QK2M");
    return c;
}

TEST(Redaction, RealLookingInputs) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // The home folder in both slash styles and any case, with a path that holds blanks after it.
        {R"(open C:\Users\John Smith\Documents\Tax 2025.pdf)", "open [path removed]"},
        {R"(at c:/users/john smith/OneDrive - Contoso/a.txt, then)", "at [path removed], then"},
        {R"(log in "C:\Users\John Smith\AppData\Roaming\Vorn\history.sqlite" failed)", R"(log in "[path removed]" failed)"},
        // Other drive paths run on through blanks up to a quote, line end or terminator.
        {R"(copy "D:\Program Files\Game Studio\save 1.dat" now)", R"(copy "[path removed]" now)"},
        {"E:\\Photos\\Summer trip\\img.png\nnext line", "[path removed]\nnext line"},
        {R"(share \\fileserver\Team Share\plan.xlsx; done)", "share [path removed]; done"},
        {R"(long \\?\C:\very\long\path\x.bin)", "long [path removed]"},
        {"from /home/jsmith/projects/a.c", "from [path removed]"},
        {"either/or stays, /usr/lib/x.so goes", "either/or stays, [path removed] goes"},
        // User and computer names as whole words only.
        {"user jsmith on DESKTOP-7QK2M, not jsmithson", "user [name removed] on [name removed], not jsmithson"},
        // Secrets.
        {"password=hunter2 and pwd: 'a b'", "password=[secret removed] and pwd: [secret removed]"},
        {"api_key=AKIAIOSFODNN7EXAMPLE&x=1", "api_key=[secret removed]&x=1"},
        {"Authorization: Bearer eyJhbGciOi.eyJzdWIi.sig", "Authorization: [secret removed]"},
        {"sent Bearer abc.def-123 to it", "sent Bearer [secret removed] to it"},
        {"blob dGhpcyBpcyBhIHNlY3JldA== end", "blob [token removed] end"},
        {"internationalization stays", "internationalization stays"},
        {"hex 0123456789abcdef0123456789abcdef01234567 x", "hex [token removed] x"},
        {"short 0123456789abcdef0123456789abcde ok", "short 0123456789abcdef0123456789abcde ok"},
        {"mail john.smith@example.co.uk now", "mail [email removed] now"},
        {"mail jsmith@example.com now", "mail [email removed] now"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactSupportText(QString::fromUtf8(c.in), fixtureContext()), QString::fromUtf8(c.out)) << c.in;
}

QByteArray pngWithText() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setText(QStringLiteral("Author"), QStringLiteral("John Smith"));
    image.setText(QStringLiteral("Source"), QStringLiteral("C:\\Users\\John Smith\\shot.png"));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A JPEG with an EXIF block holding a GPS latitude reference, spliced in after the start marker.
QByteArray jpegWithGps() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // TIFF header (little endian), one IFD entry: GPSInfo pointer, then a GPS IFD with GPSLatitudeRef "N".
    QByteArray tiff = QByteArray::fromHex("49492a0008000000" "0100" "2588" "0400" "01000000" "1a000000" "00000000"
                                          "0100" "0100" "0200" "02000000" "4e000000" "00000000");
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff + QByteArray("GPSMARKER");
    const quint16 len = static_cast<quint16>(app1.size() + 2);
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(static_cast<char>(len >> 8)).append(static_cast<char>(len & 0xff)).append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(FeedbackFile, ImagesLeaveWithoutTheirMetadata) {
    const QByteArray png = pngWithText();
    ASSERT_TRUE(png.contains("John Smith"));
    auto cleanPng = FeedbackFile::check("shot.png", png, {});
    ASSERT_TRUE(cleanPng.has_value()) << cleanPng.error().toStdString();
    EXPECT_EQ(cleanPng->kind, FeedbackFileKind::image);
    EXPECT_FALSE(cleanPng->bytes.contains("John Smith"));
    EXPECT_FALSE(cleanPng->bytes.contains("tEXt"));
    QImage back = QImage::fromData(cleanPng->bytes);
    EXPECT_EQ(back.size(), QSize(4, 3));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::red));

    const QByteArray jpeg = jpegWithGps();
    ASSERT_FALSE(QImage::fromData(jpeg).isNull());
    ASSERT_TRUE(jpeg.contains("GPSMARKER"));
    auto cleanJpeg = FeedbackFile::check("photo.jpg", jpeg, {});
    ASSERT_TRUE(cleanJpeg.has_value()) << cleanJpeg.error().toStdString();
    EXPECT_FALSE(cleanJpeg->bytes.contains("Exif"));
    EXPECT_FALSE(cleanJpeg->bytes.contains("GPSMARKER"));
    EXPECT_EQ(sniffImage(cleanJpeg->bytes), ImageFormat::jpeg);
}

TEST(FeedbackFile, RefusalsAndLimits) {
    const QByteArray pngSig = QByteArray::fromHex("89504e470d0a1a0a");
    struct Case {
        QString name;
        QByteArray bytes;
        QString error;  // empty: accepted
    } cases[] = {
        {"a.txt", {}, "a.txt is empty."},
        {"big.png", pngSig + QByteArray(1'000'001 - 8, 'x'), "big.png is larger than 976.6 KB. Crop it or use a smaller screenshot."},
        {"broken.png", pngSig + QByteArray(100, 'x'), "broken.png is not a PNG, JPEG, WebP, GIF or plain-text file."},
        {"gif8.txt", QByteArray("GIF88a hello"), ""},
        {"notes.docx", QByteArray("hello"), "notes.docx is not a PNG, JPEG, WebP, GIF or plain-text file."},
        {"noext", QByteArray("hello"), "noext is not a PNG, JPEG, WebP, GIF or plain-text file."},
        {"LOG.TXT", QByteArray(200'000, 'a'), ""},
        {"huge.log", QByteArray(200'001, 'a'), "huge.log is larger than 195.3 KB. Paste the relevant lines into your message instead."},
        {"nul.json", QByteArray("{\"a\":1}\0", 8), "nul.json is not plain text."},
        {"latin1.txt", QByteArray("caf\xe9"), "latin1.txt is not plain text."},
    };
    for (const Case& c : cases) {
        auto result = FeedbackFile::check(c.name, c.bytes, {});
        if (c.error.isEmpty()) EXPECT_TRUE(result.has_value()) << c.name.toStdString();
        else {
            ASSERT_FALSE(result.has_value()) << c.name.toStdString();
            EXPECT_EQ(result.error(), c.error);
        }
    }
    // PNG content under a text name is still an image.
    auto image = FeedbackFile::check("shot.txt", pngWithText(), {});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->kind, FeedbackFileKind::image);
    // A text file is redacted, so what is sent can differ in size from the file.
    auto text = FeedbackFile::check("run.log", "saved to C:\\Users\\John Smith\\x.txt", fixtureContext());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->bytes, QByteArray("saved to [path removed]"));
}

TEST(FeedbackFile, RoomForOneMore) {
    auto file = [](qsizetype n) { return FeedbackFile{"f", FeedbackFileKind::image, QByteArray(n, 'x')}; };
    EXPECT_TRUE(FeedbackFile::fits({file(1'000'000), file(1'000'000)}, file(500'000)));
    EXPECT_FALSE(FeedbackFile::fits({file(1'000'000), file(1'000'000)}, file(500'001)));
    EXPECT_FALSE(FeedbackFile::fits({file(1), file(1), file(1)}, file(1)));
    EXPECT_EQ(feedbackSizeText(1), QStringLiteral("1 B"));  // the app's one size rule
    EXPECT_EQ(feedbackSizeText(1'000'000), QStringLiteral("976.6 KB"));
    EXPECT_EQ(feedbackSizeText(1'310'720), QStringLiteral("1.2 MB"));  // 1.25 MB: a half goes to the even digit
}

TEST(FeedbackReport, MembersInOrderAndAbsentOnesLeftOut) {
    FeedbackReport r;
    r.kind = FeedbackKind::idea;
    r.message = QStringLiteral("  dark mode please  ");
    r.contact = QStringLiteral("   ");
    EXPECT_EQ(r.toJson("0.1.16", "windows", "0.1.16-20261115"),
              QByteArray(R"({"kind":"idea","message":"dark mode please","app":{"version":"0.1.16","platform":"windows","build":"0.1.16-20261115"}})"));
    r.contact = QStringLiteral(" a@b.co ");
    r.diagnostics = QStringLiteral("Vorn 0.1.16 (build 0.1.16-20261115)\nwindows: 10");
    r.nps = 0;
    r.attachments = {FeedbackFile{"x.txt", FeedbackFileKind::text, "hi"}};
    EXPECT_EQ(r.toJson("v", "p", "b"),
              QByteArray(R"({"kind":"idea","message":"dark mode please","contact":"a@b.co","diagnostics":"Vorn 0.1.16 (build 0.1.16-20261115)\nwindows: 10","nps":0,"attachments":[{"data":"aGk="}],"app":{"version":"v","platform":"p","build":"b"}})"));
    EXPECT_TRUE(r.previewJson("v", "p", "b").contains(QStringLiteral(R"({"data":"<x.txt, 2 B, sent as base64>"})")));
    EXPECT_EQ(buildDiagnostics(QString("windows"), QString("  Windows 11\t Pro \n")),
              QStringLiteral("Vorn 0.1.16 (build 0.1.16-20261115)\nwindows: Windows 11 Pro"));
    // Without a word given, the line names the system this build runs on, never one the version is not of.
    EXPECT_EQ(buildDiagnostics(std::nullopt, QString("Debian GNU/Linux 12 (bookworm)")),
              QStringLiteral("Vorn 0.1.16 (build 0.1.16-20261115)\n") + diagnosticsOsWord() +
                  QStringLiteral(": Debian GNU/Linux 12 (bookworm)"));
#ifdef Q_OS_WIN
    EXPECT_EQ(diagnosticsOsWord(), QStringLiteral("windows"));
#elif defined(Q_OS_LINUX)
    EXPECT_EQ(diagnosticsOsWord(), QStringLiteral("linux"));
#endif
    EXPECT_EQ(buildProSupportDetails(QString("disk full at /home/jsmith/x"), std::nullopt, 2, {}),
              QStringLiteral("Last Slowdown Detective result: disk full at [path removed] (confidence unknown)\nSaved Care routines: 2"));
}

TEST(FeedbackSheet, FormRulesFilesAndTheExactPreview) {
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    HttpFeedbackApi api(QStringLiteral("https://feedback.invalid"));  // a service to preview for; nothing is sent
    FeedbackSheetController sheet(&api, nullptr, fixtureContext(), [] { return QStringLiteral("Saved Care routines: 1"); });
    sheet.setMessage("hi ");
    EXPECT_FALSE(sheet.valid());
    sheet.setMessage("hi!");
    EXPECT_TRUE(sheet.valid());
    sheet.setContact("me@host");
    EXPECT_FALSE(sheet.contactOk());
    sheet.setContact("");
    EXPECT_TRUE(sheet.contactOk());

    const QString ok = write("a.txt", "fine");
    sheet.addFiles({write("bad.exe", "MZ"), ok});
    EXPECT_EQ(sheet.files().size(), 1);
    EXPECT_EQ(sheet.fileError(), QStringLiteral("bad.exe is not a PNG, JPEG, WebP, GIF or plain-text file."));
    sheet.addFiles({ok, ok, ok, ok});
    EXPECT_EQ(sheet.files().size(), 3);
    EXPECT_EQ(sheet.fileError(), QStringLiteral("You can send up to 3 files, 2.4 MB in total."));
    EXPECT_FALSE(sheet.canAddFiles());
    sheet.removeFile(0);
    EXPECT_TRUE(sheet.canAddFiles());
    sheet.addFiles({dir.filePath("gone.txt")});
    EXPECT_EQ(sheet.fileError(), QStringLiteral("Could not read gone.txt."));

    // The message leaves redacted; the preview is the body that would be sent.
    sheet.setMessage(R"(crash in C:\Users\John Smith\game.exe)");
    sheet.setIncludeBasic(true);
    EXPECT_TRUE(sheet.previewOpen());
    sheet.setIncludeBasic(false);
    EXPECT_TRUE(sheet.previewOpen());
    sheet.setIncludeBasic(true);
    sheet.setIncludePro(true);
    sheet.chooseScore(7);
    sheet.chooseScore(7);
    const FeedbackReport report = sheet.report();
    EXPECT_EQ(report.message, QStringLiteral("crash in [path removed]"));
    EXPECT_FALSE(report.nps.has_value());
    ASSERT_TRUE(report.diagnostics.has_value());
    EXPECT_TRUE(report.diagnostics->startsWith(QStringLiteral("Vorn 0.1.16 (build 0.1.16-20261115)\n") +
                                               diagnosticsOsWord() + QStringLiteral(": ")));
    EXPECT_TRUE(report.diagnostics->endsWith(QStringLiteral("\nSaved Care routines: 1")));
    const QString preview = sheet.previewText();
    EXPECT_TRUE(preview.contains(QStringLiteral(R"("message":"crash in [path removed]")")));
    EXPECT_FALSE(preview.contains(QStringLiteral("John")));
    EXPECT_EQ(QJsonDocument::fromJson(report.toJson("0.1.16", "windows", "b")).object().value("attachments").toArray().size(), 2);
    EXPECT_TRUE(sheet.copyText().startsWith(QStringLiteral("Something is wrong\n\ncrash in C:\\Users")));

    // Without a service nothing is sent: the preview is exactly what Copy puts on the clipboard.
    FeedbackSheetController unsent(nullptr, nullptr, fixtureContext(), [] { return QStringLiteral("Saved Care routines: 1"); });
    unsent.setMessage("it froze");
    unsent.setIncludeBasic(true);
    EXPECT_FALSE(unsent.serviceConfigured());
    EXPECT_EQ(unsent.previewText(), unsent.copyText());
    EXPECT_TRUE(unsent.previewText().startsWith(QStringLiteral("Something is wrong\n\nit froze\n\nVorn 0.1.16 (build ")));
}

}  // namespace

// The sheet's state outlives a close, so a close while a send runs leaves a draft to edit, not one stuck in
// "sending", and the outcome of that send lands on no later opening.
TEST(FeedbackSheet, AClosedSendLeavesTheDraftToEditAndItsOutcomeIsDropped) {
    HttpFeedbackApi api(QStringLiteral("http://example.com"));  // refused on the next turn of the loop: not https
    FeedbackSheetController sheet(&api, nullptr, fixtureContext(), [] { return QString(); });
    sheet.setMessage("it froze");
    sheet.send();
    ASSERT_EQ(sheet.phase(), QStringLiteral("sending"));
    sheet.close();
    EXPECT_EQ(sheet.phase(), QStringLiteral("editing"));
    sheet.reopen();
    QTest::qWait(50);
    EXPECT_EQ(sheet.phase(), QStringLiteral("editing"));
    EXPECT_EQ(sheet.message(), QStringLiteral("it froze"));
    EXPECT_FALSE(sheet.finished());
    // Left open, the same refusal is shown.
    sheet.send();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.phase() == QLatin1String("failed"); }, 2000));
}
