/*
 * Turns recorded snapshots and, if given, a storage scan report into findings with display text,
 * evidence and suggested steps. investigate_findings passes the last snapshot to the disk and
 * memory rules, the whole list to the processor rule and the report to its own rule. The rules
 * append to one shared vector, which is sorted at the end, so they need not run in a particular
 * order of importance. Snapshots must come oldest first, because the back of the list counts as
 * the present state. Thresholds come in through InvestigateOptions, and the rules keep no state
 * between calls.
 */
#include "analyses/investigate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "base/text_format.h"

namespace vorn {
namespace {

// Compares the whole name, case included: "Caches" matches, while "caches" and "my.cache" do not.
// Each added name also widens what collect_regenerable_folders reports.
bool is_regenerable_name(std::string_view name) {
    static constexpr std::string_view kNames[] = {"node_modules", ".cache", "Caches", "DerivedData", "target",
                                                  ".gradle",      ".npm",   "__pycache__", ".Trash"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// One decimal for shares of free space or memory, where 4.9 and 5.1 fall on different sides of a
// threshold; pct0 serves the coarser processor figures. Callers append the percent sign.
std::string pct1(double x) { return fixed_text(x, 1); }
std::string pct0(double x) { return fixed_text(x, 0); }

// Adds at most one finding per volume, so a snapshot with three low volumes yields three.
void disk_rule(const Snapshot& last, const InvestigateOptions& o, std::vector<Finding>& out) {
    for (const DiskMetrics& d : last.disks) {
        // The zero test is needed besides the minimum size: with a minimum of 0 an empty volume
        // would get past it and the division below would be by zero. Read-only volumes are left
        // out whatever their free share.
        if (d.read_only || d.total_bytes < o.min_volume_total_bytes || d.total_bytes == 0) continue;
        const double free_pct = static_cast<double>(d.available_bytes) / static_cast<double>(d.total_bytes) * 100.0;
        Severity severity;
        // The critical limit is the lower one, so it has to be tested first; 4 % free is below
        // both 5 and 10 and would otherwise end as a warning. Both tests are strict: with the
        // export's limits exactly 5 % is a warning and exactly 10 % gives no finding.
        if (free_pct < o.volume_free_critical_pct) severity = Severity::critical;
        else if (free_pct < o.volume_free_warn_pct) severity = Severity::warning;
        else continue;
        // The mount point is part of the id, which keeps the findings of two low volumes apart.
        out.push_back(make_finding(
            "disk.low_space:" + d.mount_point, severity, "Low free disk space",
            d.mount_point + " has " + pct1(free_pct) + "% free (" + human_bytes(d.available_bytes) + " of " +
                human_bytes(d.total_bytes) +
                "). Low free space slows the system and can make updates and saves fail.",
            {evidence_from_display("Volume", d.mount_point), evidence_from_display("Free", human_bytes(d.available_bytes)),
             evidence_from_display("Total", human_bytes(d.total_bytes)),
             evidence_from_display("File system", d.file_system)},
            {"Run the Storage map on this volume to see what is using the space.",
             "Review large files and regenerable caches yourself; Vorn changes nothing unless you approve a "
             "cleanup."}));
    }
}

// Two independent checks on the same snapshot: little memory available overall, and one process
// holding a large share. Either, both or neither may add a finding.
void memory_rules(const Snapshot& last, const InvestigateOptions& o, std::vector<Finding>& out) {
    const MemoryMetrics& m = last.memory;
    // An unknown total ends both checks, since both divide by it.
    if (m.total_bytes == 0) return;
    const double available_pct = static_cast<double>(m.available_bytes) / static_cast<double>(m.total_bytes) * 100.0;
    // Stays empty when enough memory is available; unlike in disk_rule the function must not leave
    // here, because the process check still follows.
    std::optional<Severity> severity;
    if (available_pct < o.memory_available_critical_pct) severity = Severity::critical;
    else if (available_pct < o.memory_available_warn_pct) severity = Severity::warning;
    if (severity) {
        std::vector<Evidence> evidence = {evidence_from_display("Available", human_bytes(m.available_bytes)),
                                          evidence_from_display("Total", human_bytes(m.total_bytes))};
        // A machine without swap gets no swap line, rather than one reading "0 of 0".
        if (m.swap_total_bytes > 0)
            evidence.push_back(evidence_from_display(
                "Swap in use", human_bytes(m.swap_used_bytes) + " of " + human_bytes(m.swap_total_bytes)));
        // Takes the front as the largest process, so the list must be sorted by memory, largest
        // first. The process check below relies on the same order.
        if (!last.top_processes_by_memory.empty()) {
            const ProcessMetrics& p = last.top_processes_by_memory.front();
            evidence.push_back(evidence_from_display("Largest process", p.name + " (" + human_bytes(p.memory_bytes) + ")"));
        }
        out.push_back(make_finding(
            "memory.pressure", *severity, "Memory is running low",
            "Only " + pct1(available_pct) +
                "% of memory is available. The system may be swapping to disk, which makes everything feel slow.",
            std::move(evidence),
            {"Check the largest processes below and close applications you are not using.",
             "Restarting a long-running application that has grown large often recovers memory."}));
    }
    if (last.top_processes_by_memory.empty()) return;
    const ProcessMetrics& p = last.top_processes_by_memory.front();
    // The share is of installed memory, not of memory in use: 4 GiB on a 16 GiB machine is 25 %,
    // however much of the rest is free.
    const double share = static_cast<double>(p.memory_bytes) / static_cast<double>(m.total_bytes) * 100.0;
    // A share equal to the limit is reported, so with the export's 25 % the 4 GiB process above
    // just qualifies.
    if (share < o.process_memory_share_pct) return;
    const std::string pid = std::to_string(p.pid);
    // The pid in the id tells two processes of the same name apart.
    out.push_back(make_finding(
        "process.memory_hog:" + pid, Severity::warning, "One process uses a large share of memory",
        p.name + " (pid " + pid + ") holds " + pct0(share) + "% of installed memory.",
        {evidence_from_display("Process", p.name), evidence_from_display("pid", pid),
         evidence_from_display("Memory", human_bytes(p.memory_bytes))},
        {"If this is expected (for example a video editor), no action is needed.",
         "If not, save your work and restart that application."}));
}

// The machine's processor load as the snapshot collection clamps it: not a number as 0, then within 0..100.
// Snapshots given to the export may hold anything; this keeps the mean (and its text) finite.
float machine_cpu_percent(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 100.0f); }

// Judges the mean of the last cpu_window_samples snapshots, so a single busy snapshot in a longer
// window can be outweighed by calm ones. The window counts samples, not time.
void cpu_rule(const std::vector<Snapshot>& snaps, const InvestigateOptions& o, std::vector<Finding>& out) {
    const std::uint64_t count = o.cpu_window_samples;
    // A window of 0 would divide by zero, and with fewer snapshots than the window asks for, the
    // iterator below would start before the beginning of the vector.
    if (count == 0 || snaps.size() < count) return;
    const auto first = snaps.end() - static_cast<std::ptrdiff_t>(count);
    float sum = 0.0f;
    // Readings of 80, 90 and 100 give a mean of 90, a warning with the export's limits of 85 and
    // 95. A reading that is not a number enters as 0 and lowers the mean.
    for (auto it = first; it != snaps.end(); ++it) sum += machine_cpu_percent(it->cpu.usage_percent);
    const float mean = sum / static_cast<float>(count);
    Severity severity;
    // These limits are lower bounds and inclusive, so the higher one is tested first; a mean of
    // exactly 95 is critical.
    if (mean >= o.cpu_critical_pct) severity = Severity::critical;
    else if (mean >= o.cpu_warn_pct) severity = Severity::warning;
    else return;

    // Keyed by name, not by pid: several processes of one application add up, and one that
    // restarts within the window stays a single entry.
    std::map<std::string, double> totals;
    for (auto it = first; it != snaps.end(); ++it) {
        const auto& list = it->top_processes_by_cpu;
        // Looks at no more than the first five processes of each snapshot.
        for (std::size_t i = 0; i < list.size() && i < 5; ++i) {
            // A process figure that is not a finite number says nothing about how busy the process was.
            if (!std::isfinite(list[i].cpu_percent)) continue;
            // Divides by the whole window, not by the samples in which the name appears: 90 % in
            // one sample out of three counts as 30 %. Negative figures count as 0, but there is no
            // upper limit, as a process may use more than one core.
            totals[list[i].name] += static_cast<double>(std::max(list[i].cpu_percent, 0.0f)) / static_cast<double>(count);
        }
    }
    std::vector<std::pair<std::string, double>> busy(totals.begin(), totals.end());
    // Busiest first, with equal shares in name order, so the same input gives the same three
    // names. strong_order is a total order over doubles, which keeps the comparison valid for
    // sorting.
    std::stable_sort(busy.begin(), busy.end(), [](const auto& a, const auto& b) {
        const auto order = std::strong_order(a.second, b.second);
        if (order != 0) return order > 0;
        return a.first < b.first;
    });
    const std::string n = std::to_string(count);
    std::vector<Evidence> evidence = {evidence_from_display("Average CPU", pct0(mean) + "% over " + n + " samples")};
    for (std::size_t i = 0; i < busy.size() && i < 3; ++i)
        evidence.push_back(evidence_from_display("Busy process", busy[i].first + " (~" + pct0(busy[i].second) + "% of one core)"));
    out.push_back(make_finding(
        "cpu.sustained", severity, "CPU has been busy for a sustained period",
        "CPU averaged " + pct0(mean) + "% across the last " + n +
            " samples. Short bursts are normal; sustained load slows everything and drains battery.",
        std::move(evidence),
        {"Look at the busy processes listed here; indexing, backups and browsers are common causes.",
         "If it persists after a restart, note the process names above when seeking help."}));
}

// Remarks on the scan, all of severity info. The checks are independent, and an incomplete scan
// still goes through the later ones with the totals it has.
void report_rules(const ScanReport& r, const InvestigateOptions& o, std::vector<Finding>& out) {
    if (r.truncated || r.cancelled) {
        // When both flags are set the text gives cancellation as the reason.
        out.push_back(make_finding(
            "storage.scan_incomplete", Severity::info, "The storage scan is incomplete",
            std::string("The scan stopped early (") + (r.cancelled ? "cancelled" : "entry or depth limit reached") +
                "). Totals below are a lower bound.",
            {evidence_from_display("Entries counted", std::to_string(r.files + r.directories))},
            {"Scan a narrower folder, or raise the scan limits."}));
    }
    if (r.error_count > 0) {
        // error_count covers the failures as a whole, while issues holds the recorded ones.
        // Permission denials can be counted just among the recorded, which is why the text states
        // how many those are.
        std::uint64_t denied = 0;
        for (const ScanIssue& issue : r.issues)
            if (issue.kind == "permission_denied") ++denied;
        out.push_back(make_finding(
            "storage.partial_access", Severity::info, "Some folders could not be read",
            std::to_string(r.error_count) + " items could not be read (" + std::to_string(denied) +
                " permission-denied in the first " + std::to_string(r.issues.size()) +
                " recorded). Space inside them is not counted.",
            {evidence_from_display("Unreadable items", std::to_string(r.error_count))},
            {"On this PC you can run the scan from an account that may open protected folders to include them. "
             "Vorn works without it and never writes."}));
    }
    // With a total of 0 the threshold would be 0 too, and every folder with a matching name and a
    // path would qualify.
    if (r.total_allocated_bytes > 0) {
        // The threshold grows with the scan: at 5 % of 200 GiB a folder must hold at least 10 GiB
        // to be listed.
        const std::uint64_t threshold =
            real_to_u64(static_cast<double>(r.total_allocated_bytes) * o.regenerable_share_pct / 100.0);
        std::vector<RegenerableFolder> folders;
        collect_regenerable_folders(r.tree, threshold, false, folders);
        // Largest first, so that the evidence, cut after eight entries, shows the folders that
        // matter most. The path settles ties.
        std::stable_sort(folders.begin(), folders.end(), [](const RegenerableFolder& a, const RegenerableFolder& b) {
            if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
            return a.path < b.path;
        });
        if (!folders.empty()) {
            // A folder inside another listed one is already part of that one's size.
            std::uint64_t total = 0;
            for (const RegenerableFolder& f : folders)
                if (!f.nested) total = saturating_add(total, f.allocated_bytes);
            // The number of folders includes nested ones, the size does not: a 6 GiB node_modules
            // with a listed 5 GiB .cache inside reads as 2 folders and 6 GiB.
            out.push_back(make_finding(
                "storage.regenerable_folders", Severity::info, "Large folders that are usually regenerable",
                std::to_string(folders.size()) + " folders commonly holding caches or build output use " +
                    human_bytes(total) +
                    " in total. They are often safe to clear, but only you can judge that for your projects.",
                regenerable_folder_evidence(folders, 8),
                {"Review each folder before removing anything. Vorn changes nothing unless you approve a cleanup."}));
        }
    }
    // Holds pointers into r.top_files, so the report must outlive this vector. Files keep the
    // order of top_files, and the evidence shows the first five of them.
    std::vector<const FileEntry*> large;
    for (const FileEntry& f : r.top_files)
        if (f.allocated_bytes >= o.large_file_bytes) large.push_back(&f);
    if (!large.empty()) {
        out.push_back(make_finding("storage.large_files", Severity::info, "Very large files",
                                   std::to_string(large.size()) + " files each use " + human_bytes(o.large_file_bytes) +
                                       " or more.",
                                   large_file_evidence(large, 5),
                                   {"Open the containing folder and decide whether you still need each file."}));
    }
}

}  // namespace

// The values are matched to the fields by position. Several neighbours share a type, so a field
// inserted or moved in InvestigateOptions can shift the limits without a compile error; change
// both together.
InvestigateOptions export_investigate_options() {
    return {10.0, 5.0, 1'073'741'824ULL, 10.0, 5.0, 3, 25.0, 1'073'741'824ULL, 5.0, 85.0f, 95.0f};
}

Finding make_finding(std::string id, Severity severity, std::string title, std::string summary,
                     std::vector<Evidence> evidence, std::vector<std::string> next_steps) {
    Finding f;
    f.id = std::move(id);
    f.severity = severity;
    f.title = std::move(title);
    f.summary = std::move(summary);
    f.evidence = std::move(evidence);
    f.next_steps = std::move(next_steps);
    // Set here rather than passed in, so no rule can build a finding through this function that is
    // marked otherwise.
    f.read_only = true;
    return f;
}

// The value must already be formatted for display; nothing is converted or given a unit here.
Evidence evidence_from_display(std::string_view label, std::string value) {
    return Evidence{std::string(label), std::move(value)};
}

// Walks the tree from the top down, recursing once per level, and appends a parent before the
// folders inside it.
void collect_regenerable_folders(const Node& node, std::uint64_t threshold, bool inside_listed,
                                 std::vector<RegenerableFolder>& out) {
    // A node without a path is passed over because the evidence could not say where it is; its
    // children are still visited.
    const bool qualifies = is_regenerable_name(node.name) && node.allocated_bytes >= threshold && !node.path.empty();
    if (qualifies) out.push_back({node.name, node.path, node.allocated_bytes, inside_listed});
    // The flag stays set for the whole subtree once an ancestor was listed, even across folders
    // that do not qualify themselves. A folder that matches by name but is under the threshold
    // does not set it, so a listed folder's size is counted once and none is lost.
    for (const Node& child : node.children) collect_regenerable_folders(child, threshold, inside_listed || qualifies, out);
}

// Takes the first entries as they stand, so the caller has to sort beforehand.
std::vector<Evidence> regenerable_folder_evidence(const std::vector<RegenerableFolder>& folders, std::size_t most) {
    std::vector<Evidence> out;
    for (std::size_t i = 0; i < folders.size() && i < most; ++i)
        out.push_back(evidence_from_display(folders[i].name,
                                            folders[i].path + " (" + human_bytes(folders[i].allocated_bytes) + ")"));
    return out;
}

// The pointers must not be null; each is followed without a check.
std::vector<Evidence> large_file_evidence(const std::vector<const FileEntry*>& files, std::size_t most) {
    std::vector<Evidence> out;
    for (std::size_t i = 0; i < files.size() && i < most; ++i)
        out.push_back(evidence_from_display("File", files[i]->path + " (" + human_bytes(files[i]->allocated_bytes) + ")"));
    return out;
}

// Without snapshots the machine rules are skipped, and a null report skips the scan remarks; with
// neither the result is empty.
std::vector<Finding> investigate_findings(const std::vector<Snapshot>& snapshots, const ScanReport* report,
                                          const InvestigateOptions& options) {
    std::vector<Finding> out;
    if (!snapshots.empty()) {
        const Snapshot& last = snapshots.back();
        disk_rule(last, options, out);
        memory_rules(last, options, out);
        cpu_rule(snapshots, options, out);
    }
    if (report) report_rules(*report, options, out);
    // The rules append in their own order, so the final order is decided here alone.
    sort_findings(out);
    return out;
}

nlohmann::json investigate_findings_json(const std::vector<Snapshot>& snapshots, const ScanReport* report) {
    return nlohmann::json(investigate_findings(snapshots, report, export_investigate_options()));
}

}  // namespace vorn
