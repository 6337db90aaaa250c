// The file layer that every engine connection to SQLite opens through. SQLite opens the database and, by
// name, its "-journal", "-wal" and "-shm" beside it; this layer holds those opens to the rule of the state
// files: never through a link at the name, never waiting on a FIFO or device, and only a regular file is
// accepted, judged on the opened handle. A refused file is answered as a name SQLite cannot open.
//
// A connection is given its folder held (SqliteFolder): the name it opens is made by `name_of`, a form no
// path has, and every open, look, access check and removal SQLite makes by that name or a name made from it
// (its companions, the folder itself for a flush) goes relative to the held handle (openat on the
// descriptor, NtCreateFile with the handle as root). A folder exchanged for a link on the way can then never
// give one connection files of two folders. The replaced system calls act so only on such names: other users
// of SQLite in the process keep the default layer's opens unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "os/io_error.h"

namespace vorn::os {

class Folder;

// The name of the layer to pass to sqlite3_open_v2. It is set up on the first call, from whichever thread,
// and stays for the life of the process; SQLite's default layer and the connections that use it are left as
// they are. Null when the layer cannot be set up (a SQLite without the calls it replaces).
const char* sqlite_vfs_name();

// A folder held for SQLite's opens: its own copy of the folder's handle, reachable from the layer while this
// lives. A connection keeps it for as long as it is open.
class SqliteFolder {
public:
    ~SqliteFolder();
    SqliteFolder(const SqliteFolder&) = delete;
    SqliteFolder& operator=(const SqliteFolder&) = delete;

    // The text to give SQLite (with sqlite_vfs_name()) for the entry `leaf` of the held folder.
    std::string name_of(std::string_view leaf) const;

    // Internal: made by hold_for_sqlite only.
    explicit SqliteFolder(std::uint64_t id) : id_(id) {}

private:
    std::uint64_t id_;
};

// Holds `dir` for SQLite's opens. Fails when the layer cannot be set up or the handle cannot be copied.
std::expected<std::shared_ptr<const SqliteFolder>, IoError> hold_for_sqlite(Folder& dir);

// Why the layer refused an open of a held name, or the system would not let it be written: SQLite itself
// only says it cannot open the file.
enum class SqliteRefusal : unsigned char {
    None,
    SecondName,  // a regular file that has another name too (a hard link)
    Link,        // a link (on Windows a reparse point) at the name
    NotAFile,    // a FIFO, device, socket or folder at the name
    ReadOnly,    // the volume is read-only
    NotAllowed,  // the file's or the folder's permissions do not let it be made or written
};

struct SqliteRefused {
    SqliteRefusal why = SqliteRefusal::None;
    std::string entry;  // the name in the held folder, such as "history.sqlite-wal"
};

// The latest refusal noted on this thread since the last call, which forgets it. SQLite opens its files on
// the thread that called it, so a caller takes this right after a failed call.
SqliteRefused take_sqlite_refusal();
// Notes a refusal of `entry` on this thread (the layer's own use).
void note_sqlite_refusal(SqliteRefusal why, std::string_view entry);

}  // namespace vorn::os
