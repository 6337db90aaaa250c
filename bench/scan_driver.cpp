// Drives the storage walk and the duplicate-hashing files scan for bench/scan_bench.sh through the engine's
// C interface, as the app calls it (job create, run, the whole reply text), and builds the synthetic trees.
//   scan_driver make SHAPE ROOT FILES   a tree of about FILES files (shapes below)
//   scan_driver xray ROOT               the storage walk (1000 levels deep at most), worker count from
//                                       VORN_SCAN_THREADS
//   scan_driver dups ROOT               the files scan with duplicate hashing
//   scan_driver progress ROOT           the walk on this thread while another polls progress: the largest gap
//                                       between the entries counter and the final count seen meanwhile
//   scan_driver limit ROOT THREADS      the least a walk can do, as a yardstick: getdents64 and fstatat on
//                                       THREADS threads sharing one queue of folders, summing file sizes
// The library is the build's own, or the one that VORN_NATIVE_LIB names (to compare two builds).
//
// Shapes:
//   realistic  a drive-like mix: one system branch whose level-3 folder holds most files, deep and uneven
//              nesting, many small files (a tenth in groups of equal content), a few large sparse files, hard
//              links
//   skewed     three level-3 folders, one holding 5/6 of the files in subfolders
//   shallow    20 folders of 10 folders of files: nothing below level 2
//   uniform    two halves of 20 × 25 folders at level 3, each holding leaf folders of 100 files
//   chain      300 nested folders, each holding an equal share of the files
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine_driver.h"

namespace {

using vorn::bench::Engine;
using vorn::bench::quoted;

// ---- trees ---------------------------------------------------------------------------------------------

struct Maker {
    std::uint64_t made = 0;
    std::string buf;

    static void mkdirs(const std::string& path) {
        for (std::size_t i = 1; i <= path.size(); ++i)
            if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    }
    void small(const std::string& dir, std::uint64_t i) {
        std::uint64_t h = i * 2654435761u;
        std::size_t size = static_cast<std::size_t>((h >> 7) % 4000);
        std::uint64_t seed = i + 1000000;
        // Every tenth file belongs to a group of 100 copies of one content: real duplicate groups.
        if (i % 10 == 0) {
            seed = i / 1000;
            size = static_cast<std::size_t>((seed * 2654435761u >> 7) % 4000);
        }
        buf.resize(size);
        for (std::size_t p = 0; p < size; ++p) buf[p] = static_cast<char>((seed >> ((p % 8) * 8)) + p * 31);
        static const char* exts[] = {".txt", ".jpg", ".log", ".dll", ".json", ".mp3", "", ".cache"};
        std::string path = dir + "/f" + std::to_string(i) + exts[i % 8];
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, buf.data(), size) != static_cast<ssize_t>(size)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
        ++made;
    }
    void files(const std::string& dir, std::uint64_t n) {
        mkdirs(dir);
        for (std::uint64_t k = 0; k < n; ++k) small(dir, made);
    }
    // A large file without data on disk.
    void sparse(const std::string& dir, const std::string& name, std::uint64_t size) {
        mkdirs(dir);
        std::string path = dir + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
        ++made;
    }
};

// Folders of `per` files under `base`, `fan` subfolders per level, `depth` levels deep, until `n` files.
void spread(Maker& m, const std::string& base, std::uint64_t n, unsigned fan, unsigned depth, std::uint64_t per) {
    std::uint64_t leaves = (n + per - 1) / per;
    for (std::uint64_t leaf = 0; leaf < leaves; ++leaf) {
        std::string dir = base;
        std::uint64_t x = leaf;
        for (unsigned d = 0; d < depth; ++d) {
            dir += "/d" + std::to_string(x % fan);
            x /= fan;
        }
        dir += "/leaf" + std::to_string(leaf);
        m.files(dir, std::min<std::uint64_t>(per, n - leaf * per));
    }
}

