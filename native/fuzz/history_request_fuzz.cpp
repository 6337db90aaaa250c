// Arbitrary history requests on an open history in the sandbox, seeded with four days of readings (processor
// bursts, a filling volume, a petabyte volume, discharging runs, a few applications) so that the analyses have
// something to judge. Requests that change what is stored ("clear", "prune") or start and stop a recorder go
// to a second, scratch history, so the seeded one keeps its readings for the inputs that follow. A recorder an
// input starts is stopped before the input ends: its thread would otherwise go on sampling under the inputs
// that follow, and the leak check after one of them would count its readings in flight as that input's.
#include <chrono>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "history/history_db.h"
#include "history/history_queries.h"
#include "history/history_request.h"
#include "vorn_native.h"

namespace {

constexpr std::uint64_t kStepMs = 10 * 60 * 1000;
constexpr int kSamples = 600;

void seed(const std::string& path) {
    auto db = vorn::open_history_db(path);
    if (!db) __builtin_trap();
    const auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
    for (int i = 0; i < kSamples; ++i) {
        vorn::Snapshot s;
        s.taken_at_unix_ms = now - static_cast<std::uint64_t>(kSamples - i) * kStepMs;
        s.cpu.usage_percent = (i % 50) < 6 ? 97.0f : 12.0f + static_cast<float>(i % 7);
        s.memory.total_bytes = 16ull << 30;
        s.memory.used_bytes = (6ull << 30) + static_cast<std::uint64_t>(i % 40) * (200ull << 20);
        s.memory.available_bytes = s.memory.total_bytes - s.memory.used_bytes;
        s.memory.swap_total_bytes = 4ull << 30;
        s.memory.swap_used_bytes = static_cast<std::uint64_t>(i % 5) << 28;
        vorn::DiskMetrics root{"sda1", "/", "ext4", "SSD", 500ull << 30, (200ull << 30) - static_cast<std::uint64_t>(i) * (100ull << 20), false, false};
        vorn::DiskMetrics big{"md0", "/big", "xfs", "HDD", 1'000'000'000'000'000ull,
                              400'000'000'000'000ull - static_cast<std::uint64_t>(i) * 300'000'000'000ull, false, false};
        s.disks = {root, big};
        for (const char* name : {"browser", "indexer", "editor"}) {
            vorn::ProcessMetrics p;
            p.pid = static_cast<std::uint32_t>(100 + (name[0] - 'a'));
            p.name = name;
            p.cpu_percent = (i % 50) < 6 && name[0] == 'i' ? 180.0f : 3.0f;
            p.memory_bytes = 300ull << 20;
            s.top_processes_by_cpu.push_back(p);
            s.top_processes_by_memory.push_back(p);
        }
        vorn::BatteryRow battery;
        const int phase = i % 120;
        battery.state = phase < 80 ? 1 : 2;
        battery.percent = phase < 80 ? 100.0 - phase : 20.0 + (phase - 80) * 2.0;
        battery.cycle_count = 321;
        battery.capacity_pct = 91.5;
        if (!vorn::record_sample(*db, s, i % 5 == 0, battery)) __builtin_trap();
    }
}

std::uint64_t open_handle(const std::string& path) {
    const std::string location = nlohmann::json{{"path", path}}.dump();
    char* reply = vorn_history_open(location.c_str());
    vorn::fuzz::check_reply(reply, vorn::fuzz::Reply::envelope, "vorn_history_open");
    auto value = nlohmann::json::parse(reply);
    vorn_string_free(reply);
    if (!value["ok"].get<bool>()) __builtin_trap();
    return value["data"]["handle"].get<std::uint64_t>();
}

std::uint64_t seeded = 0;
std::uint64_t scratch = 0;

// Whether the engine's own reader takes the text as a request that changes what is stored or starts or stops
// a recorder: the same reader the dispatcher uses, so no such request can reach the seeded history.
bool changes_store(const std::string& text) {
    auto request = vorn::read_history_request(text);
    if (!request) return false;
    return std::holds_alternative<vorn::req::Clear>(*request) || std::holds_alternative<vorn::req::Prune>(*request) ||
           std::holds_alternative<vorn::req::RecorderStart>(*request) ||
           std::holds_alternative<vorn::req::RecorderStop>(*request);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto& box = vorn::fuzz::sandbox();
    const std::string path = (box.data / "history.sqlite").string();
    seed(path);
    seeded = open_handle(path);
    scratch = open_handle((box.data / "scratch.sqlite").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string request = vorn::fuzz::input_text(data, size);
    const bool to_scratch = changes_store(request);
    char* reply = vorn_history_request(to_scratch ? scratch : seeded, request.c_str());
    vorn::fuzz::check_reply(reply, vorn::fuzz::Reply::envelope, "vorn_history_request");
    vorn_string_free(reply);
    if (to_scratch) {
        // Waits for the recorder's thread, if the request started one.
        reply = vorn_history_request(scratch, R"({"op":"recorder_stop"})");
        vorn::fuzz::check_reply(reply, vorn::fuzz::Reply::envelope, "vorn_history_request (stop)");
        vorn_string_free(reply);
    }
    return 0;
}
