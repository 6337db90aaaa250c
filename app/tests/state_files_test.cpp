// The app's state files against what another program of the same user could plant in the data folder: a link
// to an outside file at the file's name or at a temporary name, a link to an endless device, a pipe, a folder,
// a file past the bound. Every store answers (a hang fails the test), reads its defaults or the damaged-file
// recovery, leaves the outside file as it was, and saves again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include "engine/atomic_file.h"
#include "engine/engine_errors.h"
#include "history/history_controller.h"
#include "history/open_history.h"
#include "metrics/beta_metrics.h"
#include "pro/detective_store.h"
#include "pro/expert_rules.h"
#include "pro/json_text.h"
#include "pro/routine_store.h"
#include "pro/routines_controller.h"
#include "scripted_control.h"
#include "startup/app_prefs.h"
#include "test_support.h"
#include "updates/update_journal.h"
#include "updates/update_state.h"

QT_BEGIN_NAMESPACE
// Failures print texts as texts.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace vorn;
using vorn::test::ScriptedControl;
using ::testing::HasSubstr;

namespace {

const QByteArray kOutside = "{\"outside\": \"the user's other file\"}\n";

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The set-aside copies beside `path`, by name.
QStringList asidesOf(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".damaged-*")},
                                               QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
}

struct stat entryOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

// A character device that reads zeros without end. Made inside the fixture where the process may make device
// nodes, so that a writer that followed links could only ever replace this copy, never the system's.
QString endlessDevice(const QString& folder) {
    const QString node = folder + QStringLiteral("/zero");
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0) {
        const int fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK);
        char c = 1;
        const bool reads = fd >= 0 && ::read(fd, &c, 1) == 1 && c == 0;
        if (fd >= 0) ::close(fd);
        if (reads) return node;
        ::unlink(QFile::encodeName(node).constData());
    }
    return QStringLiteral("/dev/zero");
}

// While it lives, the process may take only a few GiB more address space: a reader that reads an endless
// device without a bound then fails on its own allocation instead of taking the machine's memory.
class AddressSpaceCap {
public:
    AddressSpaceCap() {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        capped_ = pages > 0 && ::getrlimit(RLIMIT_AS, &old_) == 0;
        if (!capped_) return;
        rlimit cap = old_;
        const rlim_t wanted = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(4) << 30);
        if (cap.rlim_cur == RLIM_INFINITY || cap.rlim_cur > wanted) cap.rlim_cur = wanted;
        capped_ = ::setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap() {
        if (capped_) ::setrlimit(RLIMIT_AS, &old_);
    }

private:
    rlimit old_{};
    bool capped_ = false;
};

