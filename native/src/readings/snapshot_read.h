// Strict readers of the two record families the engine writes: Snapshot arrays and storage-walk reports,
// handed back by the app to the investigate export. Each record may come in its object or its positional
// form; failures name their place in the text. Pure functions, safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.h"
#include "readings/metrics.h"
#include "readings/xray.h"

namespace vorn {

// Exactly one JSON array of Snapshot records.
std::expected<std::vector<Snapshot>, std::string> parse_snapshots(std::string_view json);
// Exactly one ScanReport record.
std::expected<ScanReport, std::string> parse_scan_report(std::string_view json);

// The record readers, for readers of texts that embed these records.
JsonRead<void> read_snapshot(JsonCursor& in, Snapshot& out);
JsonRead<void> read_scan_report(JsonCursor& in, ScanReport& out);

}  // namespace vorn
