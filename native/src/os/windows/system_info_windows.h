// The Windows system-information reader: processor times and the process table from ntdll's system
// information classes, memory from GlobalMemoryStatusEx, the disk list from the drive letters, the version
// from the registry. Same threading contract as SystemInfoReader.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/system_info.h"

namespace vorn::os {

// Processor times of one logical processor (or all of them), in 100 ns units. Kernel time includes idle.
struct ProcessorTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

// Busy share between two readings in percent, 0 to 100; 0 when no time passed or a counter went back.
float processor_busy_percent(const ProcessorTimes& before, const ProcessorTimes& after);

// The version text: the major number, a blank and the build number in brackets, such as "11 (22631)".
// Builds above 21999 are Windows 11 whatever the registry's major number says; an unreadable major
// number reads 0, an absent build number leaves the brackets empty.
std::string windows_version_text(const std::optional<std::string>& build_number,
                                 const std::optional<std::uint32_t>& major_version);

// Swap (the page files) from the commit figures of GlobalMemoryStatusEx: the commit limit less physical
// memory, and the commit charge less the physical memory in use, each saturating at 0.
void windows_swap_from_commit(std::uint64_t total_phys, std::uint64_t avail_phys, std::uint64_t total_commit,
                              std::uint64_t avail_commit, MemoryInfo& out);

// Swap in use as the reports count it: the page size times the committed pages beyond physical memory, 0 when
// the commit charge does not exceed physical memory (the figures of GetPerformanceInfo, in pages).
std::uint64_t windows_committed_beyond_physical(std::uint64_t page_size, std::uint64_t commit_pages,
                                                std::uint64_t physical_pages);

class WindowsSystemInfo : public SystemInfoReader {
public:
    WindowsSystemInfo();

    void refresh_cpu() override;
    void refresh_memory() override;
    void refresh_processes() override;
    void refresh_disks() override;

    const std::vector<LogicalCpu>& cpus() const override { return cpus_; }
    float global_cpu_usage() const override { return global_; }
    MemoryInfo memory() const override { return memory_; }
    std::uint64_t report_swap_used_bytes() const override { return committed_swap_; }
    const std::vector<DiskInfo>& disks() const override { return disks_; }
    const std::vector<ProcessInfo>& processes() const override { return processes_; }
    const ProcessInfo* process(std::uint32_t pid) const override;
    std::optional<std::string> os_name() const override;
    std::optional<std::string> os_version() const override;

private:
    std::string brand_;
    std::vector<LogicalCpu> cpus_;
    std::vector<ProcessorTimes> core_times_;
    bool have_times_ = false;
    float global_ = 0.0f;
    MemoryInfo memory_;
    std::uint64_t committed_swap_ = 0;
    std::vector<DiskInfo> disks_;
    std::vector<ProcessInfo> processes_;
    std::unordered_map<std::uint32_t, std::size_t> process_index_;
    // Per pid: creation time (a reused pid is another process) and processor time used so far.
    struct ProcessTimes {
        std::int64_t created = 0;
        std::uint64_t used = 0;
    };
    std::unordered_map<std::uint32_t, ProcessTimes> process_times_;
    std::chrono::steady_clock::time_point process_base_{};
    bool have_process_base_ = false;
};

}  // namespace vorn::os