// Runs `f` on a thread of its own and waits for it generously: a load that blocks fails the test instead of
// stopping it. A blocked reader of the pipe is freed by opening its other end; one that cannot be freed ends
// the program with the failure, as a hang would.
template <typename T>
std::optional<T> answered(const char* what, const QString& pipe, std::function<T()> f) {
    auto promise = std::make_shared<std::promise<std::optional<T>>>();
    std::future<std::optional<T>> result = promise->get_future();
    std::thread worker([promise, f = std::move(f)] {
        try {
            promise->set_value(f());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
            promise->set_value(std::nullopt);
        }
    });
    using namespace std::chrono_literals;
    if (result.wait_for(30s) == std::future_status::ready) {
        worker.join();  // nothing of the call outlives it
        return result.get();
    }
    // A blocked call is left to its thread, which the end of the program takes with it.
    worker.detach();
    ADD_FAILURE() << what << " did not answer";
    if (!pipe.isEmpty()) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    if (result.wait_for(30s) == std::future_status::ready) return result.get();
    std::fprintf(stderr, "%s is still blocked; ending the test program\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// One store over one file: what it shows after loading, and one change saved.
class Session {
public:
    virtual ~Session() = default;
    virtual QString shown() = 0;
    virtual bool save() = 0;
    // The notice the store shows after its load, where its rules have one.
    virtual QString notice() { return {}; }
};

struct StoreCase {
    const char* name;
    QString file;            // relative to the data folder
    qint64 limit;            // the store's bound
    QByteArray valid;        // a text the store would read; planted outside, so reading through a link shows
    QString defaults;        // shown with nothing readable
    QString saved;           // shown after the change from the defaults
    bool setsAside;          // a damaged file is kept as "<name>.damaged-<ms>"
    bool tellsAtLoad;        // the load shows a notice naming the file set aside
    std::function<std::unique_ptr<Session>(const QString& data)> open;
};

template <typename T>
void toMainThread(T* object) {
    object->moveToThread(QCoreApplication::instance()->thread());
}

class PrefsSession : public Session {
public:
    explicit PrefsSession(const QString& data) : prefs_(FileAppPrefs::inDirectory(data)) { toMainThread(prefs_.get()); }
    QString shown() override {
        return QStringLiteral("seen=%1 asked=%2").arg(int(prefs_->onboardingSeen())).arg(int(prefs_->carePolicyAsked()));
    }
    bool save() override {
        prefs_->setOnboardingSeen(true);
        return bytesOf(prefs_->path()) == uiPrefsText(true, false);
    }

private:
    std::unique_ptr<FileAppPrefs> prefs_;
};

class HistoryPrefsSession : public Session {
public:
    explicit HistoryPrefsSession(const QString& data) : prefs_(data + QStringLiteral("/history_prefs.json")) {
        recording_ = prefs_.readRecording();
    }
    QString shown() override { return QStringLiteral("recording=%1").arg(int(recording_)); }
    bool save() override {
        prefs_.writeRecording(true);
        return true;
    }

private:
    FileHistoryPrefs prefs_;
    bool recording_ = false;
};

class CountersSession : public Session {
public:
    explicit CountersSession(const QString& data) : metrics_([] { return QDate(2026, 1, 2); }) {
        metrics_.attach(data + QStringLiteral("/beta_stats.json"));
        toMainThread(&metrics_);
    }
    QString shown() override {
        return QStringLiteral("enabled=%1 since=%2 counts=%3").arg(int(metrics_.enabled())).arg(metrics_.since()).arg(int(metrics_.hasCounts()));
    }
    bool save() override {
        metrics_.setEnabled(true);
        metrics_.record(QStringLiteral("undos"), 2);
        return true;
    }

private:
    BetaMetrics metrics_;
};

class RulesSession : public Session {
public:
    explicit RulesSession(const QString& data) : rules_(data + QStringLiteral("/expert_rules.json"), [] { return 0; }) {
        toMainThread(&rules_);
    }
    QString shown() override { return QStringLiteral("minAgeDays=%1").arg(rules_.minAgeDays()); }
    bool save() override {
        rules_.setMinAgeDays(7);
        return rules_.saveError().isEmpty();
    }
    QString notice() override { return rules_.notice(); }

private:
    ExpertRulesStore rules_;
};

class RoutinesSession : public Session {
public:
    explicit RoutinesSession(const QString& data)
        : controller_(std::make_shared<ScriptedControl>(), RoutineStore(data), [] { return qint64(1); }) {
        toMainThread(&controller_);
    }
    QString shown() override {
        QStringList names;
        for (const Routine& r : controller_.routineList()) names << r.name;
        return QStringLiteral("routines=") + names.join(u',');
    }
    bool save() override {
        return controller_.save({QStringLiteral("storage")}, {}, QStringLiteral("Weekly"), false).isEmpty() &&
               controller_.error().isEmpty();
    }
    QString notice() override { return controller_.error(); }

private:
    RoutinesController controller_;
};

class DetectiveSession : public Session {
public:
    explicit DetectiveSession(const QString& data) : store_(data) { entries_ = store_.load(); }
    QString shown() override {
        QStringList summaries;
        for (const SavedInvestigation& s : entries_) summaries << s.summary;
        return QStringLiteral("investigations=") + summaries.join(u',');
    }
    bool save() override {
        SavedInvestigation s;
        s.atMs = 5;
        s.window = QStringLiteral("24 h");
        s.summary = QStringLiteral("Saved");
        return store_.save({s});
    }

private:
    DetectiveStore store_;
    QList<SavedInvestigation> entries_;
};

class UpdateStateSession : public Session {
public:
    explicit UpdateStateSession(const QString& data) : store_(data + QStringLiteral("/updates.json")) {
        state_ = store_.load();
    }
    QString shown() override {
        return QStringLiteral("channel=%1 autoCheck=%2").arg(state_.channel.value_or(QStringLiteral("-"))).arg(int(state_.autoCheck.value_or(true)));
    }
    bool save() override {
        state_.channel = QStringLiteral("beta");
        store_.save(state_);
        return true;
    }

private:
    FileUpdateStore store_;
    UpdateState state_;
};

class FloorSession : public Session {
public:
    explicit FloorSession(const QString& data) : floor_(data + QStringLiteral("/feed-floor.json")) {
        value_ = floor_.floorFor(QStringLiteral("windows/stable"));
    }
    QString shown() override { return QStringLiteral("floor=%1").arg(value_); }
    bool save() override {
        floor_.raise(QStringLiteral("windows/stable"), 5);
        return true;
    }

private:
    SequenceFloor floor_;
    qint64 value_ = 0;
};

class PendingSession : public Session {
public:
    explicit PendingSession(const QString& data) : journal_(data) { record_ = journal_.read(); }
    QString shown() override {
        return record_ ? QStringLiteral("pending=") + record_->value(QStringLiteral("to")).toString() : QStringLiteral("pending=none");
    }
    bool save() override {
        journal_.update(QJsonObject{{"from", "1.0.0"}, {"to", "2.0.0"}});
        return true;
    }

private:
    UpdateJournal journal_;
    std::optional<QJsonObject> record_;
};

class FailuresSession : public Session {
public:
    explicit FailuresSession(const QString& data) : journal_(data) { count_ = journal_.failuresFor(QStringLiteral("2.0.0")); }
    QString shown() override { return QStringLiteral("failures=%1").arg(count_); }
    bool save() override {
        journal_.recordFailure(QStringLiteral("2.0.0"));
        return true;
    }

private:
    UpdateJournal journal_;
    qint64 count_ = 0;
};

QByteArray routinesText() {
    Routine r;
    r.id = QStringLiteral("r1");
    r.name = QStringLiteral("Outside");
    r.checks = {QStringLiteral("storage")};
    return RoutineStore::text({r});
}

QByteArray detectiveText() {
    SavedInvestigation s;
    s.atMs = 1;
    s.window = QStringLiteral("1 h");
    s.summary = QStringLiteral("Outside");
    return jsontext::array({s.toJson()});
}

QByteArray updateStateText() {
    UpdateState s = UpdateState::fresh();
    s.channel = QStringLiteral("outside");
    s.autoCheck = true;
    return s.toJsonText();
}

template <typename S>
std::function<std::unique_ptr<Session>(const QString&)> opener() {
    return [](const QString& data) -> std::unique_ptr<Session> { return std::make_unique<S>(data); };
}

std::vector<StoreCase> storeCases() {
    return {
        {"ui prefs", "ui_prefs.json", kSmallStateFileLimit, R"({"onboardingSeen":true,"carePolicyAsked":true})",
         "seen=0 asked=0", "seen=1 asked=0", false, false, opener<PrefsSession>()},
        {"history prefs", "history_prefs.json", kSmallStateFileLimit, R"({"recording":true})", "recording=0",
         "recording=1", false, false, opener<HistoryPrefsSession>()},
        {"usage counters", "beta_stats.json", kSmallStateFileLimit,
         R"({"enabled":true,"since":"2020-01-01","counts":{"undos":3}})", "enabled=0 since= counts=0",
         "enabled=1 since=2026-01-02 counts=1", false, false, opener<CountersSession>()},
        {"cleanup rules", "expert_rules.json", kListStateFileLimit, R"({"excluded":[],"minBytes":0,"minAgeDays":90})",
         "minAgeDays=0", "minAgeDays=7", true, true, opener<RulesSession>()},
        {"routines", "pro/routines.json", kListStateFileLimit, routinesText(), "routines=", "routines=Weekly", true, true,
         opener<RoutinesSession>()},
        {"investigations", "pro/detective.json", kListStateFileLimit, detectiveText(), "investigations=",
         "investigations=Saved", true, false, opener<DetectiveSession>()},
        {"update state", "updates.json", kSmallStateFileLimit, updateStateText(), "channel=- autoCheck=0",
         "channel=beta autoCheck=0", false, false, opener<UpdateStateSession>()},
        {"feed floor", "feed-floor.json", kSmallStateFileLimit, R"({"windows/stable":99})", "floor=0", "floor=5", false, false,
         opener<FloorSession>()},
        {"pending update", "pending-update.json", kSmallStateFileLimit, R"({"from":"1.0.0","to":"9.9.9"})",
         "pending=none", "pending=2.0.0", false, false, opener<PendingSession>()},
        {"update failures", "update-failures.json", kSmallStateFileLimit, R"({"2.0.0":7})", "failures=0", "failures=1",
         false, false, opener<FailuresSession>()},
    };
}

enum class Plant { linkAtFile, linkAtTemporaryNames, linkToEndlessDevice, pipe, folder, pastTheBound, tooDeep };

const char* plantName(Plant p) {
    switch (p) {
    case Plant::linkAtFile: return "a link to an outside file at the file's name";
    case Plant::linkAtTemporaryNames: return "links to an outside file at the temporary names";
    case Plant::linkToEndlessDevice: return "a link to an endless device";
    case Plant::pipe: return "a named pipe";
    case Plant::folder: return "a folder";
    case Plant::pastTheBound: return "a file past the bound";
    case Plant::tooDeep: return "nesting past the parser's limit";
    }
    return "";
}

// The first temporary name the writer tries in these tests; a link waits there.
const QString kFirstSuffix = QStringLiteral("00000000000000aa");

}  // namespace

namespace {

// Every entry below `folder` with its bytes (a link as its target's text), so that any change shows.
QStringList treeOf(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        out << p.mid(folder.size()) + u'=' +
                   (info.isSymLink() ? info.symLinkTarget() : info.isDir() ? QStringLiteral("<folder>") : QString::fromUtf8(bytesOf(p)));
    }
    out.sort();
    return out;
}

// The data folder held, then moved away and a link put at its name that leads outside.
struct ExchangedFolder {
    QTemporaryDir root;
    QString data = root.filePath(QStringLiteral("data"));
    QString away = root.filePath(QStringLiteral("data-away"));
    QString outside = root.filePath(QStringLiteral("outside"));
    int said = 0;

    ExchangedFolder() {
        QDir().mkpath(data);
        writeBytes(outside + QStringLiteral("/kept.txt"), "the user's own file");
        EXPECT_TRUE(holdDataFolder(data, [this] { ++said; }));
    }
    ~ExchangedFolder() { releaseDataFolder(); }
    void exchange(bool withLink = true) {
        ASSERT_EQ(::rename(QFile::encodeName(data).constData(), QFile::encodeName(away).constData()), 0);
        if (withLink) ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(data).constData()), 0);
    }
};

}  // namespace

