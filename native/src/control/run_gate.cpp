/*
 * Counts the runs in progress and keeps their shared cancel flag; each successful begin needs one
 * matching end.
 */
#include "control/run_gate.h"

namespace vorn {

void RunGate::begin() {
    std::lock_guard lock(mutex_);
    ++running_;
}

bool RunGate::begin_alone() {
    std::lock_guard lock(mutex_);
    if (running_ != 0) return false;
    running_ = 1;
    return true;
}

void RunGate::end() {
    std::lock_guard lock(mutex_);
    // An end with nothing running leaves the unsigned count at zero instead of wrapping it.
    if (running_ > 0 && --running_ == 0) cancel_.store(false);
}

bool RunGate::request_cancel() {
    std::lock_guard lock(mutex_);
    if (running_ == 0) return false;
    cancel_.store(true);
    return true;
}

std::uint64_t RunGate::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace vorn
