// The control client's reply-to-exception mapping, its probe, the request shapes of the typed operations,
// the pro client and the labs back end's sentences.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "control/control_errors.h"
#include "control/ffi_control_engine.h"
#include "labs/labs_backend.h"
#include "pro/pro_engine.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Records every request and answers {"ok": true}.
class RecordingControl : public JsonControlEngine {
public:
    // This folder is the value the tests below expect as "dataDir", so a request holding
    // "/data/Vorn" got it from the engine and not from the caller.
    RecordingControl() : JsonControlEngine(QStringLiteral("/data/Vorn")) {}
    // The future is already finished when it is returned, so a request is in `sent` as soon as the
    // call comes back and tests may ignore the future. Without reportFinished a waiting test would
    // never wake.
    QFuture<QJsonObject> send(const OrderedJson& request) override {
        sent.append(request);
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        fi.reportResult(reply);
        fi.reportFinished();
        return fi.future();
    }
    // Kept in call order; the tests pick requests out by position.
    QList<OrderedJson> sent;
    QJsonObject reply{{"ok", true}};
};

// Turns a throw into a comparable pair, with "<ok>" standing for no throw. Only ControlException
// is caught, so an exception of another type escapes and fails the test.
std::pair<QString, QString> mapped(const char* text) {
    try {
        FfiControlEngine::decodeReply(QString::fromUtf8(text));
    } catch (const ControlException& e) {
        return {e.code(), e.message()};
    }
    return {QStringLiteral("<ok>"), {}};
}

}  // namespace

TEST(ControlReplies, MapToExceptions) {
    // Code and message fall back separately: a missing or null code becomes "io", a missing or
    // null message becomes "The operation failed." An "ok" that is the string "true" does not
    // count as success, and an "error" that is plain text instead of an object is not used as the
    // message.
    struct Case {
        const char* reply;
        const char* code;
        const char* message;
    } cases[] = {
        {R"({"ok":true,"x":1})", "<ok>", ""},
        {"not json", "io", "The native layer returned a reply Vorn could not read."},
        {"[1,2]", "io", "The native layer returned an unexpected reply."},
        {R"({"ok":false})", "io", "The operation failed."},
        {R"({"ok":"true","error":"plain text"})", "io", "The operation failed."},
        {R"({"ok":false,"error":{"code":"blocked"}})", "blocked", "The operation failed."},
        {R"({"ok":false,"error":{"message":"gone"}})", "io", "gone"},
        {R"({"ok":false,"error":{"code":null,"message":null}})", "io", "The operation failed."},
        {R"({"ok":false,"error":{"code":"unsupported_platform","message":"actions.preview is not available on Windows."}})",
         "unsupported_platform", "actions.preview is not available on Windows."},
        {R"({"ok":false,"error":{"code":"io","message":"The native call returned nothing."}})", "io",
         "The native call returned nothing."},
    };
    for (const Case& c : cases) {
        auto [code, message] = mapped(c.reply);
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.reply;
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.reply;
    }
    // Message first, then the code in brackets; the failure strings expected further down have
    // this same form.
    EXPECT_EQ(ControlException("busy", "Wait.").text(), QStringLiteral("Wait. (busy)"));
}

TEST(ControlClient, WithoutControlExportEveryOperationIsUnsupportedAndProbedOnce) {
    int probes = 0;
    // The loader counts its own runs through a reference, so `probes` is declared before the
    // client and outlives it.
    FfiControlEngine client(QStringLiteral("/data"), [&probes] {
        ++probes;
        return NativeLibrary::load(QStringLiteral(FAKE_NO_CONTROL_LIB));
    });
    EXPECT_EQ(failureOf(client.gamerStatus()), QStringLiteral("Control is not available in this build. (unsupported)"));
    EXPECT_EQ(failureOf(client.cleanupScan()), QStringLiteral("Control is not available in this build. (unsupported)"));
    EXPECT_FALSE(client.libraryHasControl());
    // Checked after two operations and libraryHasControl, so it shows that a negative answer is
    // remembered too and the library is not loaded again for each call.
    EXPECT_EQ(probes, 1);

    // The return type is spelled out because the body only throws; it would otherwise be deduced
    // as void and not fit the loader.
    FfiControlEngine missing(QStringLiteral("/data"), []() -> std::shared_ptr<NativeLibrary> {
        throw LoaderError(QStringLiteral("not found"));
    });
    // A loader that throws counts as having no control, and the LoaderError does not reach the
    // caller.
    EXPECT_FALSE(missing.libraryHasControl());
}