int make_tree(const std::string& shape, const std::string& root, std::uint64_t files) {
    Maker m;
    Maker::mkdirs(root);
    if (shape == "shallow") {
        std::uint64_t per = std::max<std::uint64_t>(1, files / 200);
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 10; ++b) m.files(root + "/s" + std::to_string(a) + "/t" + std::to_string(b), per);
    } else if (shape == "uniform") {
        std::uint64_t leaves = (files + 99) / 100;
        for (std::uint64_t leaf = 0; leaf < leaves; ++leaf) {
            std::string dir = root + (leaf < leaves / 2 ? "/half-a" : "/half-b") + "/a" + std::to_string(leaf % 20) +
                              "/b" + std::to_string((leaf / 20) % 25) + "/c" + std::to_string(leaf);
            m.files(dir, std::min<std::uint64_t>(100, files - leaf * 100));
        }
    } else if (shape == "skewed") {
        std::uint64_t big = files * 5 / 6, rest = (files - big) / 2;
        spread(m, root + "/sys/win/big", big, 8, 2, 100);
        spread(m, root + "/sys/win/small1", rest, 4, 1, 100);
        spread(m, root + "/sys/win/small2", files - big - rest, 4, 1, 100);
    } else if (shape == "realistic") {
        // Windows-like: most files under one system folder at level 3, uneven depths, user files shallower.
        std::uint64_t sys = files * 55 / 100, apps = files * 25 / 100, user = files * 15 / 100;
        spread(m, root + "/Windows/WinSxS/store", sys, 6, 3, 40);
        spread(m, root + "/Windows/System32/drivers", files / 100, 3, 1, 30);
        spread(m, root + "/Program Files/Vendor", apps, 12, 2, 60);
        spread(m, root + "/Users/me/Documents", user, 5, 4, 25);
        m.files(root + "/Users/me/Downloads", files - m.made > 0 ? std::min<std::uint64_t>(files - m.made, 3000) : 0);
        if (m.made < files) spread(m, root + "/ProgramData/cache", files - m.made, 20, 1, 200);
        // A few large files (sparse: no data written) and hard links to small files.
        for (int i = 0; i < 12; ++i)
            m.sparse(root + "/Users/me/Videos", "movie" + std::to_string(i) + ".mkv", (1ull << 30) + 4096ull * i);
        m.sparse(root, "pagefile.sys", 8ull << 30);
        std::string first = root + "/Users/me/Downloads/f" + std::to_string(sys + files / 100 + apps + user) + ".txt";
        std::string links = root + "/Users/me/links";
        Maker::mkdirs(links);
        for (int i = 0; i < 200; ++i) ::link(first.c_str(), (links + "/hard" + std::to_string(i) + ".txt").c_str());
    } else if (shape == "chain") {
        // Long paths: 300 levels named level-NNN, each with files / 300 files.
        std::string dir = root;
        for (int level = 0; level < 300; ++level) {
            char name[32];
            std::snprintf(name, sizeof name, "/level-%03d", level);
            dir += name;
            m.files(dir, files / 300);
        }
    } else {
        std::fprintf(stderr, "scan_driver: unknown shape %s\n", shape.c_str());
        return 2;
    }
    std::fprintf(stderr, "scan_driver: %s tree of %llu files under %s\n", shape.c_str(),
                 static_cast<unsigned long long>(m.made), root.c_str());
    return 0;
}

// ---- the yardstick walk ----------------------------------------------------------------------------------

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// Folders waiting, shared by all threads; `busy` counts those being listed, so the walk ends when both are 0.
struct LimitQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> folders;
    unsigned busy = 0;
    std::atomic<std::uint64_t> bytes{0}, files{0}, dirs{0};
};

void limit_worker(LimitQueue& q) {
    std::vector<char> buf(64 * 1024);
    std::vector<std::string> found;
    std::uint64_t bytes = 0, files = 0, dirs = 0;
    std::unique_lock guard(q.lock);
    for (;;) {
        q.wake.wait(guard, [&] { return !q.folders.empty() || q.busy == 0; });
        if (q.folders.empty()) break;
        std::string dir = std::move(q.folders.front());
        q.folders.pop_front();
        ++q.busy;
        guard.unlock();
        ++dirs;
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            for (;;) {
                long n = ::syscall(SYS_getdents64, fd, buf.data(), buf.size());
                if (n <= 0) break;
                for (long at = 0; at < n;) {
                    auto* d = reinterpret_cast<LinuxDirent64*>(buf.data() + at);
                    at += d->d_reclen;
                    const char* name = d->d_name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                    struct stat st;
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    if (S_ISDIR(st.st_mode)) found.push_back(dir + "/" + name);
                    else if (S_ISREG(st.st_mode)) {
                        bytes += static_cast<std::uint64_t>(st.st_size);
                        ++files;
                    }
                }
            }
            ::close(fd);
        }
        guard.lock();
        --q.busy;
        for (auto& f : found) q.folders.push_back(std::move(f));
        if (!found.empty()) q.wake.notify_all();
        else if (q.busy == 0 && q.folders.empty()) q.wake.notify_all();
        found.clear();
    }
    guard.unlock();
    q.bytes += bytes;
    q.files += files;
    q.dirs += dirs;
}

