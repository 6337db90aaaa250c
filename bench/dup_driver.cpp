// Drives the files scan with duplicate hashing for bench/duplicates_bench.sh through the engine's C interface,
// as the app calls it (job kind 1, the whole reply text), builds its trees and measures a command.
//   dup_driver make TREE ROOT      one of the four trees:
//                                    small   100,000 files of 1 B-16 KiB in 1,000 folders, a tenth copies
//                                    medium  2,000 files of 1-4 MiB, a third copies
//                                    large   240 files of 1-50 MiB: 120 of their own, 60 copies and 60 of
//                                            the same size as another that differ from it in one byte
//                                    same    one 64 KiB file 10,000 times in 100 folders
//   dup_driver dups ROOT           the files scan with "hash_duplicates" over ROOT
//   dup_driver sets ROOT           the same, then prints each set of identical files: its paths sorted, one
//                                  set a line, tab-separated, the lines sorted
//   dup_driver measure CMD ARG...  runs CMD; prints "<wall s> <peak KB> <bytes read>" on standard error
//   dup_driver evict ROOT          drops the files under ROOT from the page cache, so that a kept tree does
//                                  not crowd out the next one
// The library is the build's own, or the one that VORN_NATIVE_LIB names (to compare two builds).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_driver.h"

namespace {

using vorn::bench::Engine;
using vorn::bench::quoted;

// ---- trees ---------------------------------------------------------------------------------------------

struct Maker {
    std::string root;
    std::mt19937_64 gen{20261230};
    std::uint64_t files = 0, bytes = 0;

    void mkdirs(const std::string& path) {
        for (std::size_t i = 1; i <= path.size(); ++i)
            if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    }
    std::string random_data(std::size_t size) {
        std::string data(size, '\0');
        for (std::size_t p = 0; p < size; p += 8) {
            std::uint64_t v = gen();
            std::memcpy(&data[p], &v, std::min<std::size_t>(8, size - p));
        }
        return data;
    }
    // The next file's path, `per` files to a folder.
    std::string next_path(std::uint64_t per) {
        std::string dir = root + "/d" + std::to_string(files / per / 10) + "/e" + std::to_string(files / per);
        if (files % per == 0) mkdirs(dir);
        return dir + "/f" + std::to_string(files) + ".bin";
    }
    void write(const std::string& path, const std::string& data) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const char* p = data.data();
        std::size_t left = data.size();
        while (fd >= 0 && left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (fd < 0 || left != 0 || ::close(fd) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ++files;
        bytes += data.size();
    }
};

int make_tree(const std::string& kind, const std::string& root) {
    Maker m;
    m.root = root;
    m.mkdirs(root);
    if (kind == "small") {
        // Each tenth file a copy of an earlier one, in another folder.
        std::vector<std::string> kept;
        for (int i = 0; i < 100000; ++i) {
            if (i % 10 == 9) {
                m.write(m.next_path(100), kept[m.gen() % kept.size()]);
                continue;
            }
            std::string data = m.random_data(1 + m.gen() % 16384);
            m.write(m.next_path(100), data);
            if (kept.size() < 4096) kept.push_back(std::move(data));
            else kept[m.gen() % kept.size()] = std::move(data);
        }
    } else if (kind == "medium") {
        // Each third file a copy of the one before it.
        std::string data;
        for (int i = 0; i < 2000; ++i) {
            if (i % 3 != 2) data = m.random_data((1 << 20) + m.gen() % (3 << 20));
            m.write(m.next_path(20), data);
        }
    } else if (kind == "large") {
        // Pairs of a file and either its copy or a file of its size differing in one byte (its middle or its
        // last byte): every file's whole content must be read.
        for (int i = 0; i < 120; ++i) {
            std::string data = m.random_data((1 << 20) + m.gen() % (49 << 20));
            m.write(m.next_path(10), data);
            if (i % 2 == 1) {
                std::size_t at = i % 4 == 1 ? data.size() / 2 : data.size() - 1;
                data[at] = static_cast<char>(data[at] ^ 0x5a);
            }
            m.write(m.next_path(10), data);
        }
    } else if (kind == "same") {
        std::string data = m.random_data(64 << 10);
        for (int i = 0; i < 10000; ++i) m.write(m.next_path(100), data);
    } else {
        std::fprintf(stderr, "dup_driver: unknown tree %s\n", kind.c_str());
        return 2;
    }
    std::fprintf(stderr, "dup_driver: %s tree of %llu files, %llu MB under %s\n", kind.c_str(),
                 static_cast<unsigned long long>(m.files), static_cast<unsigned long long>(m.bytes >> 20),
                 root.c_str());
    return 0;
}

// ---- runs ----------------------------------------------------------------------------------------------

int run_dups(const std::string& root, bool print_sets) {
    Engine e = vorn::bench::load_engine("dup_driver");
    std::string options =
        "{\"roots\":[" + quoted(root) + "],\"hash_duplicates\":true,\"max_entries\":18446744073709551615}";
    std::uint64_t job = e.job_create(1, options.c_str());
    if (job == 0) {
        std::fprintf(stderr, "dup_driver: the job was refused\n");
        return 1;
    }
    char* reply = e.job_run(job);
    bool ok = std::strncmp(reply, "{\"ok\":true", 10) == 0;
    if (!ok) std::fprintf(stderr, "dup_driver: %.400s\n", reply);
    if (ok && print_sets) {
        auto parsed = nlohmann::json::parse(reply);
        std::map<std::string, std::vector<std::string>> by_hash;
        for (const auto& entry : parsed["data"]["entries"])
            if (entry["hash"].is_string()) by_hash[entry["hash"].get<std::string>()].push_back(entry["path"]);
        std::vector<std::string> lines;
        for (auto& [hash, paths] : by_hash) {
            if (paths.size() < 2) continue;
            std::sort(paths.begin(), paths.end());
            std::string line;
            for (const auto& p : paths) line += (line.empty() ? "" : "\t") + p;
            lines.push_back(std::move(line));
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines) std::printf("%s\n", line.c_str());
    }
    e.string_free(reply);
    e.job_release(job);
    return ok ? 0 : 1;
}

int evict(const std::string& root) {
    std::vector<std::string> dirs = {root};
    while (!dirs.empty()) {
        std::string dir = dirs.back();
        dirs.pop_back();
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) continue;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir + "/" + name;
            if (e->d_type == DT_DIR) {
                dirs.push_back(path);
            } else if (e->d_type == DT_REG) {
                int f = ::open(path.c_str(), O_RDONLY);
                if (f < 0) continue;
                ::posix_fadvise(f, 0, 0, POSIX_FADV_DONTNEED);
                ::close(f);
            }
        }
        ::closedir(d);
    }
    return 0;
}

// Waits without reaping, so the child's /proc/<pid>/io can still be read, then reaps it.
int measure(char** argv) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execvp(argv[0], argv);
        _exit(127);
    }
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsigned long long rchar = 0;
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0) rchar = std::strtoull(line.c_str() + 6, nullptr, 10);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    std::fprintf(stderr, "%.3f %ld %llu\n", wall, ru.ru_maxrss, rchar);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return make_tree(argv[2], argv[3]);
    if ((mode == "dups" || mode == "sets") && argc == 3) return run_dups(argv[2], mode == "sets");
    if (mode == "measure" && argc >= 3) return measure(argv + 2);
    if (mode == "evict" && argc == 3) return evict(argv[2]);
    std::fprintf(stderr, "usage: dup_driver make small|medium|large|same ROOT | dups ROOT | sets ROOT | measure CMD ARG... | evict ROOT\n");
    return 2;
}
