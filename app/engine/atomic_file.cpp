#include "engine/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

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

// ---- the held data folder: a handle, the identity it was opened with, and the one notice of its loss.

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool samePath(const QString& a, const QString& b) {
#if defined(_WIN32)
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// The names below `root` that lead to `path` ("sub", "file.json"), or none when `path` is not below it.
std::optional<QStringList> namesBelow(const QString& root, const QString& path) {
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (path.size() <= prefix.size() || !samePath(path.left(prefix.size()), prefix)) return std::nullopt;
    QStringList names = path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    if (names.isEmpty()) return std::nullopt;
    return names;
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

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);    // STATUS_OBJECT_NAME_COLLISION
constexpr NTSTATUS kIsAFolder = static_cast<NTSTATUS>(0xC00000BAL);        // STATUS_FILE_IS_A_DIRECTORY
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);     // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003AL);     // STATUS_OBJECT_PATH_NOT_FOUND
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle that closes itself.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle ? handle : INVALID_HANDLE_VALUE) {}
    ~Handle() {
        if (valid()) CloseHandle(h);
    }
    Handle(Handle&& o) noexcept : h(o.h) { o.h = INVALID_HANDLE_VALUE; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            if (valid()) CloseHandle(h);
            h = o.h;
            o.h = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// Opens the entry `name` of the folder open as `dir` itself (a reparse point is opened, never followed).
Handle openIn(HANDLE dir, const QString& name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
              NTSTATUS* status) {
    const std::wstring entry = name.toStdWString();
    UNICODE_STRING us;
    us.Buffer = const_cast<PWSTR>(entry.c_str());
    us.Length = static_cast<USHORT>(entry.size() * sizeof(wchar_t));
    us.MaximumLength = us.Length;
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE out = nullptr;
    const NTSTATUS st = NtCreateFile(&out, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &oa, &io, nullptr,
                                     FILE_ATTRIBUTE_NORMAL, share, disposition,
                                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status) *status = st;
    return st < 0 ? Handle() : Handle(out);
}

DWORD dosError(NTSTATUS st) { return RtlNtStatusToDosError(st); }

bool reparseOrNotFolder(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h, &fi)) return true;
    return (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct Identity {
    quint64 volume = 0, file = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h, &fi)) return std::nullopt;
    return Identity{fi.dwVolumeSerialNumber, (quint64(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow};
}

// The folder at `path` itself, never what a reparse point there names; an invalid handle for anything else.
Handle openFolderByPath(const QString& path) {
    Handle h(CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
    if (h.valid() && reparseOrNotFolder(h.h)) {
        SetLastError(ERROR_DIRECTORY);
        return Handle();
    }
    return h;
}

// The folder `name` inside `dir`, made first when missing and `create`; never through a reparse point.
Handle openFolderIn(HANDLE dir, const QString& name, bool create, DWORD* error) {
    NTSTATUS st = 0;
    Handle h = openIn(dir, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll, create ? FILE_OPEN_IF : FILE_OPEN,
                      FILE_DIRECTORY_FILE, &st);
    if (!h.valid()) {
        *error = dosError(st);
        return h;
    }
    if (reparseOrNotFolder(h.h)) {
        *error = ERROR_CANT_RESOLVE_FILENAME;
        return Handle();
    }
    return h;
}

using Dir = Handle;

#else

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            if (fd >= 0) ::close(fd);
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    bool valid() const { return fd >= 0; }
};

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// The folder at `path` itself: a link at its last name is never followed, a pipe there never waited on.
Fd openFolderByPath(const QString& path) {
    return Fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// The folder `name` inside `dir`, made first when missing and `create`; a link there is never followed.
Fd openFolderIn(int dir, const QString& name, bool create, int* error) {
    const QByteArray n = QFile::encodeName(name);
    int fd = ::openat(dir, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(dir, n.constData(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return Fd();
        }
        fd = ::openat(dir, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) *error = errno;
    return Fd(fd);
}

using Dir = Fd;

#endif

#if defined(_WIN32)
HANDLE raw(const Dir& d) { return d.h; }
#else
int raw(const Dir& d) { return d.fd; }
#endif

struct HeldFolder {
    QString path;
    Dir dir;
    Identity identity;
    std::function<void()> lost;
    std::atomic<bool> told{false};
};

std::mutex heldMutex;
std::shared_ptr<HeldFolder> heldFolder;

std::shared_ptr<HeldFolder> currentHeld() {
    std::lock_guard lock(heldMutex);
    return heldFolder;
}

bool inPlace(const HeldFolder& held) {
    const Dir now = openFolderByPath(held.path);
    if (!now.valid()) return false;
    const std::optional<Identity> id = identityOf(raw(now));
    return id && *id == held.identity;
}

// The folder a state file is reached through, and the file's name in it.
struct Place {
    Dir dir;
    QString name;
    std::shared_ptr<HeldFolder> held;  // set when the folder is the held data folder or one below it
};

// Nothing when the held folder still stands at its path; otherwise the sentence, told once.
std::optional<QString> lostHeld(HeldFolder& held) {
    if (inPlace(held)) return std::nullopt;
    if (!held.told.exchange(true) && held.lost) held.lost();
    return dataFolderLostSentence(held.path);
}

// Nothing when the place is outside the held folder or the held folder still stands at its path.
std::optional<QString> lostFolder(const Place& place) {
    if (!place.held) return std::nullopt;
    return lostHeld(*place.held);
}

// What opening the way to a state file ended in.
struct Opened {
    std::optional<Place> place;
    bool absent = false;  // a folder on the way is not there (only without `create`)
    QString error;        // the system's text otherwise
};

// Opens the folder of `path`: through the held data folder's handle when `path` lies below it, one folder at
// a time without following a link, or else by its path as it stands.
Opened openPlace(const QString& path, bool create) {
    Opened out;
    const QString clean = cleanAbsolute(path);
    const QFileInfo info(clean);
    Place place;
    place.name = info.fileName();
    const std::shared_ptr<HeldFolder> held = currentHeld();
    std::optional<QStringList> names = held ? namesBelow(held->path, clean) : std::nullopt;
    if (names) {
        place.held = held;
        names->removeLast();
        // A folder made below one that is no longer in place would be made elsewhere.
        if (create && !names->isEmpty())
            if (const std::optional<QString> lost = lostHeld(*held)) {
                out.error = *lost;
                return out;
            }
        Dir at;
        for (const QString& name : *names) {
#if defined(_WIN32)
            DWORD error = 0;
            Dir next = openFolderIn(at.valid() ? at.h : held->dir.h, name, create, &error);
            if (!next.valid()) {
                out.absent = !create && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
                out.error = windowsText(error);
                return out;
            }
#else
            int error = 0;
            Dir next = openFolderIn(at.valid() ? at.fd : held->dir.fd, name, create, &error);
            if (!next.valid()) {
                out.absent = !create && (error == ENOENT || error == ENOTDIR);
                out.error = systemText(error);
                return out;
            }
#endif
            at = std::move(next);
        }
        if (!at.valid()) {
#if defined(_WIN32)
            HANDLE copy = nullptr;
            if (!DuplicateHandle(GetCurrentProcess(), held->dir.h, GetCurrentProcess(), &copy, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS)) {
                out.error = windowsText(GetLastError());
                return out;
            }
            at = Dir(copy);
#else
            at = Dir(::fcntl(held->dir.fd, F_DUPFD_CLOEXEC, 0));
            if (!at.valid()) {
                out.error = systemText(errno);
                return out;
            }
#endif
        }
        place.dir = std::move(at);
        out.place = std::move(place);
        return out;
    }
    const QString folder = info.absolutePath();
    if (create && !QDir().mkpath(folder)) {
        out.error = QStringLiteral("cannot create ") + QDir::toNativeSeparators(folder);
        return out;
    }
#if defined(_WIN32)
    place.dir = Dir(CreateFileW(wide(folder).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!place.dir.valid()) {
        const DWORD error = GetLastError();
        out.absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        out.error = windowsText(error);
        return out;
    }
#else
    place.dir = Dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.dir.valid()) {
        out.absent = errno == ENOENT || errno == ENOTDIR;
        out.error = systemText(errno);
        return out;
    }
#endif
    out.place = std::move(place);
    return out;
}

#if defined(_WIN32)

bool isPlainFolderIn(HANDLE dir, const QString& name) {
    NTSTATUS st = 0;
    Handle h = openIn(dir, name, 0, kShareAll, FILE_OPEN, 0, &st);
    return h.valid() && !reparseOrNotFolder(h.h);
}

// Removes the entry itself (a reparse point as itself) once its handle closes.
void removeIn(HANDLE dir, const QString& name) {
    NTSTATUS st = 0;
    Handle h = openIn(dir, name, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &st);
}

void removeLeftovers(HANDLE dir, const QString& name, const QString& own, quint64 writtenAt) {
    // The listing is read on a handle of its own, so the folder's own handle keeps no position.
    NTSTATUS st = 0;
    Handle listing = openIn(dir, QString(), FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, &st);
    if (!listing.valid()) return;
    const quint64 age = quint64(kLeftoverAgeSeconds) * 10'000'000;
    alignas(8) char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(listing.h, kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        for (char* at = buffer;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const QString entry =
                QString::fromWCharArray(e->FileName, int(e->FileNameLength / sizeof(wchar_t)));
            const quint64 written = quint64(e->LastWriteTime.QuadPart);
            if (entry != own && isLeftoverName(entry, name) && !(e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                written + age < writtenAt)
                removeIn(dir, entry);
            if (!e->NextEntryOffset) break;
            at += e->NextEntryOffset;
        }
    }
}

// FILE_RENAME_INFORMATION without replacing: the system refuses the move when anything has the new name.
bool moveInWithoutReplacing(HANDLE dir, const QString& from, const QString& to, DWORD* error) {
    NTSTATUS st = 0;
    Handle h = openIn(dir, from, DELETE, kShareAll, FILE_OPEN, 0, &st);
    if (!h.valid()) {
        *error = dosError(st);
        return false;
    }
    struct RenameInformation {
        BOOLEAN ReplaceIfExists;
        HANDLE RootDirectory;
        ULONG FileNameLength;
        WCHAR FileName[1];
    };
    const std::wstring target = to.toStdWString();
    std::vector<char> buf(std::max(sizeof(RenameInformation),
                                   offsetof(RenameInformation, FileName) + target.size() * sizeof(wchar_t)));
    auto* info = reinterpret_cast<RenameInformation*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = dir;
    info->FileNameLength = ULONG(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.data(), info->FileNameLength);
    IO_STATUS_BLOCK io{};
    st = NtSetInformationFile(h.h, &io, buf.data(), ULONG(buf.size()), static_cast<FILE_INFORMATION_CLASS>(10));
    if (st < 0) {
        *error = dosError(st);
        return false;
    }
    return true;
}

// Whether any entry has the name, judged without following a link; one that cannot be examined counts as
// taken, as nothing is ever moved onto it.
bool nameTaken(HANDLE dir, const QString& name) {
    NTSTATUS st = 0;
    Handle h = openIn(dir, name, 0, kShareAll, FILE_OPEN, 0, &st);
    return h.valid() || (st != kNameNotFound && st != kPathNotFound);
}

std::optional<QString> setAsideIn(HANDLE dir, const QString& name) {
    const QString base = asideBase(name);
    for (int n = 1; n <= kAsideAttempts; ++n) {
        const QString aside = asideName(base, n);
        DWORD error = 0;
        if (moveInWithoutReplacing(dir, name, aside, &error)) return aside;
        // A name already taken is passed over, whatever code the system gives for it.
        if (!nameTaken(dir, aside)) return std::nullopt;
    }
    return std::nullopt;
}

#else

void removeLeftovers(int folder, const QString& name, const QString& own, time_t writtenAt) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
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

bool holdDataFolder(const QString& path, std::function<void()> lost) {
    auto held = std::make_shared<HeldFolder>();
    held->path = cleanAbsolute(path);
    held->dir = openFolderByPath(held->path);
    if (!held->dir.valid()) return false;
    const std::optional<Identity> id = identityOf(raw(held->dir));
    if (!id) return false;
    held->identity = *id;
    held->lost = std::move(lost);
    std::lock_guard lock(heldMutex);
    heldFolder = std::move(held);
    return true;
}

void releaseDataFolder() {
    std::shared_ptr<HeldFolder> gone;
    std::lock_guard lock(heldMutex);
    gone = std::move(heldFolder);
}

bool dataFolderInPlace() {
    const std::shared_ptr<HeldFolder> held = currentHeld();
    return !held || inPlace(*held);
}

QString dataFolderLostSentence(const QString& dataDir) {
    return QStringLiteral("Vorn's data folder, ") + QDir::toNativeSeparators(dataDir) +
           QStringLiteral(", was moved or replaced while Vorn was running, so Vorn saves no more history, settings "
                          "or cleanup runs and wrote nothing elsewhere. Put the folder back, or set VORN_DATA_DIR to "
                          "a real folder, then reopen Vorn.");
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QString shown = QDir::toNativeSeparators(path);
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": no file name"));
    Opened opened = openPlace(path, true);
    if (!opened.place) throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + opened.error);
    Place& place = *opened.place;
    if (const std::optional<QString> lost = lostFolder(place))
        throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + *lost);
#if defined(_WIN32)
    const HANDLE dir = place.dir.h;
    Handle out;
    QString tmp;
    NTSTATUS st = 0;
    for (int i = 0; i < kNameAttempts && !out.valid(); ++i) {
        tmp = name + QStringLiteral(".tmp-") + temporarySuffix();
        // FILE_CREATE never opens what is there, a reparse point included.
        out = openIn(dir, tmp, GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &st);
        if (!out.valid() && st != kNameCollision) break;
    }
    if (!out.valid())
        throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + windowsText(dosError(st)));
    // Until it has the file's name the temporary goes when its handle closes.
    auto discard = [&] {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(out.h, FileDispositionInfo, &gone, sizeof gone);
        out = Handle();
    };
    auto fail = [&](const QString& what, DWORD why) {
        discard();
        throw FileSystemError(what + shown + QStringLiteral(": ") + windowsText(why));
    };
    qint64 done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<qint64>(bytes.size() - done, 1 << 30));
        ok = WriteFile(out.h, bytes.constData() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    if (ok) ok = FlushFileBuffers(out.h);
    FILETIME written{};
    if (ok) ok = GetFileTime(out.h, nullptr, nullptr, &written);
    if (!ok) fail(QStringLiteral("Cannot write "), GetLastError());
    if (const std::optional<QString> lost = lostFolder(place)) {
        discard();
        throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + *lost);
    }
    // The engine's replace, by the temporary's handle into the held folder: a reader holding the old file
    // (another window, a scanner) never makes it fail.
    DWORD renameError = 0;
    auto replace = [&] {
        const auto replaced = os::replace_by_handle(out.h, dir, name.toStdWString(),
                                                    std::chrono::steady_clock::now() + os::kReplaceWait);
        renameError = replaced ? 0 : replaced.error();
        return replaced.has_value();
    };
    bool renamed = replace();
    if (!renamed && isPlainFolderIn(dir, name) && setAsideIn(dir, name)) renamed = replace();
    if (!renamed) fail(QStringLiteral("Cannot replace "), renameError);
    out = Handle();
    removeLeftovers(dir, name, tmp, ticks(written));