TEST(ControlClient, SendsThroughTheEngineAndDecodes) {
    FfiControlEngine client(QStringLiteral("/data"), [] { return NativeLibrary::load(QStringLiteral(FAKE_OK_LIB)); });
    // The reply has to be set before the call it answers. The later setReply lines change it for
    // the same client.
    setReply("FAKE_CONTROL_REQUEST", R"({"ok":false,"error":{"code":"not_approved","message":"expired"}})");
    EXPECT_EQ(failureOf(client.gamerRevert()), QStringLiteral("expired (not_approved)"));
    setReply("FAKE_CONTROL_REQUEST", R"({"ok":true,"runs":[{"id":"r1"},{"id":"r2"}]})");
    QList<QJsonObject> runs = awaitFuture(client.cleanupHistory());
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].value("id").toString(), QStringLiteral("r2"));
    // "runs" is present but is text, not a list. The future then fails with a type error instead
    // of passing for an empty history.
    setReply("FAKE_CONTROL_REQUEST", R"({"ok":true,"runs":"many"})");
    EXPECT_TRUE(failureOf(client.cleanupHistory()).startsWith(QStringLiteral("type error")));

    FfiControlEngine nulls(QStringLiteral("/data"), [] { return NativeLibrary::load(QStringLiteral(FAKE_NULL_LIB)); });
    EXPECT_EQ(failureOf(nulls.gamerStatus()), QStringLiteral("The native call returned nothing. (io)"));
}

TEST(ControlRequests, DataFolderOnlyWhereTheOperationKeepsState) {
    RecordingControl c;
    c.gamerStatus();
    c.gamerThermal();
    c.gamerRevert();
    c.cleanupCategories();
    c.cleanupScan();
    // An empty selection is not the same as no selection: the scan above leaves "categories" out,
    // while this one sends it as an empty array. Sending both alike would lose that difference.
    c.cleanupScan(QStringList{});
    c.recommendGenerate();
    c.cleanupPreview({QStringLiteral("i1")}, QStringLiteral("p1"));
    // Stops here if a request is missing, since the lines below index up to 7.
    ASSERT_EQ(c.sent.size(), 8);
    EXPECT_EQ(c.sent[0].value("dataDir").toString(), QStringLiteral("/data/Vorn"));
    EXPECT_FALSE(c.sent[1].contains("dataDir"));
    EXPECT_EQ(c.sent[2].value("dataDir").toString(), QStringLiteral("/data/Vorn"));
    // Comparing the whole text also proves that no "dataDir" or other member was added.
    EXPECT_EQ(c.sent[3].toJson(), QByteArray(R"({"op":"cleanup.categories"})"));
    EXPECT_FALSE(c.sent[4].contains("categories"));
    EXPECT_EQ(c.sent[5].value("categories"), QJsonArray{});
    EXPECT_FALSE(c.sent[6].contains("mission"));
    // Members go out in their stated order, "op" first and "dataDir" last, not sorted by name.
    EXPECT_EQ(c.sent[7].toJson(), QByteArray(R"({"op":"cleanup.preview","planId":"p1","itemIds":["i1"],"dataDir":"/data/Vorn"})"));
    // A "dataDir" already in the request is replaced, not kept.
    EXPECT_EQ(c.withDir(OrderedJson{{"dataDir", "/elsewhere"}}).value("dataDir").toString(), QStringLiteral("/data/Vorn"));
    c.reply = QJsonObject{{"ok", true}};
    // A successful reply that carries nothing but "ok" reads as an empty list, unlike a member of
    // the wrong type, which fails the call.
    EXPECT_TRUE(awaitFuture(c.cleanupCategories()).isEmpty());
}

