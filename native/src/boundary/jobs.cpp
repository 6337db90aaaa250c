/*
 * Keeps a table from handle to job and runs each job on the thread that calls job_run. job_create
 * parses the options and stores them with a fresh progress record; job_run walks with that record
 * while other threads read it through job_progress or set its cancel flag. Each operation works on
 * its own shared reference, so a job released during its run stays alive until the run returns.
 */
#include "boundary/jobs.h"

#include <atomic>
#include <map>
#include <mutex>

#include "boundary/envelope.h"

namespace vorn {

namespace {

// Starts at 1, which leaves 0 free as the failure value of job_create.
std::atomic<std::uint64_t> handle_counter{1};

using JobMap = std::map<std::uint64_t, std::shared_ptr<const JobEntry>>;

struct JobRegistry {
    std::mutex lock;
    JobMap entries;
};

JobRegistry& registry() {
    static JobRegistry r;  // one-time initialisation, safe under concurrent first calls
    return r;
}

// A detached map node holding the entry; inserting it later allocates nothing and cannot throw.
JobMap::node_type make_registry_node(std::shared_ptr<const JobEntry> entry) {
    JobMap staging;
    staging.emplace(0, std::move(entry));
    return staging.extract(staging.begin());
}

}  // namespace

std::uint64_t next_handle() { return handle_counter.fetch_add(1); }

// The kind decides which alternative of `options` is filled: 1 a files scan, 2 an x-ray. Refused
// options and any other kind return 0 before a number is taken.
std::uint64_t job_create(std::uint32_t kind, std::string_view options_json) {
    auto entry = std::make_shared<JobEntry>();
    if (kind == 1) {
        auto opts = read_scan_options(options_json);
        if (!opts) return 0;
        entry->options = std::move(*opts);
    } else if (kind == 2) {
        auto req = read_xray_request(options_json);
        if (!req) return 0;
        entry->options = std::move(*req);
    } else {
        return 0;
    }
    entry->progress = std::make_shared<ScanProgress>();
    // Every allocation happens before the number is taken, so a failure cannot use up a handle.
    auto node = make_registry_node(std::move(entry));
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // The key replaces the placeholder 0 while the node is still detached. It must be read back
    // before the move below, which empties the node.
    node.key() = next_handle();
    std::uint64_t handle = node.key();
    r.entries.insert(std::move(node));
    return handle;
}

std::shared_ptr<const JobEntry> lookup_job(std::uint64_t handle) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.entries.find(handle);
    if (it == r.entries.end()) return nullptr;
    return it->second;
}

HeapText job_run(std::uint64_t handle) {
    auto entry = lookup_job(handle);
    if (!entry) return HeapText::copy_of(error_envelope("unknown job handle"));
    if (const auto* opts = std::get_if<ScanOptions>(&entry->options)) {
        // A large list: written once, straight into the reply that is handed out.
        HeapText reply = write_files_scan_reply(run_files_scan(*opts, *entry->progress), "{\"ok\":true,\"data\":", "}");
        if (!is_valid_utf8(reply.view())) return HeapText::copy_of(error_envelope("result is not valid UTF-8"));
        return reply;
    }
    // With ScanOptions ruled out above, the variant holds its other alternative. A third job kind
    // would need a branch of its own before this line.
    const auto& req = std::get<XRayRequest>(entry->options);
    auto report = run_xray(req, *entry->progress);
    if (!report) return HeapText::copy_of(error_envelope(report.error()));
    return HeapText::copy_of(streamed_success([&](JsonOut& out) { write_scan_report(out, *report); }));
}

std::string job_progress(std::uint64_t handle) {
    auto entry = lookup_job(handle);
    if (!entry) return error_envelope("unknown job handle");
    // Each counter is loaded on its own, so the figures of a running job need not belong to the
    // same instant.
    const ScanProgress& p = *entry->progress;
    nlohmann::json view = {
        {"entries", p.entries.load()},
        {"allocated_bytes", p.allocated_bytes.load()},
        {"errors", p.errors.load()},
        {"finished", p.finished.load()},
        {"cancelled", p.cancelled.load()},
    };
    return ok_envelope(view);
}

// Only sets a flag for the walk to notice and does not wait for it to stop. An unknown handle is
// ignored.
void job_cancel(std::uint64_t handle) {
    if (auto entry = lookup_job(handle)) entry->progress->cancelled.store(true);
}

void job_release(std::uint64_t handle) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.entries.erase(handle);
}

}  // namespace vorn
