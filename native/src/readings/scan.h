// The files scan: lists every file under the roots with size, last-write time and extension, largest
// first, optionally hashing (BLAKE3) every file whose size another listed file shares.
//
// One run uses only the calling thread; it shares the job's ScanProgress with the progress and cancel calls.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap_text.h"
#include "os/dir_reader.h"
#include "readings/scan_progress.h"

namespace vorn {

struct ScanOptions {
    std::vector<std::string> roots;
    bool hash_duplicates = false;
    std::uint64_t max_entries = 250000;
    bool same_device = true;  // read and kept; it changes nothing
};

// One listed file, written out in full (what the reply holds for it).
struct ScanEntry {
    std::string path;  // valid UTF-8
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> modified_unix;
    std::string kind;
    std::optional<std::string> hash;  // 64 lowercase hex digits
};

// The result of a run. Files are kept compactly (a scan may list millions): each name once in one buffer,
// its folder's path once per folder, the hash as its 32-byte digest; texts are made only when the reply is
// written, or through `entry`.
struct FilesScanResult {
    std::uint64_t total_bytes = 0;
    std::uint64_t skipped = 0;
    bool truncated = false;
    bool cancelled = false;
    std::uint64_t hardlinks_skipped = 0;
    std::uint64_t symlinks_skipped = 0;

    std::size_t size() const { return files.size(); }
    // The i-th file in reply order.
    ScanEntry entry(std::size_t i) const;

    static constexpr std::uint32_t kNoDigest = UINT32_MAX;
    struct Folder {
        std::string prefix;  // the folder's path as found, with its separator; a file root's whole path
        bool valid = true;   // prefix is valid UTF-8
    };
    // 32 bytes: a large scan keeps one per file until its reply is written.
    struct File {
        std::uint64_t bytes = 0;
        std::int64_t modified = -1;   // seconds since 1970; negative: before 1970 or unknown
        // In `names`: 47 bits span every address a process can hold; a file root's name is empty (its path
        // is its folder's).
        std::uint64_t name_at : 47 = 0;
        std::uint64_t name_valid : 1 = 1;  // the name is valid UTF-8
        std::uint64_t name_size : 16 = 0;
        std::uint32_t folder = 0;     // in `folders`
        std::uint32_t digest = kNoDigest;  // in `digests`
    };
    std::vector<File> files;  // in reply order once the run has returned
    std::vector<Folder> folders;
    std::string names;
    std::vector<std::array<std::uint8_t, 32>> digests;
};

// Reads the options object; a repeated key, a wrong type or a number outside its width is refused.
std::expected<ScanOptions, std::string> read_scan_options(std::string_view json);
FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress);
FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress, os::DirReader& reader);
// Hashes on `hash_threads` threads (the others: the walk's worker count, VORN_SCAN_THREADS included).
FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress, os::DirReader& reader,
                               unsigned hash_threads);
// The result as JSON in its declared field order, between `prefix` and `suffix`, written straight into one
// heap text of exactly its size.
HeapText write_files_scan_reply(const FilesScanResult& result, std::string_view prefix = {},
                                std::string_view suffix = {});

// The `kind` of a file name: its extension as written, "" for a trailing dot, "other" without one.
std::string file_kind_of(std::string_view name);

}  // namespace vorn
