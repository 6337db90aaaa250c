/*
 * Replaces a file whole: the new content goes to a randomly named sibling, which is then renamed
 * over the target. A successful replacement also sweeps its folder for old siblings that an
 * interrupted run left behind, once per folder and process. The name maker and the name check
 * share one mark and digit count, so the sweep recognises what the writer creates. Writing goes
 * through the caller's FileSystem, whereas the sweep uses the process-wide FileOps.
 */
#include "os/file_system.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "os/file_ops.h"
#include "os/random_source.h"

namespace vorn::os {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryDigits = 32;
// A planted name is met only by chance with fresh random names; a few tries are plenty.
constexpr int kCreateAttempts = 8;

// 32 hex digits from the secure random source, or, should it refuse, from a per-process tag, a counter and
// the clock: unique still, only not secret.
std::string random_hex() {
    std::uint64_t words[2] = {0, 0};
    if (!fill_secure_random(std::as_writable_bytes(std::span(words)))) {
        static const std::uint64_t tag =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        // Within one process the counter keeps the second word distinct even when two calls read
        // the same clock value.
        static std::atomic<std::uint64_t> counter{0};
        words[0] = tag ^ static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        words[1] = counter.fetch_add(1, std::memory_order_relaxed);
    }
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(kTemporaryDigits);
    // Each 64-bit word gives 16 digits, highest four bits first, so two words fill the 32 that
    // is_temporary_name expects.
    for (std::uint64_t v : words)
        for (int shift = 60; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 0xF]);
    return out;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
    // A bare mark with its digits (37 characters) is refused too: something must stand before it.
    // For "a.txt" plus the suffix, 42 characters, the mark is looked for at 42 - 32 - 5 = 5.
    if (name.size() <= kTemporaryMark.size() + kTemporaryDigits) return false;
    const std::size_t mark = name.size() - kTemporaryDigits - kTemporaryMark.size();
    if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return false;
    for (char c : name.substr(mark + kTemporaryMark.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

void remove_stale_temporaries(FileOps& ops, const std::filesystem::path& folder, std::int64_t now_secs) {
    // A bare file name has an empty parent path, which here means the current folder.
    auto dir = ops.open_folder(path_to_utf8(folder.empty() ? std::filesystem::path(".") : folder));
    if (!dir) return;
    auto names = ops.list_folder(**dir);
    if (!names) return;
    for (const auto& name : *names) {
        if (!is_temporary_name(name)) continue;
        auto st = ops.status_at(**dir, name);
        // A time of 0 is one the system could not tell: such an entry is left alone.
        if (!st || st->kind == NodeKind::Dir || st->mtime_secs == 0) continue;
        // A modification time in the future gives a negative age, so that entry stays as well.
        if (now_secs - st->mtime_secs < kStaleTemporaryAgeSecs) continue;
        (void)ops.remove_at(**dir, name, false);
    }
}

void remove_stale_temporaries_once(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        // The folder is recorded before its sweep, so concurrent callers skip it and a failed
        // sweep is not repeated. Normalising is textual only: "a/./b" and "a/b" count as one, a
        // relative and an absolute spelling as two.
        if (!swept.insert(path_to_utf8(folder.lexically_normal())).second) return;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    remove_stale_temporaries(default_file_ops(), folder, now);
}

std::filesystem::path unique_temporary_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    // Appending to the full path keeps the temporary in the target's folder, so the rename need
    // not cross folders.
    tmp += path_from_utf8(std::string(kTemporaryMark) + random_hex());
    return tmp;
}

std::expected<void, ReplaceError> replace_file(FileSystem& fs, const std::filesystem::path& path,
                                               std::string_view data) {
    std::filesystem::path tmp;
    for (int attempt = 1;; ++attempt) {
        tmp = unique_temporary_path(path);
        auto written = fs.write_file(tmp, data);
        if (written) break;
        // Something else holds that name: it is not ours to remove, and a fresh name is tried.
        if (written.error().already_exists && attempt < kCreateAttempts) continue;
        // Any other failure may have left a partly written file under our name, so it is removed.
        if (!written.error().already_exists) (void)fs.remove(tmp);
        return std::unexpected(ReplaceError{false, std::move(written.error())});
    }
    if (auto renamed = fs.rename_replacing(tmp, path); !renamed) {
        (void)fs.remove(tmp);
        // The flag tells the stages apart: true for a failed rename, false for a failed write.
        return std::unexpected(ReplaceError{true, std::move(renamed.error())});
    }
    remove_stale_temporaries_once(path.parent_path());
    return {};
}

std::expected<void, FsError> write_file_atomic(FileSystem& fs, const std::filesystem::path& path,
                                               std::string_view data) {
    auto replaced = replace_file(fs, path, data);
    if (!replaced) return std::unexpected(std::move(replaced.error().error));
    return {};
}

std::filesystem::path path_from_utf8(std::string_view text) {
#if defined(_WIN32)
    // The char8_t string makes the path constructor read UTF-8 instead of the active code page.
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
