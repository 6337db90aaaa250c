#include "engine/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>

#include "os/windows/replace_by_handle.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/engine_errors.h"

namespace vorn {
namespace {

// A crash leftover is told from a concurrent writer's temporary by its age: older than this before the write
// that finds it.
constexpr qint64 kLeftoverAgeSeconds = 60;
constexpr int kNameAttempts = 16;
constexpr int kAsideAttempts = 999;

std::mutex namesMutex;
std::function<QString()> testNames;
std::function<qint64()> testStamps;

QString temporarySuffix() {
    {
        std::lock_guard lock(namesMutex);
        if (testNames) return testNames();
    }
    return QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
}

// "<name>.tmp" (the fixed name of older builds) or "<name>.tmp-" and 16 hex digits.
bool isLeftoverName(const QString& entry, const QString& name) {
    const QString stem = name + QStringLiteral(".tmp");
    if (entry == stem) return true;
    if (!entry.startsWith(stem + u'-') || entry.size() != stem.size() + 17) return false;
    for (QChar c : entry.mid(stem.size() + 1))
        if (!c.isDigit() && !(c >= u'a' && c <= u'f')) return false;
    return true;
}

// "<name>.damaged-<ms>", then with "-2", "-3" … for the later tries.
QString asideBase(const QString& name) {
    qint64 stamp = 0;
    {
        std::lock_guard lock(namesMutex);
        stamp = testStamps ? testStamps() : QDateTime::currentMSecsSinceEpoch();
    }
    return name + QStringLiteral(".damaged-") + QString::number(stamp);
}

QString asideName(const QString& base, int n) { return n == 1 ? base : base + QStringLiteral("-%1").arg(n); }

bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

QString tooLarge(const QString& path, qint64 limit) {
    return QStringLiteral("%1 is larger than %2 bytes, far more than Vorn writes there; it was not read")
        .arg(QDir::toNativeSeparators(path))
        .arg(limit);
}

#if defined(_WIN32)

std::wstring wide(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

QString windowsText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    if (buffer) LocalFree(buffer);
    return text;
}

quint64 ticks(const FILETIME& t) { return (quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

bool isPlainFolder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void removeLeftovers(const QString& folder, const QString& name, const QString& own, quint64 writtenAt) {
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW(wide(folder + u'/' + name + QStringLiteral(".tmp*")).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    const quint64 age = quint64(kLeftoverAgeSeconds) * 10'000'000;
    do {
        const QString entry = QString::fromWCharArray(found.cFileName);
        if (entry == own || !isLeftoverName(entry, name) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (ticks(found.ftLastWriteTime) + age < writtenAt) DeleteFileW(wide(folder + u'/' + entry).c_str());
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// Moves the entry itself (a reparse point as itself); without MOVEFILE_REPLACE_EXISTING the move fails when
// anything has the new name.
bool moveWithoutReplacing(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
}

// Whether any entry has the name, judged without following a link; one that cannot be examined counts as
// taken, as nothing is ever moved onto it.
bool nameTaken(const std::wstring& path) {
    // The attributes of a reparse point are its own, never its target's.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::optional<QString> setAsideIn(const QString& folder, const QString& name) {
    const std::wstring from = wide(folder + u'/' + name);
    const QString base = asideBase(name);
    for (int n = 1; n <= kAsideAttempts; ++n) {
        const QString aside = asideName(base, n);
        const std::wstring to = wide(folder + u'/' + aside);
        if (moveWithoutReplacing(from, to)) return aside;
        // A name already taken is passed over, whatever code the system gives for it.
        if (!nameTaken(to)) return std::nullopt;
    }
    return std::nullopt;
}

#else

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void removeLeftovers(int folder, const QString& name, const QString& own, time_t writtenAt) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const QString entry = QFile::decodeName(e->d_name);
        if (entry == own || !isLeftoverName(entry, name)) continue;
        struct stat st {};
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        // unlinkat removes a link itself, never what it points at.
        if (st.st_mtime + kLeftoverAgeSeconds < writtenAt) ::unlinkat(folder, e->d_name, 0);
    }
    ::closedir(dir);
}

// Renames the entry itself (a link as a link) unless something has the new name; errno tells why not.
bool renameWithoutReplacingAt(int dir, const QByteArray& from, const QByteArray& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the no-replace rename: a hard link is refused when the name exists (and a link at
    // `from` is linked itself, not followed). A folder cannot be moved this way without a moment in which a new
    // entry at `to` could be replaced, so it stays.
    if (::linkat(dir, from.constData(), dir, to.constData(), 0) != 0) return false;
    if (::unlinkat(dir, from.constData(), 0) == 0) return true;
    const int error = errno;
    ::unlinkat(dir, to.constData(), 0);
    errno = error;
    return false;
}

// Whether any entry has the name, judged without following a link; one that cannot be examined counts as
// taken, as nothing is ever moved onto it.
bool nameTaken(int dir, const QByteArray& name) {
    struct stat st {};
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

std::optional<QString> setAsideIn(int dir, const QString& name) {
    const QByteArray from = QFile::encodeName(name);
    const QString base = asideBase(name);
    for (int n = 1; n <= kAsideAttempts; ++n) {
        const QString aside = asideName(base, n);
        const QByteArray to = QFile::encodeName(aside);
        if (renameWithoutReplacingAt(dir, from, to)) return aside;
        // A name already taken is passed over, whatever code the system gives for it.
        const int why = errno;
        if (why != EEXIST && !nameTaken(dir, to)) {
            errno = why;
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

#endif

}  // namespace

TemporaryNamesForTesting::TemporaryNamesForTesting(std::function<QString()> next) {
    std::lock_guard lock(namesMutex);
    testNames = std::move(next);
}

TemporaryNamesForTesting::~TemporaryNamesForTesting() {
    std::lock_guard lock(namesMutex);
    testNames = nullptr;
}

AsideStampsForTesting::AsideStampsForTesting(std::function<qint64()> next) {
    std::lock_guard lock(namesMutex);
    testStamps = std::move(next);
}

AsideStampsForTesting::~AsideStampsForTesting() {
    std::lock_guard lock(namesMutex);
    testStamps = nullptr;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    const QString shown = QDir::toNativeSeparators(path);
    if (name.isEmpty()) throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": no file name"));
    if (!QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("Cannot create ") + QDir::toNativeSeparators(folder));
#if defined(_WIN32)
    HANDLE out = INVALID_HANDLE_VALUE;
    QString tmp;
    DWORD error = 0;
    for (int i = 0; i < kNameAttempts && out == INVALID_HANDLE_VALUE; ++i) {
        tmp = name + QStringLiteral(".tmp-") + temporarySuffix();
        // CREATE_NEW never opens what is there, a reparse point included.
        out = CreateFileW(wide(folder + u'/' + tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (out == INVALID_HANDLE_VALUE)
        throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + windowsText(error));
    const std::wstring tmpPath = wide(folder + u'/' + tmp);
    const std::wstring target = wide(path);
    auto fail = [&](const QString& what, DWORD why) {
        DeleteFileW(tmpPath.c_str());
        throw FileSystemError(what + shown + QStringLiteral(": ") + windowsText(why));
    };
    qint64 done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 30));
        ok = WriteFile(out, bytes.constData() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    if (ok) ok = FlushFileBuffers(out);
    FILETIME written{};
    if (ok) ok = GetFileTime(out, nullptr, nullptr, &written);
    const DWORD writeError = ok ? 0 : GetLastError();
    CloseHandle(out);
    if (!ok) fail(QStringLiteral("Cannot write "), writeError);
    // The engine's replace: a reader holding the old file (another window, a scanner) never makes it fail.
    DWORD renameError = 0;
    auto replace = [&] {
        const auto done = os::replace_path(tmpPath, target, std::chrono::steady_clock::now() + os::kReplaceWait);
        renameError = done ? 0 : done.error();
        return done.has_value();
    };
    bool renamed = replace();
    if (!renamed && isPlainFolder(target) && setAsideIn(folder, name)) renamed = replace();
    if (!renamed) fail(QStringLiteral("Cannot replace "), renameError);
    removeLeftovers(folder, name, tmp, ticks(written));
#else
    const Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + systemText(errno));
    int fd = -1;
    QByteArray tmp;
    int error = 0;
    for (int i = 0; i < kNameAttempts && fd < 0; ++i) {
        tmp = QFile::encodeName(name + QStringLiteral(".tmp-") + temporarySuffix());
        // O_EXCL refuses any entry already at the name, a link included; the file is the user's alone.
        fd = ::openat(dir.fd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST) break;
        }
    }
    if (fd < 0) throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + systemText(error));
    const Fd out(fd);
    auto fail = [&](const QString& what, int why) {
        ::unlinkat(dir.fd, tmp.constData(), 0);
        throw FileSystemError(what + shown + QStringLiteral(": ") + systemText(why));
    };
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out.fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(QStringLiteral("Cannot write "), n < 0 ? errno : EIO);
        done += n;
    }
    struct stat written {};
    if (::fsync(out.fd) != 0 || ::fstat(out.fd, &written) != 0) fail(QStringLiteral("Cannot write "), errno);
    const QByteArray target = QFile::encodeName(name);
    // rename replaces whatever entry has the name, a link itself and not what it points at.
    if (::renameat(dir.fd, tmp.constData(), dir.fd, target.constData()) != 0) {
        int why = errno;
        struct stat st {};
        const bool folderThere = (why == EISDIR || why == ENOTEMPTY || why == EEXIST) &&
                                 ::fstatat(dir.fd, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(st.st_mode);
        if (folderThere && setAsideIn(dir.fd, name) && ::renameat(dir.fd, tmp.constData(), dir.fd, target.constData()) == 0)
            why = 0;
        else if (folderThere)
            why = errno;
        if (why != 0) fail(QStringLiteral("Cannot replace "), why);
    }
    ::fsync(dir.fd);
    removeLeftovers(dir.fd, name, QFile::decodeName(tmp), written.st_mtime);
#endif
}

StateFileText readStateFile(const QString& path, qint64 limit) {
    StateFileText out;
    const QString shown = QDir::toNativeSeparators(path);
    QByteArray bytes;
#if defined(_WIN32)
    // The reparse point itself is opened, never what it names; a pipe or device is not a disk file.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) out.absent = true;
        else if (isPlainFolder(wide(path))) out.error = shown + QStringLiteral(" is a folder, not a file");
        else out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + windowsText(error);
        return out;
    }
    BY_HANDLE_FILE_INFORMATION fi{};
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        out.error = shown + QStringLiteral(" is not a regular file");
    } else if (!GetFileInformationByHandle(h, &fi)) {
        out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + windowsText(GetLastError());
    } else if (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        out.error = shown + QStringLiteral(" is a link, not a file; it was not followed");
    } else if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out.error = shown + QStringLiteral(" is a folder, not a file");
    } else if ((qint64(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow) > limit) {
        out.error = tooLarge(path, limit);
    } else {
        bytes.resize(qsizetype(qint64(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow) + 1);
        qint64 got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (got > limit) break;
                // The file grew since it was measured: read on up to one byte past the bound.
                bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(got * 2, 4096), limit + 1)));
            }
            DWORD n = 0;
            if (!ReadFile(h, bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr)) {
                out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + windowsText(GetLastError());
                break;
            }
            if (n == 0) break;
            got += n;
        }
        bytes.resize(qsizetype(got));
        if (out.error.isEmpty() && got > limit) out.error = tooLarge(path, limit);
    }
    CloseHandle(h);
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A parent that is no folder holds no file either.
        if (error == ENOENT || error == ENOTDIR) out.absent = true;
        else if (error == ELOOP) out.error = shown + QStringLiteral(" is a link, not a file; it was not followed");
        else out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + systemText(error);
        return out;
    }
    const Fd in(fd);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) {
        out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + systemText(errno);
    } else if (S_ISDIR(st.st_mode)) {
        out.error = shown + QStringLiteral(" is a folder, not a file");
    } else if (!S_ISREG(st.st_mode)) {
        out.error = shown + QStringLiteral(" is not a regular file");
    } else if (st.st_size > limit) {
        out.error = tooLarge(path, limit);
    } else {
        bytes.resize(qsizetype(st.st_size) + 1);
        qint64 got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (got > limit) break;
                // The file grew since it was measured: read on up to one byte past the bound.
                bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(got * 2, 4096), limit + 1)));
            }
            const ssize_t n = ::read(in.fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + systemText(errno);
                break;
            }
            if (n == 0) break;
            got += n;
        }
        bytes.resize(qsizetype(got));
        if (out.error.isEmpty() && got > limit) out.error = tooLarge(path, limit);
    }
#endif
    if (out.error.isEmpty() && !validUtf8(bytes)) out.error = shown + QStringLiteral(" is not UTF-8 text");
    if (out.error.isEmpty()) out.text = std::move(bytes);
    return out;
}

bool renameWithoutReplacing(const QString& from, const QString& to) {
#if defined(_WIN32)
    return moveWithoutReplacing(wide(from), wide(to));
#else
    return renameWithoutReplacingAt(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to));
#endif
}

std::optional<QString> setFileAside(const QString& path) {
    const QFileInfo info(path);
#if defined(_WIN32)
    return setAsideIn(info.absolutePath(), info.fileName());
#else
    const Fd dir(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return std::nullopt;
    return setAsideIn(dir.fd, info.fileName());
#endif
}

}  // namespace vorn
