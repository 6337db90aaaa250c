// A stat record as the single-path query's record: shared by that query and the pinned file operations, so
// both describe an entry alike. Pure; safe from any thread.
#pragma once

#include <sys/stat.h>

#include "os/file_status.h"

namespace vorn::os {

FileStatus status_from_stat(const struct stat& st);

}  // namespace vorn::os
