// Windows: SQLite's win32 layer is used as it is. Named pipes live only in their own namespace, never in a
// folder beside the history; a link (reparse point) or a file with a second name (a hard link) at the
// database's own name is refused before the open by the history store's look at the name.
#include "os/sqlite_files.h"

namespace vorn::os {

const char* sqlite_vfs_name() { return nullptr; }

}  // namespace vorn::os
