// The process-wide state of the archaeology domain: how many snapshots run, the cancel flag every walk reads,
// and the lock under which a snapshot writes its slot and the index.
//
// The count and the flag change together under one mutex, so a cancel can never land after the last
// snapshot has ended and then stop an unrelated later one. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vorn::archaeology {

class RunGate {
public:
    void begin();
    // Clears the cancel flag when this was the last running snapshot.
    void end();
    // Sets the cancel flag when a snapshot runs; answers whether one did. A cancel while nothing runs is
    // forgotten.
    bool request_cancel();
    bool cancel_requested() const { return cancel_.load(); }
    std::uint64_t running() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t running_ = 0;
    std::atomic<bool> cancel_{false};
};

RunGate& archaeology_runs();
std::mutex& archaeology_store_lock();

}  // namespace vorn::archaeology
