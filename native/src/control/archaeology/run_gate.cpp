#include "control/archaeology/run_gate.h"

namespace vorn::archaeology {

void RunGate::begin() {
    std::lock_guard lock(mutex_);
    ++running_;
}

void RunGate::end() {
    std::lock_guard lock(mutex_);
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

RunGate& archaeology_runs() {
    static RunGate gate;
    return gate;
}

std::mutex& archaeology_store_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace vorn::archaeology