// The data folder is held for the app's run: exchanged for a link (or moved away) while a store is open, its
// next save writes nothing anywhere, neither through the link nor into the folder that was moved, and the loss
// is said once.
TEST(StateFilesHeldFolder, AFolderExchangedForALinkWhileTheAppRunsGetsNothingWritten) {
    for (const bool withLink : {true, false}) {
        for (const StoreCase& c : storeCases()) {
            SCOPED_TRACE(std::string(c.name) + (withLink ? " with a link at the folder's name" : " with the folder moved"));
            ExchangedFolder f;
            std::unique_ptr<Session> session = c.open(f.data);
            ASSERT_TRUE(session);
            const QStringList outsideBefore = treeOf(f.outside);
            const QStringList dataBefore = treeOf(f.data);
            ASSERT_NO_FATAL_FAILURE(f.exchange(withLink));
            bool saved = false;
            try {
                saved = session->save();
                saved = session->save() && saved;
            } catch (const FileSystemError& e) {
                EXPECT_THAT(e.message().toStdString(), HasSubstr("was moved or replaced while Vorn was running"));
            }
            QCoreApplication::processEvents();
            EXPECT_EQ(treeOf(f.outside), outsideBefore);
            EXPECT_EQ(treeOf(f.away), dataBefore);
            EXPECT_LE(f.said, 1);
            EXPECT_FALSE(dataFolderInPlace());
            // What the store shows after its save is its own; the save never claimed a file it did not write.
            (void)saved;
        }
    }
}

