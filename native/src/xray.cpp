/*
 * Refuses every storage walk, with the same error for reading a request and running one; a report
 * is written as an empty object.
 */
#include "xray.h"

namespace vorn {

std::expected<XRayRequest, std::string> read_xray_request(std::string_view) {
    return std::unexpected(std::string("the storage walk is not available in this build"));
}

std::expected<ScanReport, std::string> run_xray(const XRayRequest&, ScanProgress& progress) {
    // Set on this error return too, so the progress still ends.
    progress.finished = true;
    return std::unexpected(std::string("the storage walk is not available in this build"));
}

void write_scan_report(JsonOut& out, const ScanReport&) { out.begin_object().end_object(); }

}  // namespace vorn
