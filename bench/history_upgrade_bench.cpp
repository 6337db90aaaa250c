// Upgrade benchmark: eight processes open one version-2 history of more than 400 MB at the same moment, as
// several Vorn windows started together after an update do. Each open needs the whole copy kept before the
// upgrade; the figures are how many copies were made, the most bytes the temporary copies took at once beside
// the history, and the time until the last open answered.
//
// Builds its data in a temporary folder; prints figures only (no assertion on a time). POSIX only.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The old history and the copies' watch, as the tests make and watch them.
#include "../native/tests/linux/old_history_opens.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kOpeners = 8;
constexpr int kRounds = 3;

bool make_old_history(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(db, vorn::test::large_version_2_sql(48000).c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) std::fprintf(stderr, "making the history failed: %s\n", message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

struct Round {
    int copies = 0;
    std::uintmax_t peak = 0;
    double seconds = 0;
    int failed = 0;
};

Round run_round(const fs::path& folder, const std::string& path) {
    Round r;
    vorn::test::CopyWatch watch(folder);
    int go[2];
    if (!watch.watching() || ::pipe(go) != 0) {
        r.failed = kOpeners;
        return r;
    }
    std::vector<pid_t> children;
    for (int p = 0; p < kOpeners; ++p) children.push_back(vorn::test::open_in_child(path, go));
    const auto began = Clock::now();
    ::close(go[0]);
    ::close(go[1]);
    for (std::size_t k = 0; k < children.size();) {
        int status = 0;
        const pid_t done = ::waitpid(children[k], &status, WNOHANG);
        if (done == 0) {
            watch.look();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        r.failed += done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        ++k;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    watch.look();
    r.copies = watch.copies();
    r.peak = watch.peak();
    return r;
}

}  // namespace

int main() {
    const fs::path scratch = fs::temp_directory_path() / ("vorn-upgrade-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string source = (scratch / "source.sqlite").string();
    if (!make_old_history(source)) return 1;
    const std::uintmax_t size = fs::file_size(source);
    std::printf("version-2 history: %.1f MiB; %d processes open it at once, %d rounds\n", size / 1048576.0,
                kOpeners, kRounds);
    std::printf("%-6s %8s %14s %12s %10s %8s\n", "round", "copies", "peak temp MiB", "x history", "seconds", "failed");
    int status = 0;
    for (int round = 1; round <= kRounds; ++round) {
        const fs::path folder = scratch / ("round-" + std::to_string(round));
        fs::create_directories(folder);
        const std::string path = (folder / "history.sqlite").string();
        fs::copy_file(source, path);
        const Round r = run_round(folder, path);
        std::printf("%-6d %8d %14.1f %12.2f %10.2f %8d\n", round, r.copies, r.peak / 1048576.0,
                    static_cast<double>(r.peak) / static_cast<double>(size), r.seconds, r.failed);
        status |= r.failed != 0;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return status;
}
