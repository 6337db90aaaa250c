// The app's Windows-only paths, run under Wine: the data folder in the roaming application data, the platform
// id, the reveal's command line for explorer.exe, the engine library's search in the Windows layout and its
// loader, the settings file replaced in place, and the state files' one write and one read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <set>
#include <thread>

#include <windows.h>

#include "design/folder_chooser.h"
#include "engine/atomic_file.h"
#include "engine/ffi_engine.h"
#include "engine/native_library.h"
#include "startup/app_dirs.h"
#include "startup/data_folder.h"
#include "updates/reveal_installer.h"
#include "updates/update_config.h"
#include "updates/update_journal.h"
#include "updates/update_state.h"
#include "../test_support.h"

// Runs the app's path, process, library and file code against the real environment, real temporary
// folders and real Win32 calls. ScopedEnv changes variables of the whole process, so these tests
// cannot share a process with others running at the same time. The reveal and loader tests need
// their helper programs and libraries beside the test executable. Where file names would vary, a
// hook fixes them for one block, and the symbolic link tests skip themselves where no link can be
// made. PrintTo stands in QString's own namespace, because GoogleTest finds it there by
// argument-dependent lookup.
QT_BEGIN_NAMESPACE
// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace vorn;
using namespace vorn::test;
using ::testing::HasSubstr;

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    // Remembers whether the variable was set at all, so that the destructor can remove it again
    // instead of leaving it empty.
    ScopedEnv(const char* name, std::optional<QString> value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) old_ = qEnvironmentVariable(name);
        if (value) qputenv(name, value->toUtf8());
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) qputenv(name_, old_->toUtf8());
        else qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<QString> old_;
};

// Starts from the test program's folder, not the current one, so the tests can be run from
// anywhere.
QString besideTests(const QString& name) {
    return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(name));
}

// Gives a std::string, because HasSubstr does not match a QString.
template <class F>
std::string thrown(F&& f) {
    return thrownText(std::forward<F>(f)).toStdString();
}

// A file that cannot be opened reads as empty text, so it shows up as a failed comparison in the
// caller.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(WindowsDataFolder, RoamingAppDataUnlessAnExplicitFolderIsNamed) {
    // Cleared first, because an explicit folder would win over every row below.
    ScopedEnv noExplicit("VORN_DATA_DIR", std::nullopt);
    const QString profile = QDir::toNativeSeparators(qEnvironmentVariable("USERPROFILE"));
    ASSERT_FALSE(profile.isEmpty());
    // What the system's known folder gives, as a Windows user's profile holds it.
    const QString known = profile + QStringLiteral("\\AppData\\Roaming\\Vorn");
    // The second row shows forward slashes turned into backslashes. "D:Roaming" has a drive but is
    // still relative: Windows resolves it against the current folder of that drive.
    struct Case {
        std::optional<QString> appData;
        QString want;
    } cases[] = {
        {QStringLiteral("D:\\Users\\u\\AppData\\Roaming"), QStringLiteral("D:\\Users\\u\\AppData\\Roaming\\Vorn")},
        {QStringLiteral("D:/Users/u/AppData/Roaming"), QStringLiteral("D:\\Users\\u\\AppData\\Roaming\\Vorn")},
        // Unset, empty, relative, a bare drive or a drive's root: the known folder instead.
        {std::nullopt, known},
        {QString(), known},
        {QStringLiteral("AppData\\Roaming"), known},
        {QStringLiteral("D:"), known},
        {QStringLiteral("D:Roaming"), known},
        {QStringLiteral("D:\\"), known},
    };
    for (const Case& c : cases) {
        ScopedEnv appData("APPDATA", c.appData);
        // Compared without regard to case, as Windows treats paths.
        EXPECT_EQ(appDataDirectory().toLower(), c.want.toLower()) << c.appData.value_or(QStringLiteral("<unset>")).toStdString();
    }
    // The second scope on the same variable. Scopes end in reverse order, so this one puts back
    // "unset" and noExplicit then restores the value from before the test.
    ScopedEnv explicitDir("VORN_DATA_DIR", QStringLiteral("D:\\vorn-data"));
    EXPECT_EQ(QDir::toNativeSeparators(appDataDirectory()), QStringLiteral("D:\\vorn-data"));
}

