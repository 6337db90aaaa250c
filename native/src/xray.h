// The storage walk: folder tree, top folders and files and file-type categories of one root.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json_out.h"
#include "scan_progress.h"

namespace vorn {

struct XRayRequest {};
struct ScanReport {};

std::expected<XRayRequest, std::string> read_xray_request(std::string_view json);
std::expected<ScanReport, std::string> run_xray(const XRayRequest& request, ScanProgress& progress);
void write_scan_report(JsonOut& out, const ScanReport& report);

}  // namespace vorn
