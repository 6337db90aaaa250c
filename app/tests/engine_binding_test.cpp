// Locating and binding the engine library, the diagnostics client's replies and the history service, against
// small stand-in libraries built by the test suite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <dlfcn.h>

#include <set>

#include "engine/ffi_engine.h"
#include "engine/models.h"
#include "engine/native_library.h"
#include "engine/reply.h"
#include "history/history_service.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;
using ::testing::HasSubstr;

namespace {

// The set stands in for the file system, so the search runs without touching the disk and with a
// fixed program path and working folder. The lambda keeps its own copy of the set, because the
// returned inputs outlive this call.
LocateInputs inputs(std::optional<QString> env, bool developer, std::set<QString> existing) {
    LocateInputs in;
    in.envLibrary = std::move(env);
    in.programPath = QStringLiteral("/opt/vorn/bin/vorn");
    in.currentDir = QStringLiteral("/home/u/work");
    in.developerBuild = developer;
    // An engaged optional answers yes or no; an empty one means that the test itself failed, which
    // is a different outcome from a missing file.
    in.exists = [existing](const QString& p, QString*) -> std::optional<bool> { return existing.count(p) > 0; };
    return in;
}

std::shared_ptr<NativeLibrary> fake(const char* path) { return NativeLibrary::load(QString::fromUtf8(path)); }

int fakeCounter(const char* path, const char* name) {
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    auto fn = reinterpret_cast<int (*)()>(dlsym(h, name));
    return fn ? fn() : -1;
}

}  // namespace

TEST(NativeLibraryLocation, CandidatesInSearchOrder) {
    const QStringList installed = {QStringLiteral("/opt/vorn/bin/libvorn_native.so"),
                                   QStringLiteral("/opt/vorn/bin/lib/libvorn_native.so")};
    // Both are built from the working folder, and the ".." is kept as written rather than
    // resolved.
    const QStringList developer = {QStringLiteral("/home/u/work/build/native/libvorn_native.so"),
                                   QStringLiteral("/home/u/work/../build/native/libvorn_native.so")};
    EXPECT_EQ(nativeLibraryCandidates(inputs(std::nullopt, false, {})), installed);
    // The path from the environment goes first and is passed on unchanged; here a relative one
    // stays relative.
    EXPECT_EQ(nativeLibraryCandidates(inputs(QStringLiteral("x/my.so"), false, {})),
              QStringList{QStringLiteral("x/my.so")} + installed);
    // The working folder's candidates come last, so a developer build still prefers a library next
    // to the program.
    EXPECT_EQ(nativeLibraryCandidates(inputs(QStringLiteral("x/my.so"), true, {})),
              QStringList{QStringLiteral("x/my.so")} + installed + developer);
    // Only the macOS bundle layout looks in the folder above the program, and then before it.
    LocateInputs mac = inputs(std::nullopt, false, {});
    mac.macLayout = true;
    EXPECT_EQ(nativeLibraryCandidates(mac), QStringList{QStringLiteral("/opt/vorn/Frameworks/libvorn_native.so")} + installed);
    EXPECT_FALSE(nativeLibraryCandidates(inputs(std::nullopt, true, {})).join(u' ').contains(QStringLiteral("Frameworks")));
}

TEST(NativeLibraryLocation, FirstExistingCandidateWinsAndIsMadeAbsolute) {
    struct Case {
        std::optional<QString> env;
        std::set<QString> existing;
        QString want;
    } cases[] = {
        {QStringLiteral("/lib/mine.so"), {"/lib/mine.so", "/opt/vorn/bin/libvorn_native.so"}, "/lib/mine.so"},
        {QStringLiteral("/missing.so"), {"/opt/vorn/bin/libvorn_native.so"}, "/opt/vorn/bin/libvorn_native.so"},
        {std::nullopt, {"/opt/vorn/bin/lib/libvorn_native.so"}, "/opt/vorn/bin/lib/libvorn_native.so"},
        {QStringLiteral("rel/mine.so"), {"rel/mine.so"}, "/home/u/work/rel/mine.so"},
    };
    for (const Case& c : cases) EXPECT_EQ(locateNativeLibrary(inputs(c.env, true, c.existing)), c.want);
}