#else
    const int dir = place.dir.fd;
    int fd = -1;
    QByteArray tmp;
    int error = 0;
    for (int i = 0; i < kNameAttempts && fd < 0; ++i) {
        tmp = QFile::encodeName(name + QStringLiteral(".tmp-") + temporarySuffix());
        // O_EXCL refuses any entry already at the name, a link included; the file is the user's alone.
        fd = ::openat(dir, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST) break;
        }
    }
    if (fd < 0) throw FileSystemError(QStringLiteral("Cannot write ") + shown + QStringLiteral(": ") + systemText(error));
    const Fd out(fd);
    auto fail = [&](const QString& what, const QString& why) {
        ::unlinkat(dir, tmp.constData(), 0);
        throw FileSystemError(what + shown + QStringLiteral(": ") + why);
    };
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(out.fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(QStringLiteral("Cannot write "), systemText(n < 0 ? errno : EIO));
        done += n;
    }
    struct stat written {};
    if (::fsync(out.fd) != 0 || ::fstat(out.fd, &written) != 0) fail(QStringLiteral("Cannot write "), systemText(errno));
    if (const std::optional<QString> lost = lostFolder(place)) fail(QStringLiteral("Cannot write "), *lost);
    const QByteArray target = QFile::encodeName(name);
    // rename replaces whatever entry has the name, a link itself and not what it points at.
    if (::renameat(dir, tmp.constData(), dir, target.constData()) != 0) {
        int why = errno;
        struct stat st {};
        const bool folderThere = (why == EISDIR || why == ENOTEMPTY || why == EEXIST) &&
                                 ::fstatat(dir, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(st.st_mode);
        if (folderThere && setAsideIn(dir, name) && ::renameat(dir, tmp.constData(), dir, target.constData()) == 0)
            why = 0;
        else if (folderThere)
            why = errno;
        if (why != 0) fail(QStringLiteral("Cannot replace "), systemText(why));
    }
    ::fsync(dir);
    removeLeftovers(dir, name, QFile::decodeName(tmp), written.st_mtime);
#endif
}

