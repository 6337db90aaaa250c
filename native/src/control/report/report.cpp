/*
 * Builds the storage and memory answers as JSON from an operating-system reader. The request entry
 * point creates a new reader, refreshes just the part its report needs and passes it to the
 * matching builder. The refresh has to come first, because the builders take the reader's state as
 * it stands. Figures that are not available are written as null instead of being left out, so the
 * answer keeps its keys.
 */
#include "control/report/report.h"

#include <algorithm>

#include "base/text_format.h"
#include "base/utf8_lossy.h"
#include "control/mod.h"

namespace vorn {

#if defined(_WIN32)
const std::string_view kReportSource = "win32";
#else
const std::string_view kReportSource = "procfs";
#endif

namespace {

std::string storage_note() {
    return "Generic " + std::string(kReportSource) +
           " numbers: purgeable space and local snapshots are not reported on this platform or with these tools.";
}

std::string memory_note() {
    return "Not macOS: generic " + std::string(kReportSource) +
           " numbers; wired, compressed and cached breakdown is not available.";
}

}  // namespace

nlohmann::json volume_rows_json(const std::vector<os::DiskInfo>& disks) {
    const std::string note = storage_note();
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& disk : disks) {
        // Free space is capped at the volume's size: 120 bytes available of 100 in total is
        // written as 100.
        rows.push_back({
            {"mount", utf8_lossy(disk.mount_point)},
            {"fsType", utf8_lossy(disk.file_system)},
            {"totalBytes", disk.total_bytes},
            {"freeBytes", std::min(disk.available_bytes, disk.total_bytes)},
            {"purgeableBytes", nullptr},
            {"availableForImportantUsageBytes", nullptr},
            {"snapshotsBytes", nullptr},
            {"note", note},
        });
    }
    return rows;
}

nlohmann::json storage_report(const os::SystemInfoReader& reader) {
    return {{"volumes", volume_rows_json(reader.disks())}, {"source", kReportSource}};
}

nlohmann::json memory_report(const os::SystemInfoReader& reader) {
    const os::MemoryInfo memory = reader.memory();
    // A reader that over-reports what is available must neither make the used figure wrap around nor break
    // used + free = total.
    const std::uint64_t free_bytes = std::min(memory.available_bytes, memory.total_bytes);
    // appBytes is everything that is not available, not a sum over applications. With 16 GB in
    // total and 6 GB available it is 10 GB; with 20 GB reported available, freeBytes becomes 16 GB
    // and appBytes 0.
    return {
        {"totalBytes", memory.total_bytes},
        {"appBytes", saturating_sub(memory.total_bytes, free_bytes)},
        {"wiredBytes", nullptr},
        {"compressedBytes", nullptr},
        {"cachedFilesBytes", nullptr},
        {"freeBytes", free_bytes},
        {"swapUsedBytes", reader.report_swap_used_bytes()},
        {"pressure", "unknown"},
        {"freePercentage", nullptr},
        {"activityMonitorUsedBytes", nullptr},
        {"source", kReportSource},
        {"note", memory_note()},
    };
}

std::string report_request(std::string_view action) {
    if (action == "storage") {
        auto reader = os::new_system_info_reader();
        reader->refresh_disks();
        return finish_ok_answer(storage_report(*reader));
    }
    if (action == "memory") {
        auto reader = os::new_system_info_reader();
        reader->refresh_memory();
        return finish_ok_answer(memory_report(*reader));
    }
    return unknown_op_reply("report", action);
}

}  // namespace vorn