TEST(ProClient, ArgumentsCannotRedirectTheCall) {
    auto control = std::make_shared<RecordingControl>();
    FfiProEngine pro(control);
    pro.call(QStringLiteral("firewall"),
             OrderedJson{{"path", "/x"}, {"op", "cleanup.purge"}, {"dataDir", "/tmp/other"}, {"apply", false}});
    ASSERT_EQ(control->sent.size(), 1);
    // The caller's "op" and "dataDir" are dropped and the engine's own values used: "firewall"
    // becomes "pro.firewall" at the front and the folder goes last. The remaining arguments,
    // "path" and "apply", keep their order between them.
    EXPECT_EQ(control->sent[0].toJson(),
              QByteArray(R"({"op":"pro.firewall","path":"/x","apply":false,"dataDir":"/data/Vorn"})"));
}

TEST(LabsBackend, HistoryWithoutServiceAndErrorSentences) {
    EngineLabsBackend labs(std::make_shared<RecordingControl>(), nullptr);
    // With a null history service the failure arrives through the future, so callers handle it
    // like any other failed call.
    QFuture<QJsonObject> f = labs.history(QJsonObject{{"op", "status"}});
    EXPECT_EQ(failureOf(f), QStringLiteral("EngineException: history is not open"));

    // The parameter is `auto` so that make_exception_ptr stores the concrete type; taking a common
    // base by value would slice it and lose the type the sentence is chosen by.
    auto text = [](auto error) { return labsErrorText(std::make_exception_ptr(error)); };
    // The engine's words are trimmed, given a capital and closed with a full stop. The next case
    // has only blanks, which count as no words, so a stock reason takes their place.
    EXPECT_EQ(text(ControlException("blocked", " that path is protected ")),
              QStringLiteral("Not started. That path is protected. Nothing was changed."));
    EXPECT_EQ(text(ControlException("blocked", "  ")),
              QStringLiteral("Not started. Vorn refused this to keep this PC safe. Nothing was changed."));
    EXPECT_EQ(text(ControlException("unsupported", "")), QStringLiteral("This PC or this build of Vorn cannot do that."));
    EXPECT_EQ(text(ControlException("busy", "x")),
              QStringLiteral("Another Vorn window is changing files right now. Nothing was changed. Try again in a moment."));
    EXPECT_EQ(text(HistoryException("history is not open")),
              QStringLiteral("Vorn could not read its recorded history: History is not open."));
    // With blank words the colon goes as well, so the sentence does not end in an empty tail.
    EXPECT_EQ(text(HistoryException(" ")), QStringLiteral("Vorn could not read its recorded history."));
    EXPECT_EQ(text(std::runtime_error("x")), QStringLiteral("Something went wrong and Vorn could not finish. Nothing was changed."));
    EXPECT_EQ(describeControlError(std::make_exception_ptr(ControlException("bad_request", "no planId"))),
              QStringLiteral("Vorn could not use that request. Nothing was changed."));
}

