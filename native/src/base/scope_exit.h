// Runs a cleanup when a scope ends, however it ends (return or exception). Work that takes a resource
// (a transaction, a flag others wait on, a half-built entry) releases it through one of these, so that a
// contained fault leaves the state behind a lock usable for the next caller. One thread owns a guard.
#pragma once

#include <utility>

namespace vorn {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() {
        if (armed_) {
            try {
                f_();
            } catch (...) {
                // A cleanup that fails during unwinding must not end the process.
            }
        }
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // The cleanup will not run: the work completed and keeps what it took.
    void release() noexcept { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

}  // namespace vorn
