// SQLite's unix layer opens, looks at, checks and removes every file through replaceable system calls
// (`open`, `stat`, `lstat`, `access`, `unlink`; the folder it flushes is opened through `open` too). The
// replacements turn a held name ("/.vorn-held-<n>/<entry>", made by SqliteFolder::name_of) into the same call
// relative to the held folder's descriptor, never by a path, and hold every such open to the state-file read
// rule. Other names are passed on as they are, with the read rule applied only while this layer's own methods
// run on the thread (a thread-local mark), so other users of SQLite in the process keep the default layer's
// calls unchanged. The layer itself forwards every method to the default "unix" layer; it only sets the mark
// around the methods that open files, and leaves a held name as it is when SQLite asks for its full name.
#include "os/sqlite_files.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "os/file_ops.h"

namespace vorn::os {
namespace {

// What an open on this thread must find: anything (not inside this layer), a regular file, or a folder (the
// folder SQLite opens to flush a new or deleted name).
enum class Want : unsigned char { Anything, File, Folder };

thread_local Want t_want = Want::Anything;

class WantScope {
public:
    explicit WantScope(Want want) : saved_(t_want) { t_want = want; }
    ~WantScope() { t_want = saved_; }
    WantScope(const WantScope&) = delete;
    WantScope& operator=(const WantScope&) = delete;

private:
    Want saved_;
};

using OpenCall = int (*)(const char*, int, int);
using StatCall = int (*)(const char*, struct stat*);
using AccessCall = int (*)(const char*, int);
using UnlinkCall = int (*)(const char*);

// Set once, before the layer is registered, and only read after.
OpenCall g_open = nullptr;
StatCall g_stat = nullptr;
StatCall g_lstat = nullptr;
AccessCall g_access = nullptr;
UnlinkCall g_unlink = nullptr;
sqlite3_vfs* g_unix = nullptr;

// ---- held folders: each a descriptor of its own under a number that is never given twice.

// A held name is "/.vorn-held-<copy>-<n>/<entry>". <copy> tells this copy of the layer from another one in
// the process (a test that also loads the engine's library shares one SQLite, and so one table of system
// calls, with it): a held name of another copy is passed on to the call this one replaced, which is that
// copy's.
constexpr std::string_view kHeldPrefix = "/.vorn-held-";

std::uint64_t copy_mark() {
    static const int anchor = 0;
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
}

std::mutex g_held_lock;
std::unordered_map<std::uint64_t, int>& held_folders() {
    static std::unordered_map<std::uint64_t, int> folders;
    return folders;
}
std::atomic<std::uint64_t> g_next_held{1};

// A held name taken apart: the folder's descriptor (-1 when the number holds nothing) and the entry, empty
// for the folder itself. The descriptor stays valid while a connection that uses the name is open: its hold
// is released only after the connection closes.
struct HeldName {
    int fd = -1;
    const char* entry = "";
};

bool parse_held(const char* path, HeldName* out) {
    const std::string_view text(path);
    if (!text.starts_with(kHeldPrefix)) return false;
    const char* begin = path + kHeldPrefix.size();
    const char* end = path + text.size();
    std::uint64_t mark = 0;
    auto [dash, mark_ec] = std::from_chars(begin, end, mark, 16);
    if (mark_ec != std::errc{} || dash == end || *dash != '-' || mark != copy_mark()) return false;
    begin = dash + 1;
    std::uint64_t id = 0;
    auto [after, ec] = std::from_chars(begin, end, id);
    if (ec != std::errc{} || after == begin || (after != end && *after != '/')) return false;
    const char* entry = after == end ? after : after + 1;
    // One entry of the folder: no deeper name, and nothing that leaves it.
    const std::string_view name(entry);
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") {
        out->fd = -1;
        return true;
    }
    std::lock_guard guard(g_held_lock);
    auto it = held_folders().find(id);
    out->fd = it == held_folders().end() ? -1 : it->second;
    out->entry = entry;
    return true;
}

int refuse(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

// What a failed open of a held entry says about the entry or its folder, noted for the caller.
void note_failed_open(const char* entry, int flags, int error) {
    const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT);
    switch (error) {
        case EMLINK: note_sqlite_refusal(SqliteRefusal::SecondName, entry); break;
        case ELOOP: note_sqlite_refusal(SqliteRefusal::Link, entry); break;
        case ENXIO:
        case EISDIR: note_sqlite_refusal(SqliteRefusal::NotAFile, entry); break;
        case EROFS: note_sqlite_refusal(SqliteRefusal::ReadOnly, entry); break;
        case EACCES:
        case EPERM:
            if (writing) note_sqlite_refusal(SqliteRefusal::NotAllowed, entry);
            break;
        default: break;
    }
}

// The read rule on an opened descriptor: a regular file with one name (`want` File) or a folder.
int judged(int fd, int flags, Want want) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(fd, errno);
    if (want == Want::Folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return refuse(fd, S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
    // A file with a second name may be one outside the data folder: pages written here would land there. A
    // file SQLite has just made has the one name it gave it.
    if (want == Want::File && st.st_nlink != 1) return refuse(fd, EMLINK);
    if (!(flags & O_NONBLOCK)) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) return refuse(fd, errno);
    }
    return fd;
}