// An undo or emptying that changed nothing because the run's record refused to be written says why and what to
// do; the engine's words stay behind Details.
TEST(ControlErrors, RecordsThatCannotBeWrittenAreSaidWithTheirReason) {
    // Holds the exception beyond the catch block. Going through decodeReply, not a hand-built
    // exception, also checks that the reply's "reason" reaches the sentence.
    std::exception_ptr error;
    try {
        FfiControlEngine::decodeReply(QString::fromUtf8(
            R"({"error":{"code":"io","message":"the run's journal cannot be written (the file has another name too (a hard link), so it is not written in place), so nothing was put back; the files stay in the holding folder"},"failed":[{"id":"a","reason":"io:TooManyLinks"}],"ok":false,"reason":"io:TooManyLinks"})"));
    } catch (...) {
        error = std::current_exception();
    }
    // A null pointer here means decodeReply did not throw, and a null exception_ptr must not be
    // rethrown.
    ASSERT_TRUE(error);
    EXPECT_EQ(describeControlError(error),
              "Vorn could not write its record of this clean-up, so it changed nothing. The record has a second name, as "
              "when a backup or snapshot tool links Vorn's data folder, and Vorn never writes to a file with two names. "
              "Remove the snapshot's copy, then try again. Your files are still safe in the holding folder.");
    EXPECT_TRUE(controlErrorDetail(error).contains("hard link"));
    // The third argument is the reason. Only the middle of the sentence depends on it:
    // "io:StorageFull" gives the full disk, "io:TooManyLinks" above gives the second name.
    EXPECT_EQ(describeControlError(std::make_exception_ptr(ControlException("io", "x", "io:StorageFull"))),
              "Vorn could not write its record of this clean-up, so it changed nothing. The disk is full. Your files are "
              "still safe in the holding folder.");
    // Without a reason an io failure keeps its general sentence.
    EXPECT_EQ(describeControlError(std::make_exception_ptr(ControlException("io", "x"))),
              "Vorn could not read or write what it needed. Nothing was changed unless a result above says so.");
}

// Every code the engine answers has a sentence that names no operation; the engine's words sit in the detail.
TEST(ControlErrors, EveryEngineCodeHasASentenceAndItsWordsBehindDetails) {
    const char* const codes[] = {"bad_request", "unknown_op", "unsupported_platform", "unsupported", "io", "blocked",
                                 "busy", "not_approved", "stale", "not_implemented", "measurement_failed"};
    for (const char* code : codes) {
        // Each code gets the same message, which names an operation, so a sentence that passed the
        // engine's words through would be caught for that code.
        const auto error = std::make_exception_ptr(ControlException(code, "recommend.generate is not available on Windows."));
        const QString sentence = describeControlError(error);
        EXPECT_FALSE(sentence.contains("recommend.generate")) << code << " " << sentence.toStdString();
        // This is a plain substring check, so for "io" even a word such as "operation" in the
        // sentence would fail it.
        EXPECT_FALSE(sentence.contains(code)) << code;
        EXPECT_TRUE(sentence.endsWith(u'.')) << code;
        const QString detail = controlErrorDetail(error);
        EXPECT_EQ(detail, QStringLiteral("recommend.generate is not available on Windows. (") + code + u')') << code;
    }
    const auto platform = std::make_exception_ptr(ControlException("unsupported_platform", "recommend.generate is not available on Windows."));
    EXPECT_EQ(describeControlError(platform), "This version of Vorn for Windows cannot do that yet. Nothing was changed.");
    EXPECT_EQ(controlErrorDetail(platform), "recommend.generate is not available on Windows. (unsupported_platform)");
    // Without a message there is no detail at all, not a lone "(busy)". An exception that is not a
    // ControlException has none either.
    EXPECT_EQ(controlErrorDetail(std::make_exception_ptr(ControlException("busy", ""))), QString());
    EXPECT_EQ(controlErrorDetail(std::make_exception_ptr(std::runtime_error("x"))), QString());
}

TEST(LabsBackend, LenientReaders) {
    // Numbers become text and nulls are skipped, so three entries give two strings.
    EXPECT_EQ(asStrings(QJsonArray{1, QJsonValue(), "a"}), (QStringList{"1", "a"}));
    EXPECT_TRUE(asStrings(QJsonValue("a")).isEmpty());
    // Text is not parsed as a number: "3" gives no value, while the number 3 gives 3.0.
    EXPECT_FALSE(asDouble(QJsonValue("3")).has_value());
    EXPECT_EQ(asDouble(QJsonValue(3)).value(), 3.0);
    // Entries that are not objects are dropped and the rest kept, so one bad entry does not cost
    // the whole list.
    EXPECT_EQ(asMaps(QJsonArray{QJsonObject{{"a", 1}}, 2}).size(), 1);
    EXPECT_TRUE(asMap(QJsonArray{}).isEmpty());
}
