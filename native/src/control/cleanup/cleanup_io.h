// What the changing cleanup operations reach the machine through: the file operations of the moves, the
// journal and the deletions, and the app helpers' tools and process list. Production code passes
// `system_cleanup_io()`; tests pass a wrapper that fails one call, or kills the process at a chosen point.
#pragma once

#include "control/cleanup/app_items.h"
#include "os/file_ops.h"

namespace vorn::cleanup {

struct CleanupIo {
    os::FileOps* files = nullptr;
    AppsEnv apps;
};

inline CleanupIo system_cleanup_io() { return CleanupIo{&os::default_file_ops(), system_apps_env()}; }

}  // namespace vorn::cleanup
