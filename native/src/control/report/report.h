// The storage and memory reports: the machine's volumes with their size and free space, and its memory and
// swap figures, read afresh from the system-information reader on every call. Nothing is kept or changed.
//
// Figures only a platform-specific source could give (purgeable space, snapshots, wired and compressed
// memory, pressure) are always null, and the answers say so. Every function may run on any number of threads
// at once as long as each call has its own reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/system_info.h"

namespace vorn {

// The word naming the reader behind the figures, in "source" and in both notes.
extern const std::string_view kReportSource;

// "storage" and "memory" answer their report with "ok": true; any other action "unknown_op". Returns the
// complete control reply text.
std::string report_request(std::string_view action);

// {"source","volumes"} from the reader's disk list as it stands (the caller refreshes it).
nlohmann::json storage_report(const os::SystemInfoReader& reader);
// One row per disk, in the reader's order.
nlohmann::json volume_rows_json(const std::vector<os::DiskInfo>& disks);
// The twelve memory keys from the reader's last memory refresh.
nlohmann::json memory_report(const os::SystemInfoReader& reader);

}  // namespace vorn