TEST(NativeLibraryLocation, InstalledBuildNeverLooksInTheWorkingFolder) {
    const QString devCandidate = QStringLiteral("/home/u/work/build/native/libvorn_native.so");
    // The file does exist in this set-up, so the failure shows that the candidate is not
    // considered at all. The next check finds it by changing nothing but the developer flag.
    EXPECT_THAT(thrownText([&] { locateNativeLibrary(inputs(std::nullopt, false, {devCandidate})); }).toStdString(),
                HasSubstr("not found"));
    EXPECT_EQ(locateNativeLibrary(inputs(std::nullopt, true, {devCandidate})), devCandidate);
}

TEST(NativeLibraryLocation, NotFoundListsEveryCandidate) {
    // The candidates appear in search order, one per line with two spaces in front, so the message
    // doubles as a record of the search.
    QString message = thrownText([] { locateNativeLibrary(inputs(QStringLiteral("/missing.so"), true, {})); });
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "Vorn native library \"libvorn_native.so\" not found (running from /opt/vorn/bin/vorn). Tried:\n"
        "  /missing.so\n  /opt/vorn/bin/libvorn_native.so\n"
        "  /opt/vorn/bin/lib/libvorn_native.so\n  /home/u/work/build/native/libvorn_native.so\n"
        "  /home/u/work/../build/native/libvorn_native.so\n")))
        << message.toStdString();
    EXPECT_THAT(message.toStdString(), HasSubstr("VORN_NATIVE_LIB"));
    QString withoutEnv = thrownText([] { locateNativeLibrary(inputs(std::nullopt, true, {})); });
    // Without the environment path two installed and two developer candidates remain. Counting the
    // indented lines also shows that nothing else in the message is indented that way.
    EXPECT_EQ(withoutEnv.count(QStringLiteral("\n  ")), 4);
}

TEST(NativeLibraryLocation, InstalledBuildSaysWhatIsMissingAndHowToRestoreIt) {
    const std::string message = thrownText([] { locateNativeLibrary(inputs(std::nullopt, false, {})); }).toStdString();
    EXPECT_THAT(message, HasSubstr("The engine file libvorn_native.so is missing from the Vorn folder /opt/vorn/bin."));
    EXPECT_THAT(message, HasSubstr("Install Vorn again"));
    // Whoever runs an installed build cannot act on build instructions, so none of these words may
    // appear in its message.
    for (const char* developerWords : {"source tree", "cmake", "VORN_NATIVE_LIB", "build"})
        EXPECT_THAT(message, ::testing::Not(HasSubstr(developerWords))) << developerWords;
}

TEST(NativeLibraryLocation, FailingExistenceTestEndsTheSearch) {
    LocateInputs in = inputs(QStringLiteral("/locked/mine.so"), true, {"/opt/vorn/bin/libvorn_native.so"});
    // Replaces the set-based test: every path now answers that it could not be checked, with the
    // reason passed out through the second argument.
    in.exists = [](const QString&, QString* why) -> std::optional<bool> {
        *why = QStringLiteral("Permission denied");
        return std::nullopt;
    };
    // The search stops at the first candidate instead of falling back to the next, so an
    // unreadable override is reported and not silently replaced by another library.
    EXPECT_EQ(thrownText([&] { locateNativeLibrary(in); }),
              QStringLiteral("Cannot check existence of file, path = '/locked/mine.so' (Permission denied)"));
}

TEST(NativeLibraryLocation, ProcessLibraryIsLoadedOnce) {
    // The variable is read when the library is first loaded, so this only holds while nothing
    // earlier in the process has called processNativeLibrary with another path.
    qputenv("VORN_NATIVE_LIB", FAKE_OK_LIB);
    auto first = processNativeLibrary();
    qputenv("VORN_NATIVE_LIB", FAKE_ABI2_LIB);
    // The changed variable has no effect: the same object comes back, still with the first path.
    EXPECT_EQ(processNativeLibrary().get(), first.get());
    EXPECT_EQ(first->path(), QStringLiteral(FAKE_OK_LIB));
}

