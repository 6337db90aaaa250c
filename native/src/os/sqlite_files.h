// The file layer that every engine connection to SQLite opens through. SQLite opens the database and, by
// name, its "-journal", "-wal" and "-shm" beside it; this layer holds those opens to the rule of the state
// files: never through a link at the name, never waiting on a FIFO or device, and only a regular file is
// accepted, judged on the opened descriptor. A refused file is answered as a name SQLite cannot open.
// Links in the folders above the name are followed as elsewhere.
#pragma once

namespace vorn::os {

// The name of the layer to pass to sqlite3_open_v2. It is set up on the first call, from whichever thread,
// and stays for the life of the process; SQLite's default layer and the connections that use it are left as
// they are. Null where SQLite's own default layer is used (Windows, or a SQLite without the unix layer).
const char* sqlite_vfs_name();

}  // namespace vorn::os