// Not waiting for a FIFO's other end, not through a link at the name, never taking a terminal.
constexpr int kReadRule = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

int held_open(const HeldName& held, int flags, int mode) {
    if (held.fd < 0) {
        errno = ENOENT;
        return -1;
    }
    if (!*held.entry) {
        // The folder itself, opened to flush a new or removed name.
        const int fd = ::openat(held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? fd : judged(fd, O_NONBLOCK, Want::Folder);
    }
    int fd = ::openat(held.fd, held.entry, flags | kReadRule, mode);
    if (fd >= 0) fd = judged(fd, flags, Want::File);
    if (fd < 0) {
        const int error = errno;
        note_failed_open(held.entry, flags, error);
        errno = error;
    }
    return fd;
}

int held_stat(const HeldName& held, struct stat* st) {
    if (held.fd < 0) {
        errno = ENOENT;
        return -1;
    }
    if (!*held.entry) return ::fstat(held.fd, st);
    return ::fstatat(held.fd, held.entry, st, AT_SYMLINK_NOFOLLOW);
}

int guarded_stat(const char* path, struct stat* st) {
    HeldName held;
    if (parse_held(path, &held)) return held_stat(held, st);
    return g_stat(path, st);
}

int guarded_lstat(const char* path, struct stat* st) {
    HeldName held;
    if (parse_held(path, &held)) return held_stat(held, st);
    return g_lstat(path, st);
}

int guarded_access(const char* path, int mode) {
    HeldName held;
    if (!parse_held(path, &held)) return g_access(path, mode);
    if (held.fd < 0) {
        errno = ENOENT;
        return -1;
    }
    if (!*held.entry) return ::faccessat(held.fd, ".", mode, 0);
    // What stands at the name itself: a link there is never a file SQLite may use.
    struct stat st {};
    if (::fstatat(held.fd, held.entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    return ::faccessat(held.fd, held.entry, mode, 0);
}

int guarded_unlink(const char* path) {
    HeldName held;
    if (!parse_held(path, &held)) return g_unlink(path);
    if (held.fd < 0 || !*held.entry) {
        errno = held.fd < 0 ? ENOENT : EISDIR;
        return -1;
    }
    return ::unlinkat(held.fd, held.entry, 0);
}

int guarded_open(const char* path, int flags, int mode) {
    HeldName held;
    if (parse_held(path, &held)) return held_open(held, flags, mode);
    const Want want = t_want;
    if (want == Want::Anything) return g_open(path, flags, mode);
    // SQLite parks /dev/null on a closed standard descriptor before it tries an open again; that open lands
    // on descriptor 0, 1 or 2. Anywhere else the name is refused like any other device.
    if (std::strcmp(path, "/dev/null") == 0) {
        const int fd = g_open(path, flags, mode);
        if (fd > STDERR_FILENO) return refuse(fd, ENXIO);
        return fd;
    }
    int extra = kReadRule;
    if (want == Want::Folder) extra |= O_DIRECTORY;
    const int fd = g_open(path, flags | extra, mode);
    if (fd < 0) return fd;
    return judged(fd, flags, want);
}

// ---- files: SQLite's own file follows this header in the memory SQLite gives the layer.

struct File {
    sqlite3_file base;
    sqlite3_file* inner;
    sqlite3_io_methods methods;  // the inner file's methods with the marked ones in front; lives with the file
};

sqlite3_file* inner_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->inner; }
const sqlite3_io_methods& inner_methods(sqlite3_file* f) { return *inner_of(f)->pMethods; }

int file_close(sqlite3_file* f) { return inner_methods(f).xClose(inner_of(f)); }
int file_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return inner_methods(f).xRead(inner_of(f), data, amount, offset);
}
int file_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return inner_methods(f).xWrite(inner_of(f), data, amount, offset);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) { return inner_methods(f).xTruncate(inner_of(f), size); }
int file_sync(sqlite3_file* f, int flags) {
    // A sync may open the file's folder to flush its name.
    WantScope scope(Want::Folder);
    return inner_methods(f).xSync(inner_of(f), flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) { return inner_methods(f).xFileSize(inner_of(f), size); }
int file_lock(sqlite3_file* f, int level) { return inner_methods(f).xLock(inner_of(f), level); }
int file_unlock(sqlite3_file* f, int level) { return inner_methods(f).xUnlock(inner_of(f), level); }
int file_check_reserved(sqlite3_file* f, int* out) { return inner_methods(f).xCheckReservedLock(inner_of(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return inner_methods(f).xFileControl(inner_of(f), op, arg); }
int file_sector_size(sqlite3_file* f) { return inner_methods(f).xSectorSize(inner_of(f)); }
int file_characteristics(sqlite3_file* f) { return inner_methods(f).xDeviceCharacteristics(inner_of(f)); }
int file_shm_map(sqlite3_file* f, int page, int page_size, int extend, void volatile** out) {
    // The first map opens the "-shm" file.
    WantScope scope(Want::File);
    return inner_methods(f).xShmMap(inner_of(f), page, page_size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return inner_methods(f).xShmLock(inner_of(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { inner_methods(f).xShmBarrier(inner_of(f)); }
int file_shm_unmap(sqlite3_file* f, int delete_flag) { return inner_methods(f).xShmUnmap(inner_of(f), delete_flag); }
int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return inner_methods(f).xFetch(inner_of(f), offset, amount, out);
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return inner_methods(f).xUnfetch(inner_of(f), offset, p); }

sqlite3_io_methods wrap_methods(const sqlite3_io_methods& in) {
    sqlite3_io_methods m{};
    m.iVersion = in.iVersion;
    m.xClose = &file_close;
    m.xRead = &file_read;
    m.xWrite = &file_write;
    m.xTruncate = &file_truncate;
    m.xSync = &file_sync;
    m.xFileSize = &file_size;
    m.xLock = &file_lock;
    m.xUnlock = &file_unlock;
    m.xCheckReservedLock = &file_check_reserved;
    m.xFileControl = &file_control;
    m.xSectorSize = &file_sector_size;
    m.xDeviceCharacteristics = &file_characteristics;
    // Missing methods stay missing: SQLite asks for them to tell what the file can do.
    if (in.iVersion >= 2) {
        m.xShmMap = in.xShmMap ? &file_shm_map : nullptr;
        m.xShmLock = in.xShmLock ? &file_shm_lock : nullptr;
        m.xShmBarrier = in.xShmBarrier ? &file_shm_barrier : nullptr;
        m.xShmUnmap = in.xShmUnmap ? &file_shm_unmap : nullptr;
    }
    if (in.iVersion >= 3) {
        m.xFetch = in.xFetch ? &file_fetch : nullptr;
        m.xUnfetch = in.xUnfetch ? &file_unfetch : nullptr;
    }
    return m;
}

// ---- the layer. Its methods use g_unix, never pAppData, so a test layer that copies this one still works.

int layer_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* f = reinterpret_cast<File*>(file);
    f->inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
    f->inner->pMethods = nullptr;
    int rc = SQLITE_OK;
    {
        WantScope scope(Want::File);
        rc = g_unix->xOpen(g_unix, name, f->inner, flags, out_flags);
    }
    if (f->inner->pMethods) {
        f->methods = wrap_methods(*f->inner->pMethods);
        f->base.pMethods = &f->methods;
    } else {
        f->base.pMethods = nullptr;
    }
    return rc;
}

int layer_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    // Deleting with a sync opens the folder to flush the removal.
    WantScope scope(Want::Folder);
    return g_unix->xDelete(g_unix, name, sync_dir);
}

int layer_access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_unix->xAccess(g_unix, name, flags, out); }

// A held name stays as it is. Otherwise the folder part is resolved as the default layer resolves it, the last
// name kept as given: a link there is met by the open, which refuses it, instead of being followed first.
int layer_full_pathname(sqlite3_vfs*, const char* name, int n_out, char* out) {
    const std::string_view path(name);
    // Whichever copy of the layer made it.
    if (path.starts_with(kHeldPrefix)) {
        if (path.size() + 1 > static_cast<std::size_t>(n_out)) return SQLITE_CANTOPEN;
        std::memcpy(out, path.data(), path.size());
        out[path.size()] = '\0';
        return SQLITE_OK;
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") {
        const int rc = g_unix->xFullPathname(g_unix, name, n_out, out);
        return rc == SQLITE_OK_SYMLINK ? SQLITE_OK : rc;
    }
    const std::string folder =
        slash == std::string_view::npos ? std::string(".") : slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
    const int rc = g_unix->xFullPathname(g_unix, folder.c_str(), n_out, out);
    if (rc != SQLITE_OK && rc != SQLITE_OK_SYMLINK) return rc;
    std::size_t length = std::strlen(out);
    const bool separator = length == 0 || out[length - 1] != '/';
    if (length + (separator ? 1 : 0) + last.size() + 1 > static_cast<std::size_t>(n_out)) return SQLITE_CANTOPEN;
    if (separator) out[length++] = '/';
    std::memcpy(out + length, last.data(), last.size());
    out[length + last.size()] = '\0';
    return SQLITE_OK;
}

void* layer_dl_open(sqlite3_vfs*, const char* name) { return g_unix->xDlOpen(g_unix, name); }
void layer_dl_error(sqlite3_vfs*, int n, char* out) { g_unix->xDlError(g_unix, n, out); }
void (*layer_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_unix->xDlSym(g_unix, handle, symbol);
}
void layer_dl_close(sqlite3_vfs*, void* handle) { g_unix->xDlClose(g_unix, handle); }
int layer_randomness(sqlite3_vfs*, int n, char* out) { return g_unix->xRandomness(g_unix, n, out); }
int layer_sleep(sqlite3_vfs*, int micros) { return g_unix->xSleep(g_unix, micros); }
int layer_current_time(sqlite3_vfs*, double* out) { return g_unix->xCurrentTime(g_unix, out); }
int layer_last_error(sqlite3_vfs*, int n, char* out) { return g_unix->xGetLastError(g_unix, n, out); }
int layer_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return g_unix->xCurrentTimeInt64(g_unix, out); }

constexpr const char* kLayerName = "vorn-checked-files";

const char* install() {
    if (sqlite3_initialize() != SQLITE_OK) return nullptr;
    sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
    if (!unix_layer || unix_layer->iVersion < 3 || !unix_layer->xSetSystemCall || !unix_layer->xGetSystemCall ||
        !unix_layer->xCurrentTimeInt64)
        return nullptr;
    auto call = [&](const char* name) { return unix_layer->xGetSystemCall(unix_layer, name); };
    g_open = reinterpret_cast<OpenCall>(call("open"));
    g_stat = reinterpret_cast<StatCall>(call("stat"));
    g_lstat = reinterpret_cast<StatCall>(call("lstat"));
    g_access = reinterpret_cast<AccessCall>(call("access"));
    g_unlink = reinterpret_cast<UnlinkCall>(call("unlink"));
    if (!g_open || !g_stat || !g_lstat || !g_access || !g_unlink) return nullptr;
    g_unix = unix_layer;
    // The table of system calls is shared by every unix layer of this SQLite. Each replacement behaves as the
    // call it replaces for every name but a held one, and the open also unless this layer marked the thread,
    // so the swap is invisible to other connections.
    const std::pair<const char*, sqlite3_syscall_ptr> replaced[] = {
        {"open", reinterpret_cast<sqlite3_syscall_ptr>(&guarded_open)},
        {"stat", reinterpret_cast<sqlite3_syscall_ptr>(&guarded_stat)},
        {"lstat", reinterpret_cast<sqlite3_syscall_ptr>(&guarded_lstat)},
        {"access", reinterpret_cast<sqlite3_syscall_ptr>(&guarded_access)},
        {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(&guarded_unlink)},
    };
    for (const auto& [name, replacement] : replaced)
        if (unix_layer->xSetSystemCall(unix_layer, name, replacement) != SQLITE_OK) return nullptr;

    static sqlite3_vfs layer{};
    layer.iVersion = 2;
    layer.szOsFile = static_cast<int>(sizeof(File)) + unix_layer->szOsFile;
    layer.mxPathname = unix_layer->mxPathname;
    layer.zName = kLayerName;
    layer.xOpen = &layer_open;
    layer.xDelete = &layer_delete;
    layer.xAccess = &layer_access;
    layer.xFullPathname = &layer_full_pathname;
    layer.xDlOpen = &layer_dl_open;
    layer.xDlError = &layer_dl_error;
    layer.xDlSym = &layer_dl_sym;
    layer.xDlClose = &layer_dl_close;
    layer.xRandomness = &layer_randomness;
    layer.xSleep = &layer_sleep;
    layer.xCurrentTime = &layer_current_time;
    layer.xGetLastError = &layer_last_error;
    layer.xCurrentTimeInt64 = &layer_current_time64;
    if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) return nullptr;
    return kLayerName;
}

}  // namespace

