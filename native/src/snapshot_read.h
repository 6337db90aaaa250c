// Strict readers of Snapshot arrays and storage-walk reports handed back by the app.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "metrics.h"
#include "xray.h"

namespace vorn {

std::expected<std::vector<Snapshot>, std::string> read_snapshots(std::string_view json);
std::expected<ScanReport, std::string> read_scan_report(std::string_view json);

}  // namespace vorn
