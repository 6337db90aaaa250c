// The storage walk: maps what fills one folder into a ScanReport (totals, a size tree cut to a fixed depth
// and breadth, the largest folders and files, totals per file-type category, places that failed).
//
// A run blocks its calling thread; with more than one worker it also runs scoped worker threads that have
// all ended before it returns. The calling thread walks from the root; at any depth every worker puts the
// subfolders it meets into a queue of its own while that holds fewer than two, or while other workers are
// idle, and walks the rest itself; idle workers take from the queues (spinning a while before they sleep);
// each folder's results keep their place in the walk order, so the report is the same whichever worker
// walked what. Workers share the job's ScanProgress and the admission thresholds of the top lists.
#pragma once

#include <array>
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

struct XRayRequest {
    std::string root;
    std::uint64_t max_entries = 5000000;
    std::uint32_t max_depth = 64;
    std::uint64_t top_n = 50;
    bool same_device = true;  // read and kept; it changes nothing
    std::uint32_t tree_depth = 3;
    std::uint64_t tree_children = 40;
    std::vector<std::string> exclude_names;
};

struct Node {
    std::string name;
    std::string path;
    std::uint64_t allocated_bytes = 0;
    std::uint64_t logical_bytes = 0;
    std::uint64_t files = 0;
    std::vector<Node> children;
    bool operator==(const Node&) const = default;
};

struct FileEntry {
    std::string path;
    std::uint64_t allocated_bytes = 0;
    std::uint64_t logical_bytes = 0;
    std::optional<std::uint64_t> modified_unix;
    bool operator==(const FileEntry&) const = default;
};

struct DirEntryInfo {
    std::string path;
    std::uint64_t allocated_bytes = 0;
    std::uint64_t files = 0;
    bool operator==(const DirEntryInfo&) const = default;
};

struct Category {
    std::string name;
    std::uint64_t allocated_bytes = 0;
    std::uint64_t files = 0;
    bool operator==(const Category&) const = default;
};

struct ScanIssue {
    std::string path;
    std::string kind;  // "permission_denied", "not_found" or "other"
    bool operator==(const ScanIssue&) const = default;
};

struct ScanReport {
    std::uint32_t schema_version = 1;
    std::string root;
    std::uint64_t total_allocated_bytes = 0;
    std::uint64_t total_logical_bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t directories = 0;
    std::uint64_t symlinks_skipped = 0;
    std::uint64_t hardlink_duplicates_skipped = 0;
    std::uint64_t other_entries_skipped = 0;
    bool truncated = false;
    bool cancelled = false;
    std::uint64_t duration_ms = 0;
    std::uint64_t error_count = 0;
    std::vector<ScanIssue> issues;
    Node tree;
    std::vector<DirEntryInfo> top_directories;
    std::vector<FileEntry> top_files;
    std::vector<Category> categories;
    bool operator==(const ScanReport&) const = default;
};

inline constexpr std::size_t kMaxScanIssues = 200;

// Reads the job options; a repeated key, a missing root, a wrong type or a number outside its width is
// refused.
std::expected<XRayRequest, std::string> read_xray_request(std::string_view json);

// The worker count from VORN_SCAN_THREADS (null when unset) and the processors available to the process
// (0 when unknown).
unsigned xray_worker_count(const char* env_value, unsigned processors);

// Walks with the worker count of the environment and this machine.
std::expected<ScanReport, std::string> run_xray(const XRayRequest& request, ScanProgress& progress);
// Walks with `workers` (1: single-threaded) through `reader`. The error is one of the three root failures.
std::expected<ScanReport, std::string> xray_scan(const XRayRequest& request, ScanProgress& progress,
                                                 unsigned workers, os::DirReader& reader);

// One of the ten category names for a file name.
std::string_view xray_category_of(std::string_view file_name);

// Writes the report in its declared field order.
void write_scan_report(JsonOut& out, const ScanReport& report);

}  // namespace vorn