StateFileText readStateFile(const QString& path, qint64 limit) {
    StateFileText out;
    const QString shown = QDir::toNativeSeparators(path);
    QByteArray bytes;
    Opened opened = openPlace(path, false);
    if (!opened.place) {
        if (opened.absent) out.absent = true;
        else out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + opened.error;
        return out;
    }
    const Place& place = *opened.place;
#if defined(_WIN32)
    // The reparse point itself is opened, never what it names; a pipe or device is not a disk file.
    NTSTATUS st = 0;
    Handle in = openIn(place.dir.h, place.name, GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &st);
    if (!in.valid()) {
        if (st == kNameNotFound || st == kPathNotFound) out.absent = true;
        else if (st == kIsAFolder) out.error = shown + QStringLiteral(" is a folder, not a file");
        else out.error = QStringLiteral("cannot read ") + shown + QStringLiteral(": ") + windowsText(dosError(st));
        return out;
    }
    const HANDLE h = in.h;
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
#else
    const int fd = ::openat(place.dir.fd, QFile::encodeName(place.name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
    const QFileInfo a(cleanAbsolute(from)), b(cleanAbsolute(to));
    if (!samePath(a.absolutePath(), b.absolutePath())) return false;
    Opened opened = openPlace(from, false);
    if (!opened.place || lostFolder(*opened.place)) return false;
#if defined(_WIN32)
    DWORD error = 0;
    return moveInWithoutReplacing(opened.place->dir.h, a.fileName(), b.fileName(), &error);
#else
    return renameWithoutReplacingAt(opened.place->dir.fd, QFile::encodeName(a.fileName()), QFile::encodeName(b.fileName()));
#endif
}

std::optional<QString> setFileAside(const QString& path) {
    Opened opened = openPlace(path, false);
    if (!opened.place || lostFolder(*opened.place)) return std::nullopt;
    return setAsideIn(raw(opened.place->dir), opened.place->name);
}

bool removeStateFile(const QString& path) {
    Opened opened = openPlace(path, false);
    if (!opened.place) return opened.absent;
    if (lostFolder(*opened.place)) return false;
#if defined(_WIN32)
    removeIn(opened.place->dir.h, opened.place->name);
    return !nameTaken(opened.place->dir.h, opened.place->name);
#else
    return ::unlinkat(opened.place->dir.fd, QFile::encodeName(opened.place->name).constData(), 0) == 0 || errno == ENOENT;
#endif
}

bool stateEntryThere(const QString& path) {
    Opened opened = openPlace(path, false);
    if (!opened.place) return false;
#if defined(_WIN32)
    return nameTaken(opened.place->dir.h, opened.place->name);
#else
    struct stat st {};
    return ::fstatat(opened.place->dir.fd, QFile::encodeName(opened.place->name).constData(), &st,
                     AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

}  // namespace vorn
