/*
 * Samples processor, memory, disk and process figures through a system reader and writes the
 * result as JSON. Constructing a MetricsSampler takes the first readings, which later ones are
 * measured against; collect_snapshot then spaces, refreshes and copies them into a plain Snapshot,
 * which write_snapshot serialises without touching the sampler. The reader and the time of the
 * last processor refresh are shared state that each snapshot changes, so calls on one sampler must
 * not overlap.
 */
#include "readings/metrics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>

#include "base/clock.h"

namespace vorn {
namespace {

// Spacing uses the steady clock, so setting the system time neither stretches nor skips a wait;
// only the snapshot's time stamp comes from the wall clock.
class SystemPacingClock : public PacingClock {
public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds d) const override { std::this_thread::sleep_for(d); }
    std::uint64_t unix_ms() const override { return now_unix_ms(); }
};

const char* disk_kind_text(os::DiskKind kind) {
    switch (kind) {
        case os::DiskKind::Hdd: return "HDD";
        case os::DiskKind::Ssd: return "SSD";
        default: return "Unknown";
    }
}

// IEEE-754 total order of 32-bit reals as a signed key.
std::int32_t total_order_key(float f) {
    // Read as integers, negative floats run backwards, so their lower 31 bits are flipped. -0.0
    // (0x80000000) becomes -1 and lands just below +0.0, whose key is 0. Even a NaN gets a fixed
    // place, which keeps the comparison valid for the sort algorithms.
    auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// Only what ranking needs; names are looked up by pid afterwards, so sorting moves no strings.
struct Candidate {
    std::uint32_t pid;
    float cpu;
    std::uint64_t memory;
};

// Highest usage first. The lower pid wins a tie, so which processes make the cut does not depend
// on the table's order.
bool cpu_before(const Candidate& a, const Candidate& b) {
    auto ka = total_order_key(a.cpu), kb = total_order_key(b.cpu);
    if (ka != kb) return ka > kb;
    return a.pid < b.pid;
}

bool memory_before(const Candidate& a, const Candidate& b) {
    if (a.memory != b.memory) return a.memory > b.memory;
    return a.pid < b.pid;
}

// The first `top_n` under `before`, selected before sorting so only those are sorted.
std::vector<Candidate> select_top(std::vector<Candidate> list, std::uint64_t top_n,
                                  bool (*before)(const Candidate&, const Candidate&)) {
    // top_n must be at least 1, or top_n - 1 wraps; collect_snapshot checks this before calling.
    // With 300 entries and top_n 10, nth_element settles index 9 with the nine better ones before
    // it in no particular order, and the rest are dropped.
    if (list.size() > top_n) {
        auto nth = list.begin() + static_cast<std::ptrdiff_t>(top_n - 1);
        std::nth_element(list.begin(), nth, list.end(), before);
        list.resize(static_cast<std::size_t>(top_n));
    }
    // A short list gets a plain insertion sort in place; both branches use the same ordering.
    if (list.size() <= 20) {
        for (std::size_t i = 1; i < list.size(); ++i)
            for (std::size_t j = i; j > 0 && before(list[j], list[j - 1]); --j) std::swap(list[j], list[j - 1]);
    } else {
        std::sort(list.begin(), list.end(), before);
    }
    return list;
}

}  // namespace

// The clock lives until the program ends, so a sampler may keep a pointer to it.
const PacingClock& system_pacing_clock() {
    static const SystemPacingClock clock;
    return clock;
}

float clamp_percent(float value) {
    // A non-finite figure is a reading fault, not a full processor: it reads as 0.
    if (!std::isfinite(value) || value < 0.0f) return 0.0f;
    return value > 100.0f ? 100.0f : value;
}

// Infinity also reads as 0, so although there is no cap, the result is always finite.
float process_percent(float value) {
    if (!std::isfinite(value) || value < 0.0f) return 0.0f;
    return value;
}

// Takes ownership of the reader, which must not be null, but only points to the clock, which must
// outlive the sampler.
MetricsSampler::MetricsSampler(std::unique_ptr<os::SystemInfoReader> reader, const PacingClock& clock)
    : reader_(std::move(reader)), clock_(&clock) {
    reader_->refresh_cpu();
    reader_->refresh_memory();
    // A process's figure is measured against the previous table: read once here, the first snapshot's
    // processes show what they used since, as its processor total does, instead of all reading 0.
    reader_->refresh_processes();
    last_cpu_refresh_ = clock_->now();
    reader_->refresh_disks();
    // Read once and reused by every snapshot; a name the reader cannot give becomes empty text.
    os_name_ = reader_->os_name().value_or("");
    os_version_ = reader_->os_version().value_or("");
}

std::unique_ptr<MetricsSampler> new_metrics_sampler() {
    return std::make_unique<MetricsSampler>(os::new_system_info_reader(), system_pacing_clock());
}

// The order matters: wait, refresh, then copy. The processor figures cover the time since the
// previous refresh, so refreshing before the wait would measure too short a span.
Snapshot collect_snapshot(MetricsSampler& sampler, std::uint64_t top_n, bool include_processes, Pacing pacing) {
    auto& reader = *sampler.reader_;
    const PacingClock& clock = *sampler.clock_;

    auto elapsed = clock.now() - sampler.last_cpu_refresh_;
    if (pacing == Pacing::Spaced && elapsed < kCpuRefreshSpacing) {
        // If 50 ms have passed, it sleeps the remaining 150 ms; after 200 ms or more it does not
        // sleep.
        auto rest = kCpuRefreshSpacing - std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
        clock.sleep_for(rest);
    }
    reader.refresh_cpu();
    // Stamped under both pacings, so a spaced snapshot that follows an AtOnce one still waits its
    // full time.
    sampler.last_cpu_refresh_ = clock.now();
    reader.refresh_memory();
    // Depends on include_processes alone: with top_n 0 the table is still refreshed, though no
    // lists are built.
    if (include_processes) reader.refresh_processes();

    Snapshot snap;
    const auto& cpus = reader.cpus();
    // The first processor's brand stands for the machine; the empty test protects front().
    snap.cpu.brand = cpus.empty() ? std::string() : cpus.front().brand;
    snap.cpu.logical_cores = cpus.size();
    snap.cpu.usage_percent = clamp_percent(reader.global_cpu_usage());
    snap.cpu.per_core_percent.reserve(cpus.size());
    for (const auto& c : cpus) snap.cpu.per_core_percent.push_back(clamp_percent(c.usage_percent));

    os::MemoryInfo mem = reader.memory();
    snap.memory.total_bytes = mem.total_bytes;
    snap.memory.available_bytes = mem.available_bytes;
    // The values are unsigned, so an available figure above the total would wrap to a huge number;
    // it reads as 0 used instead.
    snap.memory.used_bytes = mem.total_bytes > mem.available_bytes ? mem.total_bytes - mem.available_bytes : 0;
    snap.memory.swap_total_bytes = mem.swap_total_bytes;
    snap.memory.swap_used_bytes = mem.swap_used_bytes;

    reader.refresh_disks();
    for (const auto& d : reader.disks()) {
        DiskMetrics m;
        m.name = d.name;
        m.mount_point = d.mount_point;
        m.file_system = d.file_system;
        m.kind = disk_kind_text(d.kind);
        m.total_bytes = d.total_bytes;
        m.available_bytes = d.available_bytes;
        m.removable = d.removable;
        m.read_only = d.read_only;
        snap.disks.push_back(std::move(m));
    }

    if (top_n > 0 && include_processes) {
        std::vector<Candidate> all;
        all.reserve(reader.processes().size());
        // Usage is cleaned before ranking, so a NaN or negative reading ranks as 0 instead of at
        // an extreme.
        for (const auto& p : reader.processes()) all.push_back({p.pid, process_percent(p.cpu_percent), p.memory_bytes});
        auto to_metrics = [&](const std::vector<Candidate>& list, std::vector<ProcessMetrics>& out) {
            out.reserve(list.size());
            for (const auto& c : list) {
                const os::ProcessInfo* p = reader.process(c.pid);
                // A pid the reader no longer finds is left out, so a list can hold fewer than
                // top_n entries.
                if (!p) continue;
                out.push_back({p->pid, p->name, process_percent(p->cpu_percent), p->memory_bytes});
            }
        };
        // The first call ranks a copy and the second consumes the original, so the move has to
        // stay last. A process may appear in both lists.
        to_metrics(select_top(all, top_n, &cpu_before), snap.top_processes_by_cpu);
        to_metrics(select_top(std::move(all), top_n, &memory_before), snap.top_processes_by_memory);
    }

    // Taken after the wait and all refreshes, so it marks the end of the reading, not the moment
    // of the call.
    snap.taken_at_unix_ms = clock.unix_ms();
    snap.os_name = sampler.os_name_;
    snap.os_version = sampler.os_version_;
    snap.schema_version = 1;
    return snap;
}

namespace {

// Both top lists go through here, which keeps their entries identical in shape.
void write_process(JsonOut& out, const ProcessMetrics& p) {
    out.begin_object()
        .member("pid", p.pid)
        .member("name", p.name)
        .member("cpu_percent", p.cpu_percent)
        .member("memory_bytes", p.memory_bytes)
        .end_object();
}

}  // namespace

// The order of calls is the order of fields in the output, and each begin needs its matching end.
// Empty lists and texts still get their keys, so a reader finds the same fields in every record.
void write_snapshot(JsonOut& out, const Snapshot& s) {
    out.begin_object();
    out.member("schema_version", s.schema_version);
    out.member("taken_at_unix_ms", s.taken_at_unix_ms);
    out.member("os_name", s.os_name);
    out.member("os_version", s.os_version);
    out.key("cpu").begin_object();
    out.member("brand", s.cpu.brand);
    out.member("logical_cores", s.cpu.logical_cores);
    out.member("usage_percent", s.cpu.usage_percent);
    out.key("per_core_percent").begin_array();
    for (float v : s.cpu.per_core_percent) out.value(v);
    out.end_array();
    out.end_object();
    out.key("memory").begin_object();
    out.member("total_bytes", s.memory.total_bytes);
    out.member("used_bytes", s.memory.used_bytes);
    out.member("available_bytes", s.memory.available_bytes);
    out.member("swap_total_bytes", s.memory.swap_total_bytes);
    out.member("swap_used_bytes", s.memory.swap_used_bytes);
    out.end_object();
    out.key("disks").begin_array();
    for (const auto& d : s.disks) {
        out.begin_object()
            .member("name", d.name)
            .member("mount_point", d.mount_point)
            .member("file_system", d.file_system)
            .member("kind", d.kind)
            .member("total_bytes", d.total_bytes)
            .member("available_bytes", d.available_bytes)
            .member("removable", d.removable)
            .member("read_only", d.read_only)
            .end_object();
    }
    out.end_array();
    out.key("top_processes_by_cpu").begin_array();
    for (const auto& p : s.top_processes_by_cpu) write_process(out, p);
    out.end_array();
    out.key("top_processes_by_memory").begin_array();
    for (const auto& p : s.top_processes_by_memory) write_process(out, p);
    out.end_array();
    out.end_object();
}

}  // namespace vorn