TEST(WindowsPlatform, IdAndOperatingSystemWord) {
    EXPECT_EQ(runtimeDescription(), QStringLiteral("windows x86_64 (x64)"));
    // The platform id is part of the feed address, so another spelling here would ask for another
    // feed.
    EXPECT_EQ(currentPlatformId(), QStringLiteral("windows-x64"));
    EXPECT_EQ(currentOperatingSystemWord(), QStringLiteral("windows"));
}

// explorer.exe reads "/select," and the quoted path from its raw command line; a stand-in records it.
TEST(WindowsReveal, ExplorerGetsSelectAndTheQuotedPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = QDir::toNativeSeparators(dir.filePath(QStringLiteral("command-line.txt")));
    ScopedEnv logEnv("VORN_FAKE_EXPLORER_LOG", log);
    const QString fake = besideTests(QStringLiteral("fake_explorer.exe"));
    ASSERT_TRUE(QFile::exists(fake)) << fake.toStdString();
    QString program;
    // The runner notes the program it was asked for and starts the recorder with the same
    // arguments, so no Explorer window opens during the test.
    RevealInstaller reveal(
        [&](const QString& p, const QStringList& a) {
            program = p;
            systemProgramRunner()(fake, a);
        },
        currentOperatingSystemWord());

    // The space in the folder name is what makes the quoting matter. The installer is never
    // created: the reveal only passes its path on.
    const QString installer = dir.filePath(QStringLiteral("Vorn 0.1.17/Vorn-0.1.17-windows-x64.exe"));
    EXPECT_EQ(reveal.install(installer), InstallResult::revealedForManualInstall);
    EXPECT_EQ(program, QStringLiteral("explorer.exe"));
    // The log is read straight after the call, so this also relies on the runner waiting until the
    // started program has ended.
    const QString line = readAll(log);
    // Only the end is compared, because the raw line begins with the recorder's own path. The
    // quotes enclose the path alone; ordinary quoting of an argument with a space would put
    // "/select," inside them as well.
    EXPECT_TRUE(line.endsWith(QStringLiteral(" /select,\"") + QDir::toNativeSeparators(installer) + u'"'))
        << line.toStdString();

    // Other arguments: quoted only when they hold a space.
    systemProgramRunner()(fake, {QStringLiteral("plain"), QStringLiteral("with space")});
    EXPECT_TRUE(readAll(log).endsWith(QStringLiteral(" plain \"with space\""))) << readAll(log).toStdString();

    // A program that cannot be started is an error for the caller, not a silent return.
    EXPECT_THAT(thrown([&] { systemProgramRunner()(besideTests(QStringLiteral("missing.exe")), {}); }),
                HasSubstr("could not start"));
}

TEST(WindowsEngineLibrary, SearchOrderOfTheWindowsLayout) {
    LocateInputs in;
    in.programPath = QStringLiteral("C:\\Program Files\\Vorn\\vorn.exe");
    in.currentDir = QStringLiteral("C:\\Users\\u");
    // Answers "not there" for each path, so the results do not depend on what this machine has on
    // disk.
    in.exists = [](const QString&, QString*) -> std::optional<bool> { return false; };
    EXPECT_EQ(nativeLibraryCandidates(in), (QStringList{QStringLiteral("C:\\Program Files\\Vorn\\vorn_native.dll"),
                                                        QStringLiteral("C:\\Program Files\\Vorn\\lib\\vorn_native.dll")}));
    in.envLibrary = QStringLiteral("D:\\mine.dll");
    in.developerBuild = true;
    // The library named by the environment comes first, then the installed places, and the build
    // folders last. The ".." is left unresolved in the candidate.
    EXPECT_EQ(nativeLibraryCandidates(in),
              (QStringList{QStringLiteral("D:\\mine.dll"), QStringLiteral("C:\\Program Files\\Vorn\\vorn_native.dll"),
                           QStringLiteral("C:\\Program Files\\Vorn\\lib\\vorn_native.dll"),
                           QStringLiteral("C:\\Users\\u\\build\\native\\vorn_native.dll"),
                           QStringLiteral("C:\\Users\\u\\..\\build\\native\\vorn_native.dll")}));
    const std::string message = thrown([&] { locateNativeLibrary(in); });
    EXPECT_THAT(message, HasSubstr("\"vorn_native.dll\" not found (running from C:\\Program Files\\Vorn\\vorn.exe)"));
    // The line breaks on both sides check that each place tried stands on a line of its own.
    EXPECT_THAT(message, HasSubstr("\n  C:\\Program Files\\Vorn\\lib\\vorn_native.dll\n"));
}

