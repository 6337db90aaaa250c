/*
 * Fills a buffer from the system's preferred random generator, piece by piece; an empty buffer
 * succeeds without a call.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "os/random_source.h"

namespace vorn::os {

std::expected<void, std::string> fill_secure_random(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // The minimum is taken in size_t before narrowing, so lengths over 32 bits are not cut.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
        NTSTATUS st = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done), chunk,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Negative NTSTATUS values are errors.
        if (st < 0) return std::unexpected("BCryptGenRandom failed with status " + std::to_string(static_cast<unsigned long>(st)));
        done += chunk;
    }
    return {};
}

}  // namespace vorn::os
