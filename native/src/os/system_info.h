// The system-information reader: processor, memory, disks, processes and the operating system's name.
//
// A reader keeps its tables between refreshes and refreshes them in place; processor usage (overall, per
// logical processor and per process) is measured between two refreshes, so the first refresh reads 0.
// A reader is used by one thread at a time (the sampler that owns it holds the lock). Refreshes never
// fail: what cannot be read is left out or reads as 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn::os {

enum class DiskKind { Unknown, Hdd, Ssd };

struct LogicalCpu {
    std::string brand;  // UTF-8
    float usage_percent = 0.0f;
};

struct MemoryInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
    std::uint64_t swap_total_bytes = 0;
    std::uint64_t swap_used_bytes = 0;
};

struct DiskInfo {
    std::string name;         // UTF-8, invalid sequences already replaced
    std::string mount_point;  // UTF-8
    std::string file_system;  // UTF-8
    DiskKind kind = DiskKind::Unknown;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;
    bool removable = false;
    bool read_only = false;
};

struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;  // UTF-8
    // Processor usage since the previous refresh, in percent of one logical processor (may exceed 100).
    float cpu_percent = 0.0f;
    std::uint64_t memory_bytes = 0;  // resident
};

class SystemInfoReader {
public:
    virtual ~SystemInfoReader() = default;

    // Processor usage per logical processor and overall.
    virtual void refresh_cpu() = 0;
    virtual void refresh_memory() = 0;
    // Every process with processor usage and resident memory only; ended processes are dropped.
    virtual void refresh_processes() = 0;
    // Re-reads the disk list with kind and space; disks that are gone are dropped.
    virtual void refresh_disks() = 0;

    virtual const std::vector<LogicalCpu>& cpus() const = 0;
    virtual float global_cpu_usage() const = 0;
    virtual MemoryInfo memory() const = 0;
    // Swap in use as the storage and memory reports count it, from the last memory refresh. Windows counts
    // the page size times the committed pages beyond physical memory (0 when the commit charge does not
    // exceed it); elsewhere it is the swap in use of `memory()`.
    virtual std::uint64_t report_swap_used_bytes() const { return memory().swap_used_bytes; }
    virtual const std::vector<DiskInfo>& disks() const = 0;
    // The process table, in no particular order.
    virtual const std::vector<ProcessInfo>& processes() const = 0;
    // Looks a pid up in the process table; null when the table does not hold it.
    virtual const ProcessInfo* process(std::uint32_t pid) const = 0;

    virtual std::optional<std::string> os_name() const = 0;
    virtual std::optional<std::string> os_version() const = 0;
};

// The reader of this machine.
std::unique_ptr<SystemInfoReader> new_system_info_reader();

// A reader whose tables are set by tests; refreshes count their calls and change nothing.
class FakeSystemInfo : public SystemInfoReader {
public:
    std::vector<LogicalCpu> cpu_table;
    float global_usage = 0.0f;
    MemoryInfo memory_info;
    std::vector<DiskInfo> disk_list;
    std::vector<ProcessInfo> process_table;
    std::optional<std::string> name;
    std::optional<std::string> version;
    int cpu_refreshes = 0, memory_refreshes = 0, process_refreshes = 0, disk_refreshes = 0;

    void refresh_cpu() override { ++cpu_refreshes; }
    void refresh_memory() override { ++memory_refreshes; }
    void refresh_processes() override { ++process_refreshes; }
    void refresh_disks() override { ++disk_refreshes; }
    const std::vector<LogicalCpu>& cpus() const override { return cpu_table; }
    float global_cpu_usage() const override { return global_usage; }
    MemoryInfo memory() const override { return memory_info; }
    const std::vector<DiskInfo>& disks() const override { return disk_list; }
    const std::vector<ProcessInfo>& processes() const override { return process_table; }
    const ProcessInfo* process(std::uint32_t pid) const override {
        for (const auto& p : process_table)
            if (p.pid == pid) return &p;
        return nullptr;
    }
    std::optional<std::string> os_name() const override { return name; }
    std::optional<std::string> os_version() const override { return version; }
};

}  // namespace vorn::os
