// State write benchmark: one state file written again and again (the engine's one write: a fresh temporary,
// forced to disk, renamed over the file) in an empty folder and in a folder of 100,000 other files, as an
// experiments folder that nothing prunes becomes. Prints the median time of a write in each and their ratio,
// the time of a whole sweep for what crashed writes left over the large folder alone, and a request's writes
// through held folders in each, the first of which sweeps the folder.
//
// Builds its data in a temporary folder; prints figures only (no assertion on a time).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/file_ops.h"
#include "os/file_system.h"
#include "os/state_folder.h"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kOtherFiles = 100'000;
constexpr int kWrites = 301;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const std::string kText = "{\n  \"records\": 42,\n  \"version\": 1\n}";

double timed_write(const std::filesystem::path& target) {
    const auto t = Clock::now();
    auto written = os::write_file_atomic(os::default_file_system(), target, kText);
    const double ms = ms_since(t);
    if (!written) {
        std::fprintf(stderr, "write failed: %s\n", written.error().message.c_str());
        std::exit(1);
    }
    return ms;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const auto root = std::filesystem::temp_directory_path() /
                      ("vorn-state-write-bench-" + std::to_string(static_cast<long>(::getpid())));
    const auto empty = root / "empty";
    const auto full = root / "full";
    const auto swept = root / "swept";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(full);
    std::filesystem::create_directories(swept);
    for (const auto& folder : {full, swept})
        for (int i = 0; i < kOtherFiles; ++i) {
            std::ofstream(folder / ("experiment-" + std::to_string(i) + ".json")) << "{}";
        }
    // The file system's journal holds the new folders' entries; flushing them now keeps that cost out of the
    // first timed write.
    ::sync();

    // The first write into each folder sweeps it (timed alone below); then the two folders in turn, so that
    // both meet the same disk.
    timed_write(empty / "state.json");
    timed_write(full / "state.json");
    std::vector<double> in_empty, in_full;
    for (int i = 0; i < kWrites; ++i) {
        in_empty.push_back(timed_write(empty / "state.json"));
        in_full.push_back(timed_write(full / "state.json"));
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    const auto t = Clock::now();
    os::remove_stale_temporaries(os::default_file_ops(), swept, now);
    const double sweep_ms = ms_since(t);

    // A request through held folders: its first write into a folder sweeps it (over the first names of its
    // listing; a large folder is read whole now and then), a second write through the same held folder does not.
    std::vector<double> first_empty, first_full, second_empty, second_full;
    for (int i = 0; i < kWrites; ++i)
        for (const char* name : {"empty", "full"}) {
            auto data = os::StateFolder::open_data_folder(os::default_file_ops(), root.string());
            auto folder = data ? data->open(name, false) : std::unexpected(data.error());
            if (!folder) {
                std::fprintf(stderr, "open failed: %s\n", folder.error().message.c_str());
                return 1;
            }
            for (auto* times : {name == std::string("empty") ? &first_empty : &first_full,
                                name == std::string("empty") ? &second_empty : &second_full}) {
                const auto t0 = Clock::now();
                if (auto written = folder->write("held.json", kText); !written) {
                    std::fprintf(stderr, "write failed: %s\n", written.error().message.c_str());
                    return 1;
                }
                times->push_back(ms_since(t0));
            }
        }

    const double median_empty = median(in_empty), median_full = median(in_full);
    std::printf("state write, median of %d writes of one file:\n", kWrites);
    std::printf("  empty folder:              %8.3f ms\n", median_empty);
    std::printf("  folder of %d files:   %8.3f ms\n", kOtherFiles, median_full);
    std::printf("  ratio (%d files / empty): %.2fx\n", kOtherFiles, median_full / median_empty);
    std::printf("the whole sweep of a folder of %d files, alone: %.3f ms\n", kOtherFiles, sweep_ms);
    std::printf("a request's write through held folders, median of %d (first write sweeps / second does not):\n",
                kWrites);
    std::printf("  empty folder:              %8.3f ms / %8.3f ms\n", median(first_empty), median(second_empty));
    std::printf("  folder of %d files:   %8.3f ms / %8.3f ms\n", kOtherFiles, median(first_full), median(second_full));

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