// The history the app cannot read is set aside inside the held folder only: exchanged for a link just before,
// nothing is moved, nothing is written outside, and the history pages say history could not be opened.
TEST(StateFilesHeldFolder, AHistorySetAsideAfterTheFolderWasExchangedMovesNothing) {
    ExchangedFolder f;
    writeBytes(f.data + QStringLiteral("/history.sqlite"), "not a database");
    writeBytes(f.data + QStringLiteral("/history.sqlite-wal"), "its log");
    writeBytes(f.outside + QStringLiteral("/history.sqlite"), "an outside file of the same name");
    const QStringList outsideBefore = treeOf(f.outside);
    const QStringList dataBefore = treeOf(f.data);
    OpenHistoryEnv env;
    int opens = 0;
    env.open = [&](const QString&) -> std::shared_ptr<HistoryService> {
        if (opens++ == 0) f.exchange();
        throw HistoryException(QStringLiteral("history database error: file is not a database"));
    };
    env.restoreRecording = false;
    env.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3)); };
    const HistoryOpenResult r = openHistoryResult(f.data, env);
    EXPECT_FALSE(r.controller);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(treeOf(f.outside), outsideBefore);
    EXPECT_EQ(treeOf(f.away), dataBefore);
    EXPECT_EQ(f.said, 1);
}