TEST(WindowsPaths, TheChosenFolderIsShownWithBackslashes) {
    EXPECT_EQ(folderFromDialog(QUrl(QStringLiteral("file:///C:/Users/u/Documents"))),
              std::optional<QString>(QStringLiteral("C:\\Users\\u\\Documents")));
    // The host of a file address becomes the server of a network path. An address that is not a
    // file gives no folder at all, as the next check shows.
    EXPECT_EQ(folderFromDialog(QUrl(QStringLiteral("file://server/share/Photos"))),
              std::optional<QString>(QStringLiteral("\\\\server\\share\\Photos")));
    EXPECT_EQ(folderFromDialog(QUrl(QStringLiteral("https://example.test/x"))), std::nullopt);
}

TEST(WindowsEngineLibrary, InstalledBuildMessageNamesTheFileAndTheZip) {
    LocateInputs in;
    in.programPath = QStringLiteral("C:/Program Files/Vorn/vorn.exe");  // as Qt gives it
    in.currentDir = QStringLiteral("C:/Users/u");
    in.exists = [](const QString&, QString*) -> std::optional<bool> { return false; };
    // developerBuild is not set here, which selects the message meant for people who use the
    // installed app.
    const std::string message = thrown([&] { locateNativeLibrary(in); });
    EXPECT_THAT(message, HasSubstr("(running from C:\\Program Files\\Vorn\\vorn.exe)"));
    EXPECT_THAT(message, HasSubstr("The engine file vorn_native.dll is missing from the Vorn folder "
                                   "C:\\Program Files\\Vorn. Unpack the Vorn zip again into that folder"));
    // Holds for the whole message, so a web address or an "and/or" added to it would fail here as
    // well.
    EXPECT_EQ(message.find('/'), std::string::npos) << message;
    for (const char* developerWords : {"source tree", "cmake", "build"})
        EXPECT_THAT(message, ::testing::Not(HasSubstr(developerWords))) << developerWords;
}

TEST(WindowsEngineLibrary, FoundOnDiskInLibBesideTheProgramAndGivenNatively) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QDir::toNativeSeparators(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("lib")));
    // An empty file is enough, since the search only asks whether it exists and does not load it.
    QFile lib(dir.filePath(QStringLiteral("lib/vorn_native.dll")));
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.close();
    LocateInputs in;
    in.programPath = root + QStringLiteral("\\vorn.exe");
    // Points away from the temporary folder, so the match can only come from the program's own
    // path.
    in.currentDir = QStringLiteral("C:\\");
    // No exists function is given this time, so the search looks at the real disk. The place
    // directly beside the program is empty, and "lib" is found second.
    EXPECT_EQ(locateNativeLibrary(in), root + QStringLiteral("\\lib\\vorn_native.dll"));
    // The running program's own path, as the search reads it.
    EXPECT_EQ(QDir::toNativeSeparators(processLocateInputs().programPath),
              besideTests(QStringLiteral("vorn_app_windows_tests.exe")));
}

TEST(WindowsEngineLibrary, LoaderErrorsAndTheInterfaceVersionCheck) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name says library and the content does not, so the failure comes from the system's
    // loader. The test leaves the number of the error code open.
    const QString text = QDir::toNativeSeparators(dir.filePath(QStringLiteral("not_a_library.dll")));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a library\n");
    f.close();
    EXPECT_THAT(thrown([&] { NativeLibrary::load(text); }),
                HasSubstr("Failed to load dynamic library '" + text.toStdString() + "' (error code: "));

    std::shared_ptr<NativeLibrary> ok = NativeLibrary::load(besideTests(QStringLiteral("fake_engine_ok.dll")));
    // provides only answers whether an export exists; require throws when it does not.
    EXPECT_TRUE(ok->provides("vorn_investigate"));
    EXPECT_FALSE(ok->provides("no_such_export"));
    EXPECT_THAT(thrown([&] { ok->require("no_such_export"); }), HasSubstr("Failed to lookup symbol 'no_such_export'"));
    EXPECT_EQ(FfiDiagnosticsEngine::open(ok)->abiVersion(), 1u);
    // This library loads, but opening an engine on it is refused because it reports interface
    // version 2. The mismatch has to surface here, before the engine is used.
    EXPECT_THAT(
        thrown([] { FfiDiagnosticsEngine::open(NativeLibrary::load(besideTests(QStringLiteral("fake_engine_abi2.dll")))); }),
        HasSubstr("native ABI 2 is not supported (expected 1)"));
}

