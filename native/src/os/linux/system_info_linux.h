// The Linux system-information reader: procfs, sysfs, mountinfo and statvfs under a configurable root, so
// tests can point it at fixture files. Same threading contract as SystemInfoReader.
#pragma once

#include <string>
#include <unordered_map>

#include "os/system_info.h"

namespace vorn::os {

class LinuxSystemInfo : public SystemInfoReader {
public:
    // `root` is prefixed to every path read ("" or "/" for the machine itself). Disk space is read with
    // statvfs on the root-prefixed mount point.
    explicit LinuxSystemInfo(std::string root = "");

    void refresh_cpu() override;
    void refresh_memory() override;
    void refresh_processes() override;
    void refresh_disks() override;

    const std::vector<LogicalCpu>& cpus() const override { return cpus_; }
    float global_cpu_usage() const override { return global_; }
    MemoryInfo memory() const override { return memory_; }
    const std::vector<DiskInfo>& disks() const override { return disks_; }
    const std::vector<ProcessInfo>& processes() const override { return processes_; }
    const ProcessInfo* process(std::uint32_t pid) const override;
    std::optional<std::string> os_name() const override;
    std::optional<std::string> os_version() const override;

private:
    struct CpuTicks {
        std::uint64_t total = 0;
        std::uint64_t idle = 0;
    };
    std::string path(const char* rel) const { return root_ + rel; }

    std::string root_;
    std::vector<LogicalCpu> cpus_;
    std::vector<CpuTicks> core_ticks_;
    CpuTicks global_ticks_;
    bool have_ticks_ = false;
    float global_ = 0.0f;
    MemoryInfo memory_;
    std::vector<DiskInfo> disks_;
    std::vector<ProcessInfo> processes_;
    std::unordered_map<std::uint32_t, std::size_t> process_index_;
    std::unordered_map<std::uint32_t, std::uint64_t> process_ticks_;
    std::uint64_t process_base_total_ = 0;
    bool have_process_base_ = false;
    std::uint64_t page_size_ = 4096;
};

}  // namespace vorn::os