TEST(StateFilesPlanted, EveryStoreAnswersKeepsTheOutsideFileAndSavesAgain) {
    const Plant plants[] = {Plant::linkAtFile, Plant::linkAtTemporaryNames, Plant::linkToEndlessDevice, Plant::pipe,
                            Plant::folder,     Plant::pastTheBound,         Plant::tooDeep};
    for (const StoreCase& c : storeCases()) {
        for (Plant plant : plants) {
            SCOPED_TRACE(std::string(c.name) + " with " + plantName(plant));
            QTemporaryDir root;
            ASSERT_TRUE(root.isValid());
            const QString data = root.filePath(QStringLiteral("data"));
            const QString outside = root.filePath(QStringLiteral("outside/secret.json"));
            writeBytes(outside, c.valid);
            const QByteArray outsideBefore = bytesOf(outside);
            const QString path = data + u'/' + c.file;
            const QString name = QFileInfo(path).fileName();
            QDir().mkpath(QFileInfo(path).absolutePath());
            const QByteArray target = QFile::encodeName(path);
            const QByteArray outsideName = QFile::encodeName(outside);
            QString pipe, device;
            switch (plant) {
            case Plant::linkAtFile: ASSERT_EQ(::symlink(outsideName.constData(), target.constData()), 0); break;
            case Plant::linkAtTemporaryNames:
                for (const QString& t : {path + QStringLiteral(".tmp"), path + QStringLiteral(".tmp-") + kFirstSuffix})
                    ASSERT_EQ(::symlink(outsideName.constData(), QFile::encodeName(t).constData()), 0);
                break;
            case Plant::linkToEndlessDevice:
                device = endlessDevice(root.path());
                ASSERT_EQ(::symlink(QFile::encodeName(device).constData(), target.constData()), 0);
                break;
            case Plant::pipe:
                pipe = path;
                ASSERT_EQ(::mkfifo(target.constData(), 0600), 0);
                break;
            case Plant::folder: writeBytes(path + QStringLiteral("/kept.txt"), "kept"); break;
            case Plant::pastTheBound: {
                QFile big(path);
                ASSERT_TRUE(big.open(QIODevice::WriteOnly));
                big.write(c.valid);
                ASSERT_TRUE(big.resize(c.limit + 1));
                break;
            }
            case Plant::tooDeep: writeBytes(path, QByteArray(2000, '[') + QByteArray(2000, ']')); break;
            }
            struct stat deviceBefore {};
            if (!device.isEmpty()) deviceBefore = entryOf(device);

            std::optional<AddressSpaceCap> cap;
            if (plant == Plant::linkToEndlessDevice) cap.emplace();
            std::optional<std::shared_ptr<Session>> session = answered<std::shared_ptr<Session>>(
                "the load", pipe, [&] { return std::shared_ptr<Session>(c.open(data)); });
            ASSERT_TRUE(session && *session);
            EXPECT_EQ((*session)->shown(), c.defaults);
            const bool damaged = plant != Plant::linkAtTemporaryNames;
            if (c.tellsAtLoad && damaged)
                EXPECT_THAT((*session)->notice().toStdString(), HasSubstr(name.toStdString() + ".damaged-"));

            TemporaryNamesForTesting names([n = 0]() mutable {
                return n++ == 0 ? kFirstSuffix : QStringLiteral("%1").arg(n, 16, 10, QChar(u'0'));
            });
            const std::optional<bool> saved = answered<bool>("the save", pipe, [&] { return (*session)->save(); });
            EXPECT_EQ(saved, std::optional<bool>(true));
            const std::optional<QString> again = answered<QString>("the load after the save", {}, [&] {
                std::unique_ptr<Session> s = c.open(data);
                return s->shown();
            });
            EXPECT_EQ(again, std::optional<QString>(c.saved));
            cap.reset();

            EXPECT_EQ(bytesOf(outside), outsideBefore);
            EXPECT_TRUE(S_ISREG(entryOf(path).st_mode)) << "the saved file is a regular file, not what was planted";
            EXPECT_EQ(entryOf(path).st_mode & 0777, 0600u);
            if (!device.isEmpty()) {
                EXPECT_TRUE(S_ISCHR(entryOf(device).st_mode));
                EXPECT_EQ(entryOf(device).st_rdev, deviceBefore.st_rdev);
            }
            const QStringList asides = asidesOf(path);
            const QString aside = QFileInfo(path).absolutePath() + u'/' + asides.value(0);
            if (plant == Plant::folder) {
                ASSERT_EQ(asides.size(), 1);
                EXPECT_EQ(bytesOf(aside + QStringLiteral("/kept.txt")), "kept");
            }
            if (c.setsAside && damaged) EXPECT_EQ(asides.size(), 1) << "kept aside once";
            if (c.setsAside && plant == Plant::linkAtFile) {
                EXPECT_TRUE(S_ISLNK(entryOf(aside).st_mode)) << "the link itself was set aside";
            }
            const QStringList left = QDir(QFileInfo(path).absolutePath()).entryList({name + QStringLiteral(".tmp*")},
                                                                                   QDir::AllEntries | QDir::System);
            if (plant == Plant::linkAtTemporaryNames)
                EXPECT_EQ(left, (QStringList{name + QStringLiteral(".tmp"), name + QStringLiteral(".tmp-") + kFirstSuffix}))
                    << "fresh entries at temporary names are left alone";
            else
                EXPECT_EQ(left, QStringList());
        }
    }
}

