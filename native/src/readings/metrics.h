// Live system readings: the sampler and the Snapshot record family it produces.
//
// A MetricsSampler is used by one thread at a time: the process-wide one sits behind the export's lock, a
// recorder owns its own. Snapshot and its parts are plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json_out.h"
#include "os/system_info.h"

namespace vorn {

struct CpuMetrics {
    std::string brand;
    std::uint64_t logical_cores = 0;
    float usage_percent = 0.0f;
    std::vector<float> per_core_percent;
    bool operator==(const CpuMetrics&) const = default;
};

struct MemoryMetrics {
    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t available_bytes = 0;
    std::uint64_t swap_total_bytes = 0;
    std::uint64_t swap_used_bytes = 0;
    bool operator==(const MemoryMetrics&) const = default;
};

struct DiskMetrics {
    std::string name;
    std::string mount_point;
    std::string file_system;
    std::string kind;  // "HDD", "SSD" or "Unknown"
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
    bool removable = false;
    bool read_only = false;
    bool operator==(const DiskMetrics&) const = default;
};

struct ProcessMetrics {
    std::uint32_t pid = 0;
    std::string name;
    float cpu_percent = 0.0f;
    std::uint64_t memory_bytes = 0;
    bool operator==(const ProcessMetrics&) const = default;
};

struct Snapshot {
    std::uint32_t schema_version = 1;
    std::uint64_t taken_at_unix_ms = 0;
    std::string os_name;
    std::string os_version;
    CpuMetrics cpu;
    MemoryMetrics memory;
    std::vector<DiskMetrics> disks;
    std::vector<ProcessMetrics> top_processes_by_cpu;
    std::vector<ProcessMetrics> top_processes_by_memory;
    bool operator==(const Snapshot&) const = default;
};

// The monotonic clock and sleep behind the 200 ms pacing of processor refreshes; tests inject their own.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds d) const = 0;
    // The wall clock in whole milliseconds since 1970 (0 before 1970).
    virtual std::uint64_t unix_ms() const = 0;
};
const PacingClock& system_pacing_clock();

// The shortest time between two processor refreshes of one sampler.
inline constexpr std::chrono::nanoseconds kCpuRefreshSpacing{200'000'000};

// Whether a snapshot waits out the 200 ms since the sampler's previous processor refresh. `AtOnce` is for the
// first snapshot of a sampler made for it: its processor figures span only the sampler's own making, which no
// reader shows, so waiting for them would only hold back memory, disks and processes.
enum class Pacing { Spaced, AtOnce };

class MetricsSampler {
public:
    // Reads processor usage, memory and swap and the disk list once; the process table is not read yet.
    MetricsSampler(std::unique_ptr<os::SystemInfoReader> reader, const PacingClock& clock);

    os::SystemInfoReader& reader() { return *reader_; }
    const std::string& os_name() const { return os_name_; }
    const std::string& os_version() const { return os_version_; }

private:
    friend Snapshot collect_snapshot(MetricsSampler& sampler, std::uint64_t top_n, bool include_processes, Pacing pacing);
    std::unique_ptr<os::SystemInfoReader> reader_;
    const PacingClock* clock_;
    std::chrono::steady_clock::time_point last_cpu_refresh_;
    std::string os_name_;
    std::string os_version_;
};

// A sampler over this machine's reader and the system clocks.
std::unique_ptr<MetricsSampler> new_metrics_sampler();

// One reading of the machine. Waits until 200 ms have passed since the sampler's previous processor refresh
// (the caller's lock stays held meanwhile) unless `pacing` is `AtOnce`. `top_n` processes per list when
// `include_processes`; it has no failure result.
Snapshot collect_snapshot(MetricsSampler& sampler, std::uint64_t top_n, bool include_processes,
                          Pacing pacing = Pacing::Spaced);

// Processor figures as the snapshot keeps them: 0 for a non-finite or negative value, at most 100.
float clamp_percent(float value);
// A process's processor figure: 0 for a non-finite or negative value, no upper bound.
float process_percent(float value);

// Writes the record in its declared field order.
void write_snapshot(JsonOut& out, const Snapshot& snapshot);

}  // namespace vorn
