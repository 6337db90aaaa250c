// Finding, loading and binding the engine library vorn_native.
//
// The library is located once and loaded once per process (processNativeLibrary); every client and every
// background worker calls through that same loaded library. Exports are looked up by name when a caller needs
// them, so a library that lacks an export fails only where that export is used. NativeLibrary is safe to use
// from several threads: after loading it is never changed and never unloaded.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vorn {

// The library's file name on this platform.
QString nativeLibraryFileName();

// What the search reads from the process, gathered so that tests can give their own.
struct LocateInputs {
    std::optional<QString> envLibrary;  // VORN_NATIVE_LIB, when set
    QString programPath;                // fully resolved path of the running program
    QString currentDir;                 // the working folder
    // The build-tree candidates relative to the working folder are tried only in developer builds, so an
    // installed Vorn never loads native code from wherever it was started.
    bool developerBuild = false;
    // The app bundle's "../Frameworks" folder exists only in the macOS layout; elsewhere it lies outside the
    // install folder and is never searched.
    bool macLayout = false;
    // The existence test: true, false, or nothing when the test itself failed (with the reason in *why).
    std::function<std::optional<bool>(const QString& path, QString* why)> exists;
};

// The inputs of this process: the environment, the program's path, the working folder, the build's flag.
LocateInputs processLocateInputs();

// The candidates in search order.
QStringList nativeLibraryCandidates(const LocateInputs& in);

// The absolute path of the first candidate that exists. Throws LoaderError when none exists and
// FileSystemError when an existence test fails.
QString locateNativeLibrary(const LocateInputs& in);

class NativeLibrary {
public:
    // Opens the library file at an absolute path; throws LoaderError with the loader's message.
    static std::shared_ptr<NativeLibrary> load(const QString& path);

    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;
    ~NativeLibrary();  // the library stays loaded: replies and workers may outlive this object

    const QString& path() const { return path_; }

    // The export of that name; throws LoaderError when the library does not export it.
    void* require(const char* name) const;
    // Presence test that never throws.
    bool provides(const char* name) const;

    template <class Fn>
    Fn bind(const char* name) const {
        return reinterpret_cast<Fn>(require(name));
    }

private:
    NativeLibrary(QString path, void* handle) : path_(std::move(path)), handle_(handle) {}
    QString path_;
    void* handle_;
};

// The one library of this process: located and loaded at the first call, the same object (or the same
// failure, thrown again) at every later call. Safe from several threads.
std::shared_ptr<NativeLibrary> processNativeLibrary();

// The C signatures under which the exports are bound.
namespace native {
using StringFree = void (*)(char*);
using AbiVersion = unsigned (*)();
using TextGetter = char* (*)();
using MetricsSnapshot = char* (*)(unsigned);
using JobCreate = unsigned long long (*)(unsigned, const char*);
using JobText = char* (*)(unsigned long long);
using JobVoid = void (*)(unsigned long long);
using Investigate = char* (*)(const char*, const char*);
using HistoryOpen = char* (*)(const char*);
using HistoryRequest = char* (*)(unsigned long long, const char*);
using HistoryClose = void (*)(unsigned long long);
using ControlRequest = char* (*)(const char*);
}  // namespace native

}  // namespace vorn