TEST(DiagnosticsOpen, RefusesEachFaultWithItsMessage) {
    struct Case {
        const char* library;
        std::string want;
    } cases[] = {
        {FAKE_ABI2_LIB, "EngineException: native ABI 2 is not supported (expected 1)"},
        {FAKE_NO_INVESTIGATE_LIB, "Failed to lookup symbol 'vorn_investigate': "},
    };
    for (const Case& c : cases) {
        QString text = thrownText([&] { FfiDiagnosticsEngine::open(fake(c.library)); });
        // Only the start is compared, as the lookup message goes on after the colon with text that
        // is not fixed here.
        EXPECT_TRUE(text.toStdString().starts_with(c.want)) << text.toStdString();
    }
    // A plain text file cannot be loaded as a shared library, so this fails in load, before any
    // ABI or symbol check.
    QString notALibrary = thrownText([] { NativeLibrary::load(QStringLiteral("/etc/hostname")); });
    EXPECT_TRUE(notALibrary.startsWith(QStringLiteral("Failed to load dynamic library '/etc/hostname': ")));
    // A library without control still opens for diagnostics.
    EXPECT_NO_THROW(FfiDiagnosticsEngine::open(fake(FAKE_NO_CONTROL_LIB)));
}

TEST(DiagnosticsReplies, NullRepliesAreEngineErrors) {
    auto engine = FfiDiagnosticsEngine::open(fake(FAKE_NULL_LIB));
    // Direct calls throw, while sample() hands back a future, so its failure is read with
    // failureOf. The text is the same on either path, and for opening the history as well.
    EXPECT_EQ(thrownText([&] { engine->engineVersion(); }), QStringLiteral("EngineException: native call returned null"));
    EXPECT_EQ(failureOf(engine->sample()), QStringLiteral("EngineException: native call returned null"));
    EXPECT_EQ(thrownText([&] { FfiHistoryService::open(fake(FAKE_NULL_LIB), QStringLiteral("/tmp/h.sqlite")); }),
              QStringLiteral("EngineException: native call returned null"));
}

TEST(DiagnosticsReplies, EnvelopeFailuresKeepTheEngineText) {
    auto engine = FfiDiagnosticsEngine::open(fake(FAKE_OK_LIB));
    // A failed envelope without an error gets a default text, and the two calls differ in theirs:
    // "engine error" for a sample, "unknown engine error" for job progress.
    setReply("FAKE_METRICS_SNAPSHOT", R"({"ok":false})");
    EXPECT_EQ(failureOf(engine->sample()), QStringLiteral("EngineException: engine error"));
    setReply("FAKE_JOB_PROGRESS", R"({"ok":false})");
    EXPECT_EQ(thrownText([&] { engine->jobProgress(7); }), QStringLiteral("EngineException: unknown engine error"));
    // An error that is not plain text is kept as compact JSON, so its code is not lost.
    setReply("FAKE_ENGINE_VERSION", R"({"ok":false,"error":{"code":"x"}})");
    EXPECT_EQ(thrownText([&] { engine->engineVersion(); }), QStringLiteral("EngineException: {\"code\":\"x\"}"));
    setReply("FAKE_ENGINE_VERSION", R"({"ok":true,"data":{"engine":"9.9.9"}})");
    EXPECT_EQ(engine->engineVersion(), QStringLiteral("9.9.9"));
    // A reply that cannot be parsed is a FormatException, which keeps it apart from failures the
    // engine reports itself.
    setReply("FAKE_METRICS_SNAPSHOT", "not json");
    EXPECT_TRUE(failureOf(engine->sample()).startsWith(QStringLiteral("FormatException")));
    // A refused job throws from createJob itself, so no job object exists that would need
    // disposing.
    EXPECT_EQ(thrownText([&] { engine->createJob(9, {}); }),
              QStringLiteral("EngineException: could not create the job (invalid options)"));
}

TEST(DiagnosticsReplies, EveryReplyIsHandedBackOnce) {
    auto engine = FfiDiagnosticsEngine::open(fake(FAKE_OK_LIB));
    // The counter runs for as long as the library is loaded, so only the difference belongs to
    // this test.
    int before = fakeCounter(FAKE_OK_LIB, "fake_frees");
    setReply("FAKE_ENGINE_VERSION", "{\"ok\":true,\"data\":{\"engine\":\"1\"}}");
    engine->engineVersion();
    // These bytes are not valid UTF-8, so decoding fails. The reply has to be freed on that path
    // too, which is why two frees are expected for one good and one broken reply.
    setReply("FAKE_METRICS_SNAPSHOT", "\xff\xfe");
    EXPECT_TRUE(failureOf(engine->sample()).startsWith(QStringLiteral("FormatException")));
    EXPECT_EQ(fakeCounter(FAKE_OK_LIB, "fake_frees") - before, 2);
}

