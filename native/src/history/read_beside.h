// A read of the history run on another thread over a connection of its own, while the caller's thread goes on
// with its own reads: an analysis over a long window waits for its slowest read instead of the sum of them.
// The same statements read the same rows, so the answer is the one the caller's connection would give.
//
// Where no second connection can be opened (a database without a file, a caller inside a transaction) or no
// thread can be started, the read runs on the caller's connection when its answer is first asked for. A read
// that failed beside is read again there, so that a failure is always the caller's connection's own. A read
// whose answer is never asked for is interrupted when this goes.
//
// T is a std::expected, or a struct of several reads with `bool ok() const`.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "history/history_db.h"

namespace vorn {

// Windows up to a day are read through the time index in a few milliseconds: less than a second connection
// and a thread cost.
inline bool worth_reading_beside(std::uint64_t from_ms, std::uint64_t to_ms) {
    return to_ms > from_ms && to_ms - from_ms > 86'400'000;
}

template <class T>
class ReadBeside {
public:
    // `worth_a_thread`: false for a read too short to gain from running beside (it then runs on `db`).
    ReadBeside(HistoryDb& db, bool worth_a_thread, std::function<T(HistoryDb&)> read)
        : db_(db), read_(std::move(read)) {
        if (!worth_a_thread) return;
        other_ = open_reader_beside(db);
        if (!other_) return;
        try {
            thread_ = std::thread([this] {
                try {
                    answer_.emplace(read_(*other_));
                } catch (...) {
                    fault_ = std::current_exception();
                }
            });
        } catch (...) {
            other_.reset();  // no thread: the caller's connection reads it
        }
    }
    ReadBeside(const ReadBeside&) = delete;
    ReadBeside& operator=(const ReadBeside&) = delete;
    ~ReadBeside() {
        if (!thread_.joinable()) return;
        if (!asked_) sqlite3_interrupt(other_->raw());
        thread_.join();
    }

    // The read's answer; a fault of the read's thread is thrown here, on the caller's thread.
    T& get() {
        asked_ = true;
        if (thread_.joinable()) thread_.join();
        if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
        if (answer_ && !succeeded(*answer_) && other_) answer_.reset();
        other_.reset();
        if (!answer_) answer_.emplace(read_(db_));
        return *answer_;
    }

private:
    static bool succeeded(const T& answer) {
        if constexpr (requires { answer.ok(); })
            return answer.ok();
        else
            return answer.has_value();
    }

    HistoryDb& db_;
    std::function<T(HistoryDb&)> read_;
    std::optional<HistoryDb> other_;
    std::optional<T> answer_;
    std::exception_ptr fault_;
    bool asked_ = false;
    std::thread thread_;
};

}  // namespace vorn