TEST(StateFileRead, RefusesWhatIsNotASmallRegularFileAndNamesIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.path();
    writeBytes(dir + "/ok.json", "{\"a\":1}");
    writeBytes(dir + "/outside.json", "{\"a\":2}");
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/outside.json").constData(), QFile::encodeName(dir + "/link.json").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.json").constData(), 0600), 0);
    QDir().mkpath(dir + "/folder.json");
    writeBytes(dir + "/big.json", QByteArray(65, ' '));
    writeBytes(dir + "/exact.json", QByteArray(64, ' '));
    writeBytes(dir + "/latin1.json", "{\"a\":\"caf\xe9\"}");
    struct Case {
        const char* file;
        bool read;
        bool absent;
        const char* error;  // a part of the error text
    } cases[] = {
        {"ok.json", true, false, ""},
        {"exact.json", true, false, ""},
        {"missing.json", false, true, ""},
        {"ok.json/under-a-file.json", false, true, ""},
        {"link.json", false, false, "link.json is a link, not a file; it was not followed"},
        {"pipe.json", false, false, "pipe.json is not a regular file"},
        {"folder.json", false, false, "folder.json is a folder, not a file"},
        {"big.json", false, false, "big.json is larger than 64 bytes"},
        {"latin1.json", false, false, "latin1.json is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<StateFileText> got =
            answered<StateFileText>("the read", {}, [&] { return readStateFile(dir + u'/' + c.file, 64); });
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text.has_value(), c.read);
        EXPECT_EQ(got->absent, c.absent);
        if (*c.error) EXPECT_THAT(got->error.toStdString(), HasSubstr(dir.toStdString() + "/" + c.error));
        else EXPECT_EQ(got->error, QString());
    }
    EXPECT_EQ(readStateFile(dir + "/ok.json", 64).text, std::optional<QByteArray>("{\"a\":1}"));
}