TEST(DiagnosticsReplies, JobResultsAndReleaseOnce) {
    auto engine = FfiDiagnosticsEngine::open(fake(FAKE_OK_LIB));
    // 3.0 counts as an integer because it has no fraction. The fields cancelled and
    // hardlinksSkipped are left out on purpose: the first then reads as false, the second as not
    // given.
    setReply("FAKE_JOB_RUN", R"({"ok":true,"data":{"entries":[{"path":"/a","kind":"file","bytes":3}],
        "total_bytes":3.0,"skipped":0,"truncated":false}})");
    auto job = engine->startFilesScan({QStringLiteral("/a")});
    FilesScanResult r = awaitFuture(job->result());
    EXPECT_EQ(r.entries.size(), 1);
    EXPECT_EQ(r.totalBytes, 3);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.hardlinksSkipped.has_value());
    job->dispose();
    // A second dispose has to be accepted, so callers need not track whether the job was already
    // released.
    job->dispose();
    // A fraction where a scan entry needs an integer refuses the whole reply.
    setReply("FAKE_JOB_RUN", R"({"ok":true,"data":{"entries":[{"path":"/a","kind":"file","bytes":1.5}],
        "total_bytes":1,"skipped":0,"truncated":false}})");
    EXPECT_THAT(failureOf(engine->startFilesScan({QStringLiteral("/a")})->result()).toStdString(), HasSubstr("type error"));
}

TEST(Models, StrictReadersNameTheField) {
    // Whole numbers may arrive as 8.0, and the percentages mix 1 with 2.5; both forms must be
    // read.
    QJsonObject cpu{{"brand", "x"}, {"logical_cores", 8.0}, {"usage_percent", 1}, {"per_core_percent", QJsonArray{1, 2.5}}};
    QJsonObject memory{{"total_bytes", 1}, {"used_bytes", 1}, {"available_bytes", 1}, {"swap_total_bytes", 0},
                       {"swap_used_bytes", 0}};
    QJsonObject disk{{"name", "d"}, {"mount_point", "/"}, {"file_system", "ext4"}, {"total_bytes", 9},
                     {"available_bytes", 1}, {"removable", false}, {"read_only", false}};
    QJsonObject snap{{"taken_at_unix_ms", 1}, {"os_name", "Linux"}, {"os_version", "12"}, {"cpu", cpu},
                     {"memory", memory}, {"disks", QJsonArray{disk}}, {"top_processes_by_cpu", QJsonArray{}},
                     {"top_processes_by_memory", QJsonArray{}}};
    EXPECT_EQ(Snapshot::fromJson(snap).cpu.logicalCores, 8);
    // The copy detaches when it is changed, so snap stays complete.
    QJsonObject noName = snap;
    noName.remove("os_name");
    // An absent field is treated like a null one, and the message names the field and the expected
    // type, so a mismatch with the engine can be traced to one member.
    EXPECT_EQ(thrownText([&] { Snapshot::fromJson(noName); }),
              QStringLiteral("EngineException: schema mismatch: field \"os_name\" expected text, got null"));
    QJsonObject diskNoReadOnly = disk;
    diskNoReadOnly.remove("read_only");
    EXPECT_EQ(thrownText([&] { DiskMetrics::fromJson(diskNoReadOnly); }),
              QStringLiteral("EngineException: schema mismatch: field \"read_only\" expected truth value, got null"));
    // Everything here is valid except the severity, which is not one of the known ones. It is
    // refused with its text in the message rather than mapped to some default.
    QJsonObject finding{{"id", "a"}, {"severity", "fatal"}, {"title", "t"}, {"summary", "s"},
                        {"evidence", QJsonArray{}}, {"next_steps", QJsonArray{}}, {"read_only", true}};
    EXPECT_THAT(thrownText([&] { Finding::fromJson(finding); }).toStdString(), HasSubstr("fatal"));
}