TEST(WindowsSettingsFile, SavedThroughATemporaryFileThatReplacesTheOld) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("updates.json"));
    FileUpdateStore store(path);
    UpdateState first = UpdateState::fresh();
    first.channel = QStringLiteral("beta");
    store.save(first);
    UpdateState second = first;
    second.channel = QStringLiteral("stable");
    // Worth its own step on Windows, where a plain rename fails if the target already exists.
    store.save(second);  // replaces the existing file
    EXPECT_EQ(store.load().channel, std::optional<QString>(QStringLiteral("stable")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    // The pattern also catches temporary names with a suffix, which the exact name above would
    // miss.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("updates.json.tmp*")}, QDir::AllEntries | QDir::System),
              QStringList());
}

TEST(WindowsStateFiles, TheWriteNeverOpensAnEntryAtItsNamesAndTheReadTakesOnlyAPlainFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // A file already sits at the first temporary name the writer will try.
    const QString taken = path + QStringLiteral(".tmp-00000000000000aa");
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("planted");
    }
    {
        // The first name is taken and the second is free, so the writer has to move on by itself.
        // A third request would take from an empty list. The list is declared before the hook that
        // refers to it, so it outlives the hook.
        QStringList names{QStringLiteral("00000000000000aa"), QStringLiteral("00000000000000ab")};
        TemporaryNamesForTesting next([&] { return names.takeFirst(); });
        writeFileAtomically(path, "first");
    }
    writeFileAtomically(path, "second");  // over the existing file
    EXPECT_EQ(readAll(path), QStringLiteral("second"));
    // The planted content is unchanged, so the writer neither opened nor replaced the file it met
    // at its temporary name.
    EXPECT_EQ(readAll(taken), QStringLiteral("planted"));
    EXPECT_EQ(readStateFile(path, 64).text, std::optional<QByteArray>("second"));
    // Missing is reported apart from an error, so a caller can tell "nothing saved yet" from
    // "could not be read".
    EXPECT_TRUE(readStateFile(dir.filePath(QStringLiteral("missing.json")), 64).absent);

    // The inner folder makes this one non-empty, which lets the test see later whether its content
    // was kept.
    QDir().mkpath(dir.filePath(QStringLiteral("folder.json/inner")));
    EXPECT_THAT(readStateFile(dir.filePath(QStringLiteral("folder.json")), 64).error.toStdString(),
                HasSubstr("folder.json is a folder, not a file"));
    {
        // Kept under a name of its own; an older copy at the first name is passed over and stays.
        AsideStampsForTesting stamps([] { return qint64(7); });
        writeFileAtomically(dir.filePath(QStringLiteral("folder.json.damaged-7")), "older");
        writeFileAtomically(dir.filePath(QStringLiteral("folder.json")), "mine");
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("folder.json"))), QStringLiteral("mine"));
        // With the stamp fixed at 7, the first name is "folder.json.damaged-7". It is taken, so
        // the folder goes to "folder.json.damaged-7-2" with its content.
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.json.damaged-7-2/inner"))).isDir());
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("folder.json.damaged-7"))), QStringLiteral("older"));
    }

    // One byte over the limit of 64 that the read is given.
    writeFileAtomically(dir.filePath(QStringLiteral("big.json")), QByteArray(65, ' '));
    EXPECT_THAT(readStateFile(dir.filePath(QStringLiteral("big.json")), 64).error.toStdString(),
                HasSubstr("big.json is larger than 64 bytes"));
    // A device is no disk file: it is refused at once instead of read without end. Its namespace is no folder
    // that can be held, so the refusal may come from the folder or from the file.
    const StateFileText device = readStateFile(QStringLiteral("\\\\.\\NUL"), 64);
    EXPECT_FALSE(device.text);
    // A refusal must not look like a missing file.
    EXPECT_FALSE(device.absent);
    EXPECT_THAT(device.error.toStdString(), HasSubstr("NUL"));
}

