/*
 * Refuses every request to read scan options with an error; a run only marks its progress
 * finished, and results are written as an empty object.
 */
#include "scan.h"

namespace vorn {

std::expected<ScanOptions, std::string> read_scan_options(std::string_view) {
    return std::unexpected(std::string("the files scan is not available in this build"));
}

FilesScanResult run_files_scan(const ScanOptions&, ScanProgress& progress) {
    progress.finished = true;
    return {};
}

void write_files_scan_result(JsonOut& out, const FilesScanResult&) { out.begin_object().end_object(); }

}  // namespace vorn
