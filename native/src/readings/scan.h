// The files scan: lists every file under the roots with size, last-write time and extension, largest
// first, optionally hashing (BLAKE3) every file whose size another listed file shares.
//
// One run uses only the calling thread; it shares the job's ScanProgress with the progress and cancel calls.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_out.h"
#include "os/dir_reader.h"
#include "readings/scan_progress.h"

namespace vorn {

struct ScanOptions {
    std::vector<std::string> roots;
    bool hash_duplicates = false;
    std::uint64_t max_entries = 250000;
    bool same_device = true;  // read and kept; it changes nothing
};

struct ScanEntry {
    std::string path;  // valid UTF-8
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> modified_unix;
    std::string kind;
    std::optional<std::string> hash;  // 64 lowercase hex digits
};

struct FilesScanResult {
    std::vector<ScanEntry> entries;
    std::uint64_t total_bytes = 0;
    std::uint64_t skipped = 0;
    bool truncated = false;
    bool cancelled = false;
    std::uint64_t hardlinks_skipped = 0;
    std::uint64_t symlinks_skipped = 0;
};

// Reads the options object; a repeated key, a wrong type or a number outside its width is refused.
std::expected<ScanOptions, std::string> read_scan_options(std::string_view json);
FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress);
FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress, os::DirReader& reader);
// Writes the result in its declared field order.
void write_files_scan_result(JsonOut& out, const FilesScanResult& result);

// The `kind` of a file name: its extension as written, "" for a trailing dot, "other" without one.
std::string file_kind_of(std::string_view name);

}  // namespace vorn
