// Drives the storage walk and the duplicate-hashing files scan over a folder for bench/scan_bench.sh, and
// builds its synthetic tree.
//   scan_driver make ROOT FILES   a tree of FILES files, 100 per leaf folder at level 3
//   scan_driver xray ROOT         the storage walk with the worker count of VORN_SCAN_THREADS
//   scan_driver dups ROOT         the files scan with duplicate hashing
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <string>
#include <string_view>

#include "readings/scan.h"
#include "readings/xray.h"

namespace {

int make_tree(const std::string& root, long files) {
    ::mkdir(root.c_str(), 0755);
    std::string buf;
    long per_leaf = 100, leaves = (files + per_leaf - 1) / per_leaf;
    long i = 0;
    for (long leaf = 0; leaf < leaves; ++leaf) {
        // Two halves, so a walk of one half sees half the files.
        std::string half = root + (leaf < leaves / 2 ? "/half-a" : "/half-b");
        std::string a = half + "/a" + std::to_string(leaf % 20);
        std::string b = a + "/b" + std::to_string((leaf / 20) % 25);
        std::string c = b + "/c" + std::to_string(leaf);
        for (const std::string* d : {&half, &a, &b, &c}) ::mkdir(d->c_str(), 0755);
        for (long k = 0; k < per_leaf && i < files; ++k, ++i) {
            std::uint64_t h = static_cast<std::uint64_t>(i) * 2654435761u;
            std::size_t size = static_cast<std::size_t>((h >> 7) % 4000);
            // Every tenth file belongs to a group of 100 copies of one content: real duplicate groups.
            std::uint64_t seed = static_cast<std::uint64_t>(i) + 1000000;
            if (i % 10 == 0) {
                seed = static_cast<std::uint64_t>(i / 1000);
                size = static_cast<std::size_t>((seed * 2654435761u >> 7) % 4000);
            }
            buf.resize(size);
            for (std::size_t p = 0; p < size; ++p) buf[p] = static_cast<char>((seed >> ((p % 8) * 8)) + p * 31);
            static const char* exts[] = {".txt", ".jpg", ".log", ".bin", ".json", ".mp3", ""};
            std::string path = c + "/f" + std::to_string(i) + exts[i % 7];
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, buf.data(), size) != static_cast<ssize_t>(size)) {
                std::perror(path.c_str());
                return 1;
            }
            ::close(fd);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make ROOT FILES | xray ROOT | dups ROOT\n", argv[0]);
        return 2;
    }
    std::string mode = argv[1], root = argv[2];
    if (mode == "make") return make_tree(root, argc > 3 ? std::atol(argv[3]) : 500000);
    vorn::ScanProgress progress;
    if (mode == "xray") {
        vorn::XRayRequest req;
        req.root = root;
        req.max_entries = UINT64_MAX;
        auto r = vorn::run_xray(req, progress);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
        std::fprintf(stderr, "vorn walk: %llu files, %llu folders, %llu bytes\n", (unsigned long long)r->files,
                     (unsigned long long)r->directories, (unsigned long long)r->total_logical_bytes);
        return 0;
    }
    if (mode == "dups") {
        vorn::ScanOptions o;
        o.roots = {root};
        o.hash_duplicates = true;
        o.max_entries = UINT64_MAX;
        auto r = vorn::run_files_scan(o, progress);
        std::unordered_map<std::string_view, std::size_t> groups;
        groups.reserve(r.entries.size());
        std::size_t hashed = 0;
        for (const auto& e : r.entries)
            if (e.hash) {
                ++hashed;
                ++groups[*e.hash];
            }
        std::size_t dup_files = 0, dup_groups = 0;
        for (const auto& [h, n] : groups)
            if (n > 1) {
                ++dup_groups;
                dup_files += n;
            }
        std::fprintf(stderr, "vorn dups: %zu files, %zu hashed, %zu duplicate files in %zu groups\n", r.entries.size(),
                     hashed, dup_files, dup_groups);
        return 0;
    }
    return 2;
}
