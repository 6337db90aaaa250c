// The counters of one scan job, shared by the job's entry, every running walk and the progress and cancel
// calls. All members are atomics: walks add and set `finished` while other threads read them and set
// `cancelled`, without any lock. Never reset. The storage walk's workers add to `entries` and
// `allocated_bytes` in batches of a few hundred, so a reading is current to within that much per worker.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorn {

struct ScanProgress {
    std::atomic<std::uint64_t> entries{0};
    std::atomic<std::uint64_t> allocated_bytes{0};
    std::atomic<std::uint64_t> errors{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
};

}  // namespace vorn
