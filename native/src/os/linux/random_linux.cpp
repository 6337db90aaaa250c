/*
 * Fills the whole span from getrandom, looping over short reads.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "os/random_source.h"

namespace vorn::os {

std::expected<void, std::string> fill_secure_random(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            // A signal can interrupt the call before it delivers bytes, so it is repeated with
            // `done` unchanged.
            if (errno == EINTR) continue;
            return std::unexpected(std::system_category().message(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace vorn::os