const char* sqlite_vfs_name() {
    static const char* const name = install();
    return name;
}

SqliteFolder::~SqliteFolder() {
    int fd = -1;
    {
        std::lock_guard guard(g_held_lock);
        auto it = held_folders().find(id_);
        if (it == held_folders().end()) return;
        fd = it->second;
        held_folders().erase(it);
    }
    ::close(fd);
}

std::string SqliteFolder::name_of(std::string_view leaf) const {
    char mark[17] = {};
    const auto written = std::to_chars(mark, mark + 16, copy_mark(), 16);
    std::string name(kHeldPrefix);
    name.append(mark, written.ptr);
    name += '-';
    name += std::to_string(id_);
    name += '/';
    name += leaf;
    return name;
}

std::expected<std::shared_ptr<const SqliteFolder>, IoError> hold_for_sqlite(Folder& dir) {
    if (!sqlite_vfs_name())
        return std::unexpected(IoError{IoKind::Other, "SQLite's file layer could not be set up"});
    const int fd = ::fcntl(static_cast<int>(folder_handle(dir)), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0) return std::unexpected(last_io_error());
    const std::uint64_t id = g_next_held.fetch_add(1);
    {
        std::lock_guard guard(g_held_lock);
        held_folders().emplace(id, fd);
    }
    return std::make_shared<const SqliteFolder>(id);
}

}  // namespace vorn::os
