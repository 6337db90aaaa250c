// Rule-based findings over live snapshots and an optional storage-walk report.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "metrics.h"
#include "xray.h"

namespace vorn {

// The list of findings as a JSON array.
nlohmann::json investigate_findings_json(const std::vector<Snapshot>& snapshots, const ScanReport* report);

}  // namespace vorn
