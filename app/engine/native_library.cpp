/*
 * Turns the process's environment and location into one loaded engine library. processLocateInputs
 * gathers the facts, nativeLibraryCandidates orders the paths to try, locateNativeLibrary picks
 * the first that exists, and NativeLibrary::load opens it. processNativeLibrary runs that chain
 * once and keeps its outcome, library or exception, in function statics shared by the whole
 * process. Exports are then looked up by name on the object it returns. The Windows and POSIX
 * branches use different loader calls but report failures with the same exception types.
 */
#include "engine/native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/engine_errors.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace vorn {
namespace {

#if defined(_WIN32)
constexpr QChar kSep = u'\\';
#else
constexpr QChar kSep = u'/';
#endif

// Adds a separator only where the text so far lacks one, so a root folder is not doubled: "/" and
// "lib" give "/lib", while "/opt" and "lib" give "/opt/lib".
QString join(std::initializer_list<QString> parts) {
    QString out;
    for (const QString& p : parts) {
        if (!out.isEmpty() && !out.endsWith(kSep)) out += kSep;
        out += p;
    }
    return out;
}

// applicationFilePath needs a live application object, so before one exists the path comes from
// the operating system instead.
QString resolvedProgramPath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
#if defined(_WIN32)
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    return QString::fromWCharArray(buf, int(n));
#else
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the text is built from the returned length; a failed
    // call gives an empty path.
    return n > 0 ? QString::fromUtf8(buf, int(n)) : QString();
#endif
}

// The error_code overload keeps the test from throwing on a file system error. A path that is
// merely absent is not an error and gives false; nothing is returned only when the test could not
// be completed, for example when a folder on the way may not be searched.
std::optional<bool> fileExists(const QString& path, QString* why) {
    std::error_code ec;
    bool found = std::filesystem::exists(std::filesystem::path(path.toStdU16String()), ec);
    if (ec) {
        if (why) *why = QString::fromLocal8Bit(ec.message().c_str());
        return std::nullopt;
    }
    return found;
}

}  // namespace

QString nativeLibraryFileName() {
#if defined(_WIN32)
    return QStringLiteral("vorn_native.dll");
#else
    return QStringLiteral("libvorn_native.so");
#endif
}

LocateInputs processLocateInputs() {
    LocateInputs in;
    if (qEnvironmentVariableIsSet("VORN_NATIVE_LIB")) in.envLibrary = qEnvironmentVariable("VORN_NATIVE_LIB");
    in.programPath = resolvedProgramPath();
    in.currentDir = QDir::currentPath();
#if defined(VORN_DEVELOPER_BUILD)
    in.developerBuild = true;
#endif
#if defined(Q_OS_MACOS)
    in.macLayout = true;
#endif
    in.exists = fileExists;
    return in;
}

// Builds paths only and does not test them. A program at /opt/vorn/bin/app gives
// /opt/vorn/bin/libvorn_native.so, then /opt/vorn/bin/lib/libvorn_native.so; with macLayout,
// /opt/vorn/Frameworks/libvorn_native.so goes before both. The order is the priority, so an
// environment path precedes them all.
QStringList nativeLibraryCandidates(const LocateInputs& in) {
    const QString file = nativeLibraryFileName();
    // Qt gives folders with "/": each candidate is written with this platform's one separator.
    const QString programDir = QDir::toNativeSeparators(QFileInfo(in.programPath).absolutePath());
    const QString aboveProgram = QDir::toNativeSeparators(QFileInfo(programDir).absolutePath());
    QStringList out;
    if (in.envLibrary) out << *in.envLibrary;
    if (in.macLayout) out << join({aboveProgram, QStringLiteral("Frameworks"), file});
    out << join({programDir, file});
    out << join({programDir, QStringLiteral("lib"), file});
    if (in.developerBuild) {
        // The build tree's engine, for a developer who starts the app from the source folder or one below it.
        out << join({in.currentDir, QStringLiteral("build"), QStringLiteral("native"), file});
        out << join({in.currentDir, QStringLiteral(".."), QStringLiteral("build"), QStringLiteral("native"), file});
    }
    return out;
}