TEST(WindowsStateFiles, ASymbolicLinkIsNeitherReadNorWrittenThrough) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString outside = dir.filePath(QStringLiteral("outside.json"));
    const QString link = dir.filePath(QStringLiteral("state.json"));
    writeFileAtomically(outside, "{\"outside\":true}");
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(outside).toStdWString();
    // Wine answers the call with success and makes nothing; Windows makes a reparse point.
    const bool made = CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Reads the attributes of the link itself, not of its target. A failed call returns a value
    // with all bits set, so it has to be ruled out before the reparse bit is tested.
    const DWORD planted = GetFileAttributesW(from.c_str());
    if (!made || planted == INVALID_FILE_ATTRIBUTES || !(planted & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system made no symbolic link";
    EXPECT_THAT(readStateFile(link, 64).error.toStdString(), HasSubstr("state.json is a link, not a file"));
    // Writing to the link's name replaces the link. If it were followed, "mine" would land in
    // outside.json, which the next check rules out.
    writeFileAtomically(link, "mine");
    EXPECT_EQ(readAll(outside), QStringLiteral("{\"outside\":true}"));
    const DWORD now = GetFileAttributesW(from.c_str());
    // If the name were gone, the returned value would have this bit set too, so the check also
    // fails then.
    EXPECT_FALSE(now & FILE_ATTRIBUTE_REPARSE_POINT) << "the link was replaced by the file";
    EXPECT_EQ(readStateFile(link, 64).text, std::optional<QByteArray>("mine"));
}

// The data folder's own name is opened as itself: a folder is held, a file is not one, and a reparse point
// (a symbolic link or a junction) is a link whatever it points at.
TEST(WindowsDataFolder, HeldOnlyAsAFolderOfItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither "made" nor "Vorn" exists, and the check creates both.
    const QString missing = dir.filePath(QStringLiteral("made/Vorn"));
    EXPECT_EQ(checkDataFolder(missing).state, DataFolderState::held);
    EXPECT_TRUE(QFileInfo(missing).isDir());
    const QString file = dir.filePath(QStringLiteral("file"));
    writeFileAtomically(file, "x");
    const DataFolderCheck notAFolder = checkDataFolder(file);
    EXPECT_EQ(notAFolder.state, DataFolderState::unusable);
    // The sentence for the user must name the path with backslashes.
    EXPECT_THAT(notAFolder.sentence().toStdString(), HasSubstr(QDir::toNativeSeparators(file).toStdString()));

    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const std::wstring from = QDir::toNativeSeparators(dir.filePath(QStringLiteral("Vorn"))).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(outside).toStdWString();
    // The directory flag is needed because the target is a folder; Windows keeps file links and
    // folder links apart.
    const bool made = CreateSymbolicLinkW(from.c_str(), to.c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD planted = GetFileAttributesW(from.c_str());
    if (!made || planted == INVALID_FILE_ATTRIBUTES || !(planted & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system made no symbolic link";
    EXPECT_EQ(checkDataFolder(dir.filePath(QStringLiteral("Vorn"))).state, DataFolderState::link);
    // Nothing was created through the link while it was being checked.
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST(WindowsStateFiles, AReaderHoldingTheOldFileNeverMakesTheReplaceFail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state.json"));
    writeFileAtomically(path, "old");
    const std::wstring wpath = QDir::toNativeSeparators(path).toStdWString();
    // A reader that shares everything, as another window or a scanner holds the file. Where the system has no
    // POSIX rename (Wine), the write waits for it; the reader lets go after a moment.
    HANDLE reader = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Started before the write, because the write may block this thread until the handle is
    // closed.
    std::thread lets_go([&] {
        Sleep(200);
        CloseHandle(reader);
    });
    // An expectation and not an assertion, so the test always gets to the join; destroying a
    // thread that is still joinable ends the whole program.
    EXPECT_NO_THROW(writeFileAtomically(path, "new"));
    lets_go.join();
    EXPECT_EQ(readAll(path), QStringLiteral("new"));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("state.json.tmp*")}, QDir::Files).isEmpty());
}

TEST(WindowsUpdateJournal, ContainmentIgnoresCaseAndTakesEitherSeparator) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const UpdateJournal journal(dir.path());
    const QString root = dir.path();
    // The file does not exist, so containment is judged from the path and not from what is on
    // disk.
    EXPECT_TRUE(journal.isConfined(root + QStringLiteral("/stage/vorn.exe")));
    EXPECT_TRUE(journal.isConfined(QDir::toNativeSeparators(root).toUpper() + QStringLiteral("\\stage\\vorn.exe")));
    // Begins with the root as text, but the ".." leads out of it, so comparing prefixes alone
    // would wrongly accept it.
    EXPECT_FALSE(journal.isConfined(root + QStringLiteral("\\..\\elsewhere.exe")));
    // A relative path is refused even though it contains no "..", since it does not say which
    // folder it belongs to.
    EXPECT_FALSE(journal.isConfined(QStringLiteral("stage\\vorn.exe")));
}
