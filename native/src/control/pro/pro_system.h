// What the pro operations read of the machine: entries and their canonical form, whether a folder takes new
// names, folder listings, the running processes' names, the volumes and a monotonic clock. The default
// instance reads this machine; a test subclasses `ProSystem` and overrides the one answer it wants to fake
// (another volume, a folder that cannot be written, a process list, a clock that jumps).
//
// Every method may be called from several threads at once and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "os/dir_reader.h"
#include "os/file_status.h"
#include "os/system_info.h"

namespace vorn::pro {

class ProSystem {
public:
    virtual ~ProSystem() = default;

    // os::file_status: with `follow` false a final link is described itself.
    virtual std::expected<os::FileStatus, os::DirError> status(const std::string& path, bool follow);
    // os::canonical_path: every link resolved; the entry must exist.
    virtual std::expected<std::string, os::DirError> canonical(const std::string& path);
    // os::folder_writable.
    virtual bool folder_writable(const std::string& dir);
    // The names of the running processes, listed afresh, in the order the system gives them.
    virtual std::vector<std::string> process_names();
    // The volumes, read afresh: mount point, total and available bytes.
    virtual std::vector<os::DiskInfo> disks();
    // The folder reader the copy search and the storage timeline list with.
    virtual os::DirReader& dir_reader();
    // Milliseconds of a clock that never goes back.
    virtual std::int64_t monotonic_ms();
};

// The instance over this machine. Lives until the process ends.
ProSystem& default_pro_system();

}  // namespace vorn::pro