TEST(StateFileWrite, NeverOpensWhatStandsAtItsNamesAndClearsOldLeftovers) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.path();
    const QString path = dir + "/state.json";
    writeBytes(dir + "/outside.json", "outside");
    const QByteArray outside = QFile::encodeName(dir + "/outside.json");
    // A link at each name the writer tries first: it moves on to the next name.
    QStringList tried;
    {
        TemporaryNamesForTesting names([&, n = 0]() mutable {
            tried << QStringLiteral("%1").arg(++n, 16, 10, QChar(u'0'));
            return tried.last();
        });
        for (const char* s : {"0000000000000001", "0000000000000002"})
            ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(path + ".tmp-" + s).constData()), 0);
        writeFileAtomically(path, "first");
    }
    EXPECT_EQ(tried.size(), 3);
    EXPECT_EQ(bytesOf(path), "first");
    EXPECT_EQ(bytesOf(dir + "/outside.json"), "outside");

    // Leftovers of an interrupted write, older than a write in progress could be, are removed; a link among them
    // goes as a link; a fresh one, a folder and names of another shape stay.
    ASSERT_EQ(::symlink(outside.constData(), QFile::encodeName(path + ".tmp").constData()), 0);
    writeBytes(path + ".tmp-00000000000000ff", "old");
    writeBytes(path + ".tmp-0000000000000abc", "fresh");
    writeBytes(path + ".tmp-old-note", "not ours");
    QDir().mkpath(path + ".tmp-0000000000000def");
    const timeval old[2] = {{946684800, 0}, {946684800, 0}};
    for (const char* s : {".tmp", ".tmp-00000000000000ff", ".tmp-old-note", ".tmp-0000000000000def", ".tmp-0000000000000001"})
        ASSERT_EQ(::lutimes(QFile::encodeName(path + s).constData(), old), 0) << s;
    writeFileAtomically(path, "second");
    EXPECT_EQ(bytesOf(path), "second");
    EXPECT_EQ(bytesOf(dir + "/outside.json"), "outside");
    QStringList left = QDir(dir).entryList({"state.json.tmp*"}, QDir::AllEntries | QDir::System, QDir::Name);
    EXPECT_EQ(left, (QStringList{"state.json.tmp-0000000000000002", "state.json.tmp-0000000000000abc",
                                 "state.json.tmp-0000000000000def", "state.json.tmp-old-note"}));
}

TEST(StateFileWrite, ReplacesALinkAtItsNameAndKeepsAFolderAside) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.path();
    writeBytes(dir + "/outside.json", "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/outside.json").constData(), QFile::encodeName(dir + "/a.json").constData()), 0);
    writeFileAtomically(dir + "/a.json", "mine");
    EXPECT_EQ(bytesOf(dir + "/outside.json"), "outside");
    EXPECT_TRUE(S_ISREG(entryOf(dir + "/a.json").st_mode));
    EXPECT_EQ(bytesOf(dir + "/a.json"), "mine");

    // A folder at the name is set aside under a name of its own; an older copy at the first name, a file or
    // a folder, is passed over and stays whole.
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    writeBytes(dir + "/b.json/inner.txt", "inner");
    writeBytes(dir + "/b.json.damaged-1700000000000", "an older copy");
    writeFileAtomically(dir + "/b.json", "mine");
    EXPECT_EQ(bytesOf(dir + "/b.json"), "mine");
    EXPECT_EQ(bytesOf(dir + "/b.json.damaged-1700000000000-2/inner.txt"), "inner");
    EXPECT_EQ(bytesOf(dir + "/b.json.damaged-1700000000000"), "an older copy");

    writeBytes(dir + "/c.json/inner.txt", "inner");
    writeBytes(dir + "/c.json.damaged-1700000000000/older.txt", "older");
    writeFileAtomically(dir + "/c.json", "mine");
    EXPECT_EQ(bytesOf(dir + "/c.json"), "mine");
    EXPECT_EQ(bytesOf(dir + "/c.json.damaged-1700000000000-2/inner.txt"), "inner");
    EXPECT_EQ(bytesOf(dir + "/c.json.damaged-1700000000000/older.txt"), "older");
    EXPECT_EQ(asidesOf(dir + "/c.json"), (QStringList{"c.json.damaged-1700000000000", "c.json.damaged-1700000000000-2"}));
    EXPECT_EQ(QDir(dir).entryList({"c.json.tmp*"}, QDir::AllEntries | QDir::System), QStringList());
}

