// Drives the cleanup's duplicate finder for bench/duplicates_bench.sh, builds its tree, and measures a
// command's wall time, peak memory and the bytes it read.
//   dup_driver make ROOT [MB]      a tree of several thousand files totalling about MB megabytes (3000):
//                                  sets of identical copies, files of equal length that differ in one byte
//                                  (at the start, in the middle or at the end), and files of unique lengths
//   dup_driver dups ROOT           "cleanup.duplicates" over ROOT (its parent is the home folder)
//   dup_driver measure CMD ARG...  runs CMD; prints "<wall s> <peak KB> <bytes read>" on standard error
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "control/cleanup/cleanup.h"

namespace {

bool write_file(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

int make_tree(const std::string& root, std::uint64_t megabytes) {
    std::mt19937_64 gen(20261219);
    ::mkdir(root.c_str(), 0755);
    std::uint64_t budget = megabytes << 20, written = 0;
    std::uint64_t files = 0, copies = 0, near = 0;
    std::string data;
    auto folder = [&](std::uint64_t i) {
        std::string a = root + "/a" + std::to_string(i % 12);
        std::string b = a + "/b" + std::to_string((i / 12) % 9);
        ::mkdir(a.c_str(), 0755);
        ::mkdir(b.c_str(), 0755);
        return b;
    };
    while (written < budget) {
        // Mostly small and medium files, a few large ones that carry most of the bytes.
        std::uint64_t r = gen() % 100;
        std::size_t size = r < 70 ? 4096 + gen() % (124 << 10) : r < 98 ? (128 << 10) + gen() % (896 << 10)
                                                                       : (4 << 20) + gen() % (16 << 20);
        data.resize(size);
        for (std::size_t p = 0; p + 8 <= size; p += 8) {
            std::uint64_t v = gen();
            std::memcpy(&data[p], &v, 8);
        }
        std::uint64_t kind = gen() % 100;
        int extra_copies = kind < 30 ? 1 + static_cast<int>(gen() % 3) : 0;
        int near_copies = kind >= 30 && kind < 45 ? 1 + static_cast<int>(gen() % 2) : 0;
        std::string dir = folder(files);
        if (!write_file(dir + "/f" + std::to_string(files++), data)) return 1;
        written += size;
        for (int c = 0; c < extra_copies; ++c) {
            if (!write_file(folder(files) + "/f" + std::to_string(files++), data)) return 1;
            written += size;
            ++copies;
        }
        for (int c = 0; c < near_copies; ++c) {
            std::string other = data;
            std::size_t at = c == 0 ? size / 2 : (gen() % 2 ? 10 : size - 10);
            other[at] = static_cast<char>(other[at] ^ 0x5a);
            if (!write_file(folder(files) + "/f" + std::to_string(files++), other)) return 1;
            written += size;
            ++near;
        }
    }
    std::fprintf(stderr, "dup_driver: %llu files, %llu MB, %llu extra copies, %llu same-length near copies\n",
                 static_cast<unsigned long long>(files), static_cast<unsigned long long>(written >> 20),
                 static_cast<unsigned long long>(copies), static_cast<unsigned long long>(near));
    return 0;
}

int run_dups(const std::string& root) {
    std::string home = root.substr(0, root.find_last_of('/'));
    std::string data = home + "/vorn-data";
    nlohmann::json request = {{"op", "cleanup.duplicates"}, {"home", home},       {"dataDir", data},
                              {"roots", {root}},            {"minBytes", 1},      {"maxEntries", 50000000}};
    // The tree was just written: "now" lies past the recency cutoff of every file.
    std::string reply = vorn::cleanup_request("duplicates", request, vorn::now_unix_secs() + 3600);
    auto parsed = nlohmann::json::parse(reply);
    if (parsed.value("ok", false) != true) {
        std::fprintf(stderr, "dup_driver: %s\n", reply.substr(0, 400).c_str());
        return 1;
    }
    std::size_t copies = 0;
    for (const auto& g : parsed["groups"]) copies += g["items"].size();
    std::printf("%zu groups, %zu copies\n", parsed["groups"].size(), copies);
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
    if (mode == "make" && argc >= 3) return make_tree(argv[2], argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 3000);
    if (mode == "dups" && argc == 3) return run_dups(argv[2]);
    if (mode == "measure" && argc >= 3) return measure(argv + 2);
    std::fprintf(stderr, "usage: dup_driver make ROOT [MB] | dups ROOT | measure CMD ARG...\n");
    return 2;
}
