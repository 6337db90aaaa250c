// Cleanup store benchmark: scan, execute, undo and purge of one aged temporary file, through the engine's
// cleanup requests, in an empty store and in one whose runs folder, holding folder and plans folder hold
// 200,000 names each (old runs' journals and folders, and files the plans' prune leaves). Prints the median
// time of each request in both and their ratio: the store's sweeps look at a bounded part of each folder per
// request, so the ratio stays near 1.
//
// Builds its data in a temporary folder; prints figures only (no assertion on a time).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_store.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr int kNames = 200'000;
constexpr int kRounds = 15;

struct Store {
    std::string home, data;
    std::vector<double> scan, execute, undo, purge;
};

std::int64_t wall_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

json call(const Store& s, std::string_view op, json members, double* ms = nullptr) {
    members["home"] = s.home;
    members["dataDir"] = s.data;
    const auto t = Clock::now();
    json reply = json::parse(cleanup_request(op, members, static_cast<std::uint64_t>(wall_now())));
    if (ms) *ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    if (reply.value("ok", false) != true) {
        std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(op.size()), op.data(), reply.dump().c_str());
        std::exit(1);
    }
    return reply;
}

void aged_item(const Store& s, int round) {
    const std::string p = s.home + "/AppData/Local/Temp/item-" + std::to_string(round);
    { std::ofstream(p, std::ios::binary) << std::string(4096, 'x'); }
    struct timespec times[2];
    times[0].tv_sec = wall_now() - 30 * 86400;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// Scans the one aged item, previews it and executes it; answers the run id.
std::string scan_and_execute(Store& s, int round) {
    aged_item(s, round);
    double ms = 0;
    json plan = call(s, "scan", {{"categories", {"user_temp"}}}, &ms);
    s.scan.push_back(ms);
    json ids = json::array();
    for (const auto& item : plan["items"]) ids.push_back(item["id"]);
    json preview = call(s, "preview", {{"planId", plan["planId"]}, {"itemIds", ids}});
    json run = call(s, "execute", {{"planId", plan["planId"]}, {"itemIds", ids}, {"approvalToken", preview["approvalToken"]}},
                    &ms);
    s.execute.push_back(ms);
    return run["runId"];
}

void one_round(Store& s, int round) {
    double ms = 0;
    call(s, "undo", {{"runId", scan_and_execute(s, round * 2)}}, &ms);
    s.undo.push_back(ms);
    std::string run_id = scan_and_execute(s, round * 2 + 1);
    json preview = call(s, "purge_preview", {{"runId", run_id}});
    json ids = json::array();
    for (const auto& row : preview["accepted"]) ids.push_back(row["id"]);
    call(s, "purge", {{"runId", run_id}, {"itemIds", ids}, {"approvalToken", preview["approvalToken"]}}, &ms);
    s.purge.push_back(ms);
}

// 200,000 names in each of the store's three folders, of the kinds the sweeps meet and leave.
void crowd(const Store& s) {
    json request{{"home", s.home}, {"dataDir", s.data}};
    auto paths = cleanup::cleanup_paths(request, wall_now());
    if (!paths) {
        std::fprintf(stderr, "no store: %s\n", paths.error().message.c_str());
        std::exit(1);
    }
    fs::create_directories(paths->trash_dir);
    char id[32];
    for (int i = 0; i < kNames; ++i) {
        std::snprintf(id, sizeof id, "run-%020d", i);
        { std::ofstream(paths->runs_dir + "/" + id + ".jsonl", std::ios::binary) << "{}\n"; }
        fs::create_directory(paths->trash_dir + "/" + id);
        { std::ofstream(paths->plans_dir + "/note-" + std::to_string(i) + ".txt", std::ios::binary) << "n"; }
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("vorn-cleanup-store-bench-" + std::to_string(::getpid()));
    Store empty{(root / "empty/home").string(), (root / "empty/data").string(), {}, {}, {}, {}};
    Store crowded{(root / "crowded/home").string(), (root / "crowded/data").string(), {}, {}, {}, {}};
    for (Store* s : {&empty, &crowded}) fs::create_directories(s->home + "/AppData/Local/Temp");
    // One round in each first, so both stores exist; then the crowd, then the measured rounds in turns.
    one_round(empty, 0);
    one_round(crowded, 0);
    for (Store* s : {&empty, &crowded}) s->scan.clear(), s->execute.clear(), s->undo.clear(), s->purge.clear();
    crowd(crowded);
    // The crowd written out first: otherwise its writeback runs through the measured rounds, and every sync of
    // a request waits for part of it, which a store whose names were made long ago never pays.
    if (int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    for (int r = 1; r <= kRounds; ++r) {
        one_round(empty, r);
        one_round(crowded, r);
    }
    std::printf("cleanup requests, median of %d, empty store vs %d names in runs, holding and plans:\n", kRounds,
                kNames);
    struct Row {
        const char* name;
        const std::vector<double>& a;
        const std::vector<double>& b;
    };
    for (const Row& row : {Row{"scan", empty.scan, crowded.scan}, Row{"execute", empty.execute, crowded.execute},
                           Row{"undo", empty.undo, crowded.undo}, Row{"purge", empty.purge, crowded.purge}}) {
        double a = median(row.a), b = median(row.b);
        std::printf("  %-8s %8.2f ms  %8.2f ms  ratio %.2f\n", row.name, a, b, b / a);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