int limit_walk(const std::string& root, unsigned threads) {
    LimitQueue q;
    q.folders.push_back(root);
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(limit_worker, std::ref(q));
    limit_worker(q);
    for (auto& t : pool) t.join();
    std::fprintf(stderr, "limit walk: %llu files, %llu folders, %llu bytes\n",
                 static_cast<unsigned long long>(q.files.load()), static_cast<unsigned long long>(q.dirs.load()),
                 static_cast<unsigned long long>(q.bytes.load()));
    return 0;
}

// ---- runs ----------------------------------------------------------------------------------------------

std::string run_job(const Engine& e, std::uint32_t kind, const std::string& options) {
    std::uint64_t job = e.job_create(kind, options.c_str());
    if (job == 0) {
        std::fprintf(stderr, "scan_driver: the job was refused\n");
        std::exit(1);
    }
    char* reply = e.job_run(job);
    std::string head(reply, std::min<std::size_t>(std::strlen(reply), 200));
    std::size_t size = std::strlen(reply);
    e.string_free(reply);
    e.job_release(job);
    if (head.rfind("{\"ok\":true", 0) != 0) {
        std::fprintf(stderr, "scan_driver: %s\n", head.c_str());
        std::exit(1);
    }
    return std::to_string(size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make SHAPE ROOT FILES | xray ROOT | dups ROOT | progress ROOT | limit ROOT THREADS\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1];
    if (mode == "make") {
        if (argc < 5) return 2;
        return make_tree(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    }
    std::string root = argv[2];
    if (mode == "limit") {
        unsigned threads = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1;
        return limit_walk(root, threads < 1 ? 1 : threads);
    }
    Engine e = vorn::bench::load_engine("scan_driver");
    if (mode == "xray") {
        // Deep enough for every tree here, as the yardstick walks everything.
        std::string size = run_job(e, 2, "{\"root\":" + quoted(root) +
                                             ",\"max_entries\":18446744073709551615,\"max_depth\":1000}");
        std::fprintf(stderr, "vorn walk: reply of %s bytes\n", size.c_str());
        return 0;
    }
    if (mode == "dups") {
        std::string size = run_job(e, 1, "{\"roots\":[" + quoted(root) +
                                             "],\"hash_duplicates\":true,\"max_entries\":18446744073709551615}");
        std::fprintf(stderr, "vorn dups: reply of %s bytes\n", size.c_str());
        return 0;
    }
    if (mode == "progress") {
        std::string options = "{\"root\":" + quoted(root) + ",\"max_entries\":18446744073709551615}";
        std::uint64_t job = e.job_create(2, options.c_str());
        std::atomic<bool> done{false};
        std::thread poll([&] {
            std::uint64_t polls = 0, last = 0;
            while (!done.load()) {
                char* p = e.job_progress(job);
                const char* at = std::strstr(p, "\"entries\":");
                if (at) last = std::strtoull(at + 10, nullptr, 10);
                e.string_free(p);
                ++polls;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::fprintf(stderr, "vorn progress: %llu polls, last poll during the run saw %llu entries\n",
                         static_cast<unsigned long long>(polls), static_cast<unsigned long long>(last));
        });
        char* reply = e.job_run(job);
        done = true;
        poll.join();
        char* p = e.job_progress(job);
        std::fprintf(stderr, "vorn progress: final %s\n", p);
        e.string_free(p);
        e.string_free(reply);
        e.job_release(job);
        return 0;
    }
    return 2;
}
