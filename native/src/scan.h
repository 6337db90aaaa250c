// The files scan: lists files under roots, optionally hashing size-sharing files to find duplicates.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json_out.h"
#include "scan_progress.h"

namespace vorn {

struct ScanOptions {};
struct FilesScanResult {};

std::expected<ScanOptions, std::string> read_scan_options(std::string_view json);
FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress);
void write_files_scan_result(JsonOut& out, const FilesScanResult& result);

}  // namespace vorn
