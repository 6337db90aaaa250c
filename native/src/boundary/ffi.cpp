// The 15 exports of the engine library. Each guarded export runs its work inside a catch-all so that no
// exception ever crosses the C boundary; a reply text is never a null pointer.
#include "vorn_native.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "control/mod.h"
#include "boundary/envelope.h"
#include "boundary/ffi_guard.h"
#include "history/history_api.h"
#include "history/history_store.h"
#include "analyses/investigate.h"
#include "boundary/jobs.h"
#include "readings/metrics.h"
#include "readings/scan.h"
#include "readings/snapshot_read.h"

namespace vorn {
namespace {

using HistoryMap = std::map<std::uint64_t, std::shared_ptr<HistoryHandle>>;

// `lock` guards only the map. The entries are shared pointers, so a request that already looked up
// its history keeps the object alive when another thread closes the handle.
struct HistoryRegistry {
    std::mutex lock;
    HistoryMap entries;
};

HistoryRegistry& histories() {
    static HistoryRegistry r;
    return r;
}

// Hands out a reference of its own and releases the lock on return, so a long request on one
// history does not hold up the others.
std::shared_ptr<HistoryHandle> lookup_history(std::uint64_t handle) {
    auto& r = histories();
    std::lock_guard guard(r.lock);
    auto it = r.entries.find(handle);
    return it == r.entries.end() ? nullptr : it->second;
}

// One sampler serves the whole process, and its lock is held while it collects, not just while it
// is created.
struct ProcessSampler {
    std::mutex lock;
    std::unique_ptr<MetricsSampler> sampler;
};

ProcessSampler& process_sampler() {
    static ProcessSampler s;
    return s;
}

}  // namespace
}  // namespace vorn

using namespace vorn;

