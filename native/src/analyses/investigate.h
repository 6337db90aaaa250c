// Rule-based findings over live snapshots and an optional storage-walk report: low free space, memory
// pressure, one process holding much memory, sustained processor load, and remarks on the report. Advice
// only: every finding is read-only. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/findings.h"
#include "readings/metrics.h"
#include "readings/xray.h"

namespace vorn {

struct InvestigateOptions {
    double volume_free_warn_pct = 0;
    double volume_free_critical_pct = 0;
    std::uint64_t min_volume_total_bytes = 0;
    double memory_available_warn_pct = 0;
    double memory_available_critical_pct = 0;
    std::uint64_t cpu_window_samples = 0;
    double process_memory_share_pct = 0;
    std::uint64_t large_file_bytes = 0;
    double regenerable_share_pct = 0;
    float cpu_warn_pct = 0;
    float cpu_critical_pct = 0;
};

// The thresholds that the investigate export uses.
InvestigateOptions export_investigate_options();

struct RegenerableFolder {
    std::string name;
    std::string path;
    std::uint64_t allocated_bytes = 0;
    bool nested = false;  // inside another listed folder, so already part of its size
};

Finding make_finding(std::string id, Severity severity, std::string title, std::string summary,
                     std::vector<Evidence> evidence, std::vector<std::string> next_steps);
Evidence evidence_from_display(std::string_view label, std::string value);
void collect_regenerable_folders(const Node& node, std::uint64_t threshold, bool inside_listed,
                                 std::vector<RegenerableFolder>& out);
std::vector<Evidence> regenerable_folder_evidence(const std::vector<RegenerableFolder>& folders, std::size_t most);
std::vector<Evidence> large_file_evidence(const std::vector<const FileEntry*>& files, std::size_t most);

std::vector<Finding> investigate_findings(const std::vector<Snapshot>& snapshots, const ScanReport* report,
                                          const InvestigateOptions& options);
// investigate_findings with the export's thresholds, as a JSON array.
nlohmann::json investigate_findings_json(const std::vector<Snapshot>& snapshots, const ScanReport* report);

}  // namespace vorn
