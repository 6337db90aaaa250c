// The process-wide state of a kind of run: how many run, and the cancel flag every run reads.
//
// The count and the flag change together under one mutex, so a cancel can never land after the last run has
// ended and then stop an unrelated later one, nor be cleared by a run that begins while it lands. Safe from
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vorn {

class RunGate {
public:
    void begin();
    // Begins only when nothing runs: the gate of a kind that runs one at a time. Answers whether it began.
    bool begin_alone();
    // Clears the cancel flag when this was the last run.
    void end();
    // Sets the cancel flag when a run is going; answers whether one was. A cancel while nothing runs is
    // forgotten.
    bool request_cancel();
    bool cancel_requested() const { return cancel_.load(); }
    // The flag itself, for work that polls it.
    const std::atomic<bool>& cancel_flag() const { return cancel_; }
    std::uint64_t running() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t running_ = 0;
    std::atomic<bool> cancel_{false};
};

}  // namespace vorn
