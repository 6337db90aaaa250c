// Writing a whole buffer to a descriptor: the one write loop of the POSIX file code, retried after a signal
// and never spinning on a write that takes nothing.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace vorn::os {

// 0 when all of `data` was written; else the errno of the failed write, or EIO when the system took nothing
// and reported no error.
inline int write_all(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace vorn::os