extern "C" {

uint32_t vorn_abi_version(void) { return 1; }

char* vorn_engine_version(void) {
    return guarded([] { return ok_envelope({{"abi", 1}, {"engine", "0.1.9"}, {"schema", 1}}); });
}

char* vorn_control_request(const char* request) {
    return guarded([&] {
        auto text = read_c_string_arg(request);
        if (!text) return error_envelope(text.error());
        return route_control_request(*text);
    });
}

char* vorn_history_open(const char* location) {
    return guarded([&] {
        auto text = read_c_string_arg(location);
        if (!text) return error_envelope(text.error());
        std::string refused;
        auto opened = open_history(*text, now_unix_ms(), &refused);
        // The refusal is tested first because it carries more: the plain error envelope would drop
        // the word for why the file was refused.
        if (!opened && !refused.empty()) return refused_envelope(opened.error(), refused);
        if (!opened) return error_envelope(opened.error());
        // The map node is made before the number is taken: inserting it cannot fail, so no handle is used up
        // by a failed open.
        HistoryMap staging;
        staging.emplace(0, opened->handle);
        auto node = staging.extract(staging.begin());
        std::uint64_t handle = 0;
        {
            auto& r = histories();
            std::lock_guard guard(r.lock);
            // The handle is copied out here because `node` gives up its contents in the insert
            // below.
            node.key() = handle = next_handle();
            r.entries.insert(std::move(node));
        }
        // `recovered_from` is present in each successful reply and is null when nothing was
        // recovered.
        nlohmann::json data = {{"handle", handle}, {"recovered_from", nullptr}};
        if (opened->recovered_from) data["recovered_from"] = *opened->recovered_from;
        // Only said when it happened, so the answer is otherwise as it always was.
        if (opened->backup_not_kept) data["backup_not_kept"] = *opened->backup_not_kept;
        return ok_envelope(data);
    });
}

char* vorn_history_request(uint64_t handle, const char* request) {
    return guarded([&] {
        auto text = read_c_string_arg(request);
        if (!text) return error_envelope(text.error());
        // This local reference must last until the request ends; vorn_history_close may remove the
        // map's own at the same time.
        auto history = lookup_history(handle);
        if (!history) return error_envelope("unknown or closed history handle");
        auto answer = run_history_request(*history, *text, now_unix_ms());
        if (!answer) return error_envelope(answer.error());
        return ok_envelope(*answer);
    });
}

// Takes the entry out under the lock and closes it after the lock is released, so other handles
// stay usable meanwhile. An unknown handle, or one closed before, is ignored.
void vorn_history_close(uint64_t handle) {
    std::shared_ptr<HistoryHandle> history;
    {
        auto& r = histories();
        std::lock_guard guard(r.lock);
        auto it = r.entries.find(handle);
        if (it == r.entries.end()) return;
        history = std::move(it->second);
        r.entries.erase(it);
    }
    try {
        close_history(*history);
    } catch (...) {
    }
    // A separate step, so the reference is dropped even when close_history throws. The object
    // itself goes when the last request holding it ends.
    try {
        history.reset();
    } catch (...) {
    }
}

char* vorn_investigate(const char* snapshots, const char* scan_report) {
    return guarded([&] {
        auto snaps_text = read_c_string_arg(snapshots);
        if (!snaps_text) return error_envelope("invalid snapshots: " + snaps_text.error());
        auto snaps = parse_snapshots(*snaps_text);
        if (!snaps) return error_envelope("invalid snapshots: " + snaps.error());
        std::optional<ScanReport> report;
        // The report is optional: a null pointer means none was given, while null snapshots are
        // refused by read_c_string_arg.
        if (scan_report) {
            auto report_text = read_c_string_arg(scan_report);
            if (!report_text) return error_envelope("invalid scan report: " + report_text.error());
            auto parsed = parse_scan_report(*report_text);
            if (!parsed) return error_envelope("invalid scan report: " + parsed.error());
            report = std::move(*parsed);
        }
        return ok_envelope(investigate_findings_json(*snaps, report ? &*report : nullptr));
    });
}

// Returns 0 for every failure: a null or ill-formed argument, refused options, an unknown kind or
// an exception. Real handles start at 1, so 0 cannot be mistaken for one.
uint64_t vorn_job_create(uint32_t kind, const char* options) {
    try {
        auto text = read_c_string_arg(options);
        if (!text) return 0;
        return job_create(kind, *text);
    } catch (...) {
        return 0;
    }
}

char* vorn_job_run(uint64_t handle) {
    return guarded([&] { return job_run(handle); });
}

char* vorn_job_progress(uint64_t handle) {
    return guarded([&] { return job_progress(handle); });
}

void vorn_job_cancel(uint64_t handle) { job_cancel(handle); }

void vorn_job_release(uint64_t handle) { job_release(handle); }

char* vorn_metrics_snapshot(uint32_t top_n) {
    return guarded([&] {
        // Larger requests are cut to 100 without an error: 250 is treated as 100.
        std::uint32_t n = top_n > 100 ? 100 : top_n;
        Snapshot snapshot;
        {
            auto& ps = process_sampler();
            // Simultaneous callers take turns with the sampler. The reply is written after this
            // block, so turning the snapshot into text does not keep them waiting.
            std::lock_guard guard(ps.lock);
            // The first answer comes at once: the app shows memory, disks and processes from it and waits for
            // a later reading's processor figure anyway.
            Pacing pacing = Pacing::Spaced;
            // If creating the sampler throws, the pointer stays null and the next call tries
            // again.
            if (!ps.sampler) {
                ps.sampler = new_metrics_sampler();
                pacing = Pacing::AtOnce;
            }
            snapshot = collect_snapshot(*ps.sampler, n, true, pacing);
        }
        return streamed_success([&](JsonOut& out) { write_snapshot(out, snapshot); });
    });
}

// Replies without the "ok" member on failure. That is why bare_error_json is used throughout and
// is also passed to `guarded`, so a contained exception has the same form.
char* vorn_scan_json(const char* options) {
    return guarded(
        [&] {
            auto text = read_c_string_arg(options);
            if (!text) return HeapText::copy_of(bare_error_json(text.error()));
            auto opts = read_scan_options(*text);
            if (!opts) return HeapText::copy_of(bare_error_json(opts.error()));
            // The progress is local to this call, so unlike a job's it cannot be watched or
            // cancelled through a handle.
            ScanProgress progress;
            HeapText out = write_files_scan_reply(run_files_scan(*opts, progress));
            if (!is_valid_utf8(out.view())) return HeapText::copy_of(bare_error_json("result is not valid UTF-8"));
            return out;
        },
        &bare_error_json);
}

// Counterpart of the malloc in into_c_string. A null pointer does nothing; a text must be passed
// at most once and not be read afterwards.
void vorn_string_free(char* text) { std::free(text); }

}  // extern "C"
