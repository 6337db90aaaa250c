// An errno value as a listing error: denied, not found or other, with the system's text. Shared by the
// listing and the single-path queries.
#pragma once

#include <cerrno>
#include <system_error>

#include "os/dir_reader.h"

namespace vorn::os {

inline DirError dir_error_from(int err) {
    DirError e;
    if (err == EACCES || err == EPERM) e.kind = ErrorKind::PermissionDenied;
    else if (err == ENOENT || err == ENOTDIR) e.kind = ErrorKind::NotFound;
    else e.kind = ErrorKind::Other;
    e.message = std::system_category().message(err);
    e.code = static_cast<std::uint32_t>(err);
    return e;
}

}  // namespace vorn::os
