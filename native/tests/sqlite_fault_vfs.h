// A SQLite file layer for tests that forwards to the default one and, when armed, fails writes with a chosen
// result code (SQLITE_FULL for a full disk, SQLITE_IOERR_WRITE, …) after a number of writes have passed, or
// runs a hook of the test's in the middle of a read-only connection's reads of a database.
// While a FaultVfs lives it is the default layer and also answers to the name of the engine's checked layer,
// in front of that layer, so the code under test needs no change.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>

#include "os/sqlite_files.h"

namespace vorn::test {

class FaultVfs {
public:
    FaultVfs() {
        const char* engine_layer = os::sqlite_vfs_name();
        previous_default_ = sqlite3_vfs_find(nullptr);
        real_ = engine_layer ? sqlite3_vfs_find(engine_layer) : previous_default_;
        vfs_ = *real_;
        vfs_.zName = engine_layer ? engine_layer : "vorn-fault";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &FaultVfs::open;
        instance() = this;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FaultVfs() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(previous_default_, 1);
        instance() = nullptr;
    }
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // From now on, after `pass` more writes succeed, every write fails with `code`.
    void fail_writes(int code, int pass = 0) {
        pass_.store(pass);
        code_.store(code);
    }
    // The same, but only for files opened from now on whose name contains `fragment`; others are written.
    void fail_writes_to(const char* fragment, int code, int pass = 0) {
        std::strncpy(fragment_, fragment, sizeof fragment_ - 1);
        filtered_.store(true);
        fail_writes(code, pass);
    }
    // From now on, before every `every`-th read of a database file opened read-only whose name ends with
    // `suffix`, runs `hook` on the reading thread, at most `times` times in all. Set before the files it
    // watches are opened.
    void before_reads_of(const char* suffix, int every, int times, std::function<void()> hook) {
        std::lock_guard lock(hook_mutex_);
        std::strncpy(read_suffix_, suffix, sizeof read_suffix_ - 1);
        read_every_ = every;
        reads_left_ = times;
        hook_ = std::move(hook);
    }
    int hooks_run() const { return hooks_run_.load(); }
    void heal() { code_.store(0); }
    int failed_writes() const { return failed_.load(); }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool spared;  // a name the filter leaves out
        bool watched;  // a read-only database whose reads run the hook
    };

    static FaultVfs*& instance() {
        static FaultVfs* v = nullptr;
        return v;
    }
    static sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        auto* self = static_cast<FaultVfs*>(vfs->pAppData);
        auto* f = reinterpret_cast<File*>(file);
        f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
        f->spared = self->filtered_.load() && !(name && std::strstr(name, self->fragment_));
        {
            std::lock_guard lock(self->hook_mutex_);
            f->watched = self->hook_ && name && (flags & SQLITE_OPEN_READONLY) && (flags & SQLITE_OPEN_MAIN_DB) &&
                         std::string_view(name).ends_with(self->read_suffix_);
        }
        int rc = self->real_->xOpen(self->real_, name, f->real, flags, out_flags);
        if (f->real->pMethods) {
            static sqlite3_io_methods methods = make_methods(f->real->pMethods);
            f->base.pMethods = &methods;
        } else {
            f->base.pMethods = nullptr;
        }
        return rc;
    }

    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        FaultVfs* self = instance();
        if (self && self->code_.load() != 0 && !reinterpret_cast<File*>(f)->spared) {
            if (self->pass_.fetch_sub(1) <= 0) {
                self->failed_.fetch_add(1);
                return self->code_.load();
            }
        }
        return real_of(f)->pMethods->xWrite(real_of(f), data, amount, offset);
    }

    static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        FaultVfs* self = instance();
        if (self && reinterpret_cast<File*>(f)->watched) {
            std::function<void()> hook;
            {
                std::lock_guard lock(self->hook_mutex_);
                if (self->reads_left_ > 0 && ++self->reads_seen_ % self->read_every_ == 0) {
                    --self->reads_left_;
                    hook = self->hook_;
                }
            }
            if (hook) {
                hook();
                self->hooks_run_.fetch_add(1);
            }
        }
        return real_of(f)->pMethods->xRead(real_of(f), data, amount, offset);
    }

    static sqlite3_io_methods make_methods(const sqlite3_io_methods* real) {
        sqlite3_io_methods m{};
        m.iVersion = real->iVersion;
        m.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
        m.xRead = &FaultVfs::read;
        m.xWrite = &FaultVfs::write;
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real_of(f)->pMethods->xTruncate(real_of(f), n); };
        m.xSync = [](sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
            return real_of(f)->pMethods->xFileSize(real_of(f), n);
        };
        m.xLock = [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); };
        m.xUnlock = [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
        };
        if (real->iVersion >= 2) {
            m.xShmMap = [](sqlite3_file* f, int pg, int sz, int extend, void volatile** p) {
                return real_of(f)->pMethods->xShmMap(real_of(f), pg, sz, extend, p);
            };
            m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
            };
            m.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
            m.xShmUnmap = [](sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); };
        }
        if (real->iVersion >= 3) {
            m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
                return real_of(f)->pMethods->xFetch(real_of(f), o, n, p);
            };
            m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
                return real_of(f)->pMethods->xUnfetch(real_of(f), o, p);
            };
        }
        return m;
    }

    sqlite3_vfs* previous_default_ = nullptr;
    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    std::atomic<int> code_{0};
    std::atomic<int> pass_{0};
    std::atomic<int> failed_{0};
    std::atomic<bool> filtered_{false};
    char fragment_[64] = {};
    std::mutex hook_mutex_;
    std::function<void()> hook_;
    char read_suffix_[64] = {};
    int read_every_ = 1;
    int reads_left_ = 0;
    long reads_seen_ = 0;
    std::atomic<int> hooks_run_{0};
};

}  // namespace vorn::test
