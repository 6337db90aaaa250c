// What one archaeology request runs with: the snapshot time, where the volume reading comes from, the
// application folders of the leftovers search, a cancel token, a progress observer and the machine. The
// control path uses the clock, the volume probe, the default folders and this machine; tests set the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/pro/pro_system.h"
#include "os/file_ops.h"

namespace vorn::archaeology {

enum class VolumeSource { None, Fixed, Probe };

struct ArchaeologyEnv {
    // Unix seconds used as the snapshot time in place of the clock.
    std::optional<std::int64_t> fixed_time;
    VolumeSource volume = VolumeSource::Probe;
    // The figures of a fixed volume, reported with the home folder as its mount point.
    std::uint64_t fixed_total_bytes = 0;
    std::uint64_t fixed_available_bytes = 0;
    // The leftovers search's application folders in place of its default list.
    std::optional<std::vector<std::string>> app_dirs;
    // Cancels a running walk as the process-wide cancel does; read from the walking thread.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the walking thread with the count of entries every 256 entries.
    std::function<void(std::uint64_t)> progress;
    // Entries, listings, volumes and the monotonic clock; null: this machine.
    pro::ProSystem* system = nullptr;
    // The store's reads, writes and locks, through the folders it holds; null: this machine.
    os::FileOps* files = nullptr;

    pro::ProSystem& machine() const { return system ? *system : pro::default_pro_system(); }
    os::FileOps& store_files() const { return files ? *files : os::default_file_ops(); }
};

}  // namespace vorn::archaeology