TEST(HistoryService, RepliesClosingAndTheClosedState) {
    auto lib = fake(FAKE_OK_LIB);
    setReply("FAKE_HISTORY_OPEN", R"({"ok":false,"error":"file is not a database"})");
    EXPECT_EQ(thrownText([&] { FfiHistoryService::open(lib, QStringLiteral("/tmp/h.sqlite")); }),
              QStringLiteral("EngineException: file is not a database"));
    // Opening can succeed and still carry a warning: the reason why no backup was kept is
    // available from the service.
    setReply("FAKE_HISTORY_OPEN", R"({"ok":true,"data":{"handle":5,"recovered_from":null,"backup_not_kept":"no copy"}})");
    EXPECT_EQ(FfiHistoryService::open(lib, QStringLiteral("/tmp/h.sqlite"))->backupNotKept(), QStringLiteral("no copy"));
    setReply("FAKE_HISTORY_OPEN", R"({"ok":true,"data":{"handle":4,"recovered_from":"/tmp/old"}})");
    auto service = FfiHistoryService::open(lib, QStringLiteral("/tmp/h.sqlite"));
    EXPECT_EQ(service->handle(), 4u);
    // The reply has no backup_not_kept, which reads as an empty optional and not as empty text.
    EXPECT_FALSE(service->backupNotKept());

    QJsonObject status{{"op", "status"}};
    setReply("FAKE_HISTORY_REQUEST", R"({"ok":false,"error":"invalid request: unknown op"})");
    EXPECT_EQ(failureOf(service->request(status)), QStringLiteral("EngineException: invalid request: unknown op"));
    // History requests have a default text of their own for a failure without an error.
    setReply("FAKE_HISTORY_REQUEST", R"({"ok":false})");
    EXPECT_EQ(failureOf(service->request(status)), QStringLiteral("EngineException: unknown history error"));
    // Success alone is not enough: the data must be an object, so null is refused instead of being
    // read as an empty result.
    setReply("FAKE_HISTORY_REQUEST", R"({"ok":true,"data":null})");
    EXPECT_THAT(failureOf(service->request(status)).toStdString(), HasSubstr("type error"));
    setReply("FAKE_HISTORY_REQUEST", R"({"ok":true,"data":{"samples":3}})");
    EXPECT_EQ(awaitFuture(service->request(status)).value("samples").toInt(), 3);

    // Earlier services in this process use the same counter, so the value is taken right before
    // closing. Two calls to close must reach the library once, as the handle is no longer valid
    // after the first.
    int closes = fakeCounter(FAKE_OK_LIB, "fake_history_closes");
    service->close();
    service->close();
    EXPECT_EQ(fakeCounter(FAKE_OK_LIB, "fake_history_closes") - closes, 1);
    // A good reply is prepared, so that the request can fail only because the service is closed.
    setReply("FAKE_HISTORY_REQUEST", R"({"ok":true,"data":{}})");
    try {
        awaitFuture(service->request(status));
        // Without this line a request that succeeds would leave the test passing.
        ADD_FAILURE() << "a closed service answered";
    } catch (const HistoryException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("history is closed"));
    }
}

TEST(RealEngine, BindsAndAnswers) {
    auto engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)));
    EXPECT_EQ(engine->abiVersion(), 1u);
    EXPECT_FALSE(engine->engineVersion().isEmpty());
}

TEST(DiagnosticsReplies, JobOptionsAreExactlyTheDocumentedOnes) {
    auto engine = FfiDiagnosticsEngine::open(fake(FAKE_OK_LIB));
    // Found with RTLD_NOLOAD, so this asks the instance that open has just loaded, not a second
    // copy.
    void* h = dlopen(FAKE_OK_LIB, RTLD_NOW | RTLD_NOLOAD);
    auto lastOptions = reinterpret_cast<const char* (*)()>(dlsym(h, "fake_last_options"));
    ASSERT_TRUE(lastOptions);
    // Both jobs run into this reply, which lets their results finish at once; the options are what
    // is being tested.
    setReply("FAKE_JOB_RUN", R"({"ok":false,"error":"stopped"})");
    auto xray = engine->startXRay(QStringLiteral("/r"));
    // The options reach the library before startXRay returns, so they can be read straight away.
    // They must be read before the next start, which replaces them.
    EXPECT_STREQ(lastOptions(), R"({"root":"/r"})");
    // Only the roots are passed in; the two other members are the defaults, and they are written
    // out rather than left to the engine.
    auto files = engine->startFilesScan({QStringLiteral("/a")});
    // The members keep their stated order.
    EXPECT_STREQ(lastOptions(), R"({"roots":["/a"],"hash_duplicates":false,"max_entries":250000})");
    // Both results are awaited before the job is cancelled and released, so the calls below act on
    // a job that has already ended.
    EXPECT_EQ(failureOf(xray->result()), QStringLiteral("EngineException: stopped"));
    EXPECT_EQ(failureOf(files->result()), QStringLiteral("EngineException: stopped"));
    xray->cancel();
    xray->dispose();
    xray->cancel();  // harmless after release
}
