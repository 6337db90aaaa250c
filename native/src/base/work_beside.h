// A computation started on a thread of its own while the caller goes on, when it is worth one; otherwise, or
// where no thread can be started, it runs where its answer is first asked for. Either way the answer is the
// same: `work` must read only what stays unchanged until then.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

namespace vorn {

template <class F>
std::future<std::invoke_result_t<F&>> work_beside(bool worth_a_thread, F work) {
    if (worth_a_thread) {
        try {
            return std::async(std::launch::async, work);
        } catch (const std::system_error&) {
            // no thread: run when asked for, below
        }
    }
    return std::async(std::launch::deferred, work);
}

}  // namespace vorn
