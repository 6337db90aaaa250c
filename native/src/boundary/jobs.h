// Scan jobs: the process-wide job table and the five job operations behind the C interface.
//
// The table's mutex is held only to insert, look up (taking a new shared reference) or remove an entry, never
// while a walk runs. Every function is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/heap_text.h"
#include "readings/scan.h"
#include "readings/scan_progress.h"
#include "readings/xray.h"

namespace vorn {

struct JobEntry {
    std::variant<ScanOptions, XRayRequest> options;
    std::shared_ptr<ScanProgress> progress;
};

// The one process-wide sequence shared by job and history handles; the first value is 1.
std::uint64_t next_handle();

std::uint64_t job_create(std::uint32_t kind, std::string_view options_json);
std::shared_ptr<const JobEntry> lookup_job(std::uint64_t handle);
// The reply text of a run: the streamed success with the result record, or a failure envelope.
HeapText job_run(std::uint64_t handle);
std::string job_progress(std::uint64_t handle);
void job_cancel(std::uint64_t handle);
void job_release(std::uint64_t handle);

}  // namespace vorn