TEST(StateFileAside, MovesWhatStandsAtTheNameWithoutOpeningIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString dir = root.path();
    AsideStampsForTesting stamps([] { return qint64(5); });
    writeBytes(dir + "/outside.json", "outside");
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/outside.json").constData(), QFile::encodeName(dir + "/l.json").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/p.json").constData(), 0600), 0);
    // A dangling link has the first name: a taken name like any other.
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/nowhere").constData(), QFile::encodeName(dir + "/p.json.damaged-5").constData()), 0);
    const std::optional<QStringList> moved = answered<QStringList>("setting aside", dir + "/p.json", [&] {
        return QStringList{setFileAside(dir + "/l.json").value_or(QString()), setFileAside(dir + "/p.json").value_or(QString())};
    });
    EXPECT_EQ(moved, std::optional<QStringList>({"l.json.damaged-5", "p.json.damaged-5-2"}));
    EXPECT_TRUE(S_ISLNK(entryOf(dir + "/l.json.damaged-5").st_mode));
    EXPECT_TRUE(S_ISFIFO(entryOf(dir + "/p.json.damaged-5-2").st_mode));
    EXPECT_TRUE(S_ISLNK(entryOf(dir + "/p.json.damaged-5").st_mode));
    EXPECT_EQ(entryOf(dir + "/nowhere").st_mode, 0u);
    EXPECT_EQ(bytesOf(dir + "/outside.json"), "outside");
    // Nothing to move: an older copy stays as it was, and no name is taken.
    writeBytes(dir + "/missing.json.damaged-5", "older");
    EXPECT_EQ(setFileAside(dir + "/missing.json"), std::nullopt);
    EXPECT_EQ(bytesOf(dir + "/missing.json.damaged-5"), "older");
    EXPECT_EQ(asidesOf(dir + "/missing.json"), QStringList{"missing.json.damaged-5"});
    // A folder never replaces nor removes an older copy that is a file.
    writeBytes(dir + "/f.json/inner.txt", "inner");
    writeBytes(dir + "/f.json.damaged-5", "older");
    EXPECT_EQ(setFileAside(dir + "/f.json"), std::optional<QString>("f.json.damaged-5-2"));
    EXPECT_EQ(bytesOf(dir + "/f.json.damaged-5-2/inner.txt"), "inner");
    EXPECT_EQ(bytesOf(dir + "/f.json.damaged-5"), "older");
}

// Each damage of one file in a row is kept under a name of its own, and each notice names the copy that
// holds that damage's text.
TEST(StateFileAside, ThreeDamagesInARowLeaveThreeCopiesEachNamedInItsNotice) {
    for (const StoreCase& c : storeCases()) {
        if (!c.tellsAtLoad) continue;
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString data = root.filePath(QStringLiteral("data"));
        const QString path = data + u'/' + c.file;
        const QString folder = QFileInfo(path).absolutePath();
        const QString name = QFileInfo(path).fileName();
        // One millisecond for all three, as on a fast machine: the names differ all the same.
        AsideStampsForTesting stamps([] { return qint64(1700000000000); });
        QStringList copies;
        QList<QByteArray> texts;
        for (int i = 1; i <= 3; ++i) {
            texts << QByteArray("{\"torn ") + QByteArray::number(i);
            writeBytes(path, texts.last());
            std::unique_ptr<Session> session = c.open(data);
            const QRegularExpressionMatch named =
                QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("\\.damaged-[0-9-]+")).match(session->notice());
            ASSERT_TRUE(named.hasMatch()) << session->notice().toStdString();
            copies << named.captured(0);
            EXPECT_EQ(bytesOf(folder + u'/' + copies.last()), texts.last());
        }
        EXPECT_EQ(asidesOf(path), (QStringList{name + ".damaged-1700000000000", name + ".damaged-1700000000000-2",
                                               name + ".damaged-1700000000000-3"}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(bytesOf(folder + u'/' + copies[i]), texts[i]) << copies[i].toStdString();
    }
}
