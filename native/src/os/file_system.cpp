#include "os/file_system.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "os/random_source.h"

namespace vorn::os {
namespace {

// A tag that tells this process' temporaries from another's, and a counter that tells its calls apart.
std::string temporary_suffix() {
    static const std::uint64_t tag = [] {
        std::uint64_t value = 0;
        if (!fill_secure_random(std::as_writable_bytes(std::span(&value, 1))))
            value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return value;
    }();
    static std::atomic<std::uint64_t> counter{0};
    static const char hex[] = "0123456789abcdef";
    std::string out = ".tmp-";
    for (std::uint64_t v : {tag, counter.fetch_add(1, std::memory_order_relaxed)})
        for (int shift = 60; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 0xF]);
    return out;
}

}  // namespace

std::expected<void, FsError> write_file_atomic(FileSystem& fs, const std::filesystem::path& path,
                                               std::string_view data) {
    std::filesystem::path tmp = path;
    tmp += path_from_utf8(temporary_suffix());
    if (auto written = fs.write_file(tmp, data); !written) {
        (void)fs.remove(tmp);
        return written;
    }
    if (auto renamed = fs.rename_replacing(tmp, path); !renamed) {
        (void)fs.remove(tmp);
        return renamed;
    }
    return {};
}

std::filesystem::path path_from_utf8(std::string_view text) {
#if defined(_WIN32)
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::string path_to_utf8(const std::filesystem::path& path) {
#if defined(_WIN32)
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

}  // namespace vorn::os