// An environment path that does not exist does not end the search: the later candidates are still
// tried, and the path appears in the final message's list.
QString locateNativeLibrary(const LocateInputs& in) {
    const QStringList candidates = nativeLibraryCandidates(in);
    for (const QString& c : candidates) {
        QString why;
        std::optional<bool> found = in.exists ? in.exists(c, &why) : fileExists(c, &why);
        // A test that failed stops the search at once. Going on would let a later candidate be
        // loaded in place of a preferred one whose presence is merely unknown.
        if (!found) {
            throw FileSystemError(QStringLiteral("Cannot check existence of file, path = '%1' (%2)").arg(c, why));
        }
        if (*found) {
            // A candidate can be relative, as an environment value may be, and load expects an
            // absolute path. An already absolute candidate keeps its location here.
            QString abs = QDir(in.currentDir).absoluteFilePath(c);
            return QDir::toNativeSeparators(abs);
        }
    }
    const QString program = QDir::toNativeSeparators(in.programPath);
    // Both texts go into one arg call, which fills the markers in a single pass, so a "%1" or "%2"
    // inside a folder name is not replaced in turn.
    QString msg = QStringLiteral("Vorn native library \"%1\" not found (running from %2). Tried:\n")
                      .arg(nativeLibraryFileName(), program);
    for (const QString& c : candidates) msg += QStringLiteral("  ") + c + u'\n';
    if (in.developerBuild) {
        msg += QStringLiteral(
            "Build the engine library from the native folder of the source tree (cmake --build build --target "
            "vorn_native) or set VORN_NATIVE_LIB to its path.");
    } else {
        // An installed Vorn is mended by putting its own files back, not by building anything.
        const QString folder = QDir::toNativeSeparators(QFileInfo(in.programPath).absolutePath());
#if defined(_WIN32)
        msg += QStringLiteral("The engine file %1 is missing from the Vorn folder %2. Unpack the Vorn zip again "
                              "into that folder to restore it.")
                   .arg(nativeLibraryFileName(), folder);
#else
        msg += QStringLiteral("The engine file %1 is missing from the Vorn folder %2. Install Vorn again to "
                              "restore it.")
                   .arg(nativeLibraryFileName(), folder);
#endif
    }
    throw LoaderError(msg);
}

std::shared_ptr<NativeLibrary> NativeLibrary::load(const QString& path) {
#if defined(_WIN32)
    // On Windows wchar_t is 16 bits wide, so the zero-terminated UTF-16 text of the QString can be
    // passed without conversion.
    HMODULE h = LoadLibraryW(reinterpret_cast<const wchar_t*>(path.utf16()));
    if (!h) {
        throw LoaderError(QStringLiteral("Failed to load dynamic library '%1' (error code: %2)")
                              .arg(path)
                              .arg(GetLastError()));
    }
    void* handle = h;
#else
    // RTLD_NOW resolves the library's undefined functions here, so an unmet dependency fails at
    // loading and not in the middle of a later call. RTLD_LOCAL keeps its symbols from being used
    // to resolve those of libraries loaded afterwards.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        throw LoaderError(QStringLiteral("Failed to load dynamic library '%1': %2")
                              .arg(path, QString::fromLocal8Bit(err ? err : "unknown error")));
    }
#endif
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<NativeLibrary>(new NativeLibrary(path, handle));
}

NativeLibrary::~NativeLibrary() = default;

void* NativeLibrary::require(const char* name) const {
#if defined(_WIN32)
    void* sym = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (!sym) {
        throw LoaderError(QStringLiteral("Failed to lookup symbol '%1': error code %2")
                              .arg(QLatin1String(name))
                              .arg(GetLastError()));
    }
#else
    // Clears any error left by an earlier loader call, such as a failed lookup in provides, so the
    // message read below belongs to this lookup.
    dlerror();
    void* sym = dlsym(handle_, name);
    if (!sym) {
        const char* err = dlerror();
        throw LoaderError(QStringLiteral("Failed to lookup symbol '%1': %2")
                              .arg(QLatin1String(name), QString::fromLocal8Bit(err ? err : "not found")));
    }
#endif
    return sym;
}

bool NativeLibrary::provides(const char* name) const {
#if defined(_WIN32)
    return GetProcAddress(static_cast<HMODULE>(handle_), name) != nullptr;
#else
    return dlsym(handle_, name) != nullptr;
#endif
}

// Later callers wait until the first call has finished, then read statics that no longer change.
std::shared_ptr<NativeLibrary> processNativeLibrary() {
    static std::once_flag once;
    static std::shared_ptr<NativeLibrary> library;
    static std::exception_ptr failure;
    std::call_once(once, [] {
        // The exception must not leave the lambda: call_once would then count the call as not
        // done, and the next caller would search and load again. Storing it marks the attempt as
        // finished, so failure is as final as success.
        try {
            library = NativeLibrary::load(locateNativeLibrary(processLocateInputs()));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    return library;
}

}  // namespace vorn
