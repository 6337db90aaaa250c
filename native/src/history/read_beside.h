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
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// How many connections one long read is spread over: each part is a range read of its own, so a year is read
// in the time of its largest part.
// Tests set the count (0: as the machine's cores suggest; 1: every read in one piece on the caller's connection).
inline std::atomic<std::size_t>& read_parts_setting() {
    static std::atomic<std::size_t> parts{0};
    return parts;
}

inline std::size_t read_parts_wanted() {
    if (const std::size_t set = read_parts_setting().load(); set > 0) return set;
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores / 2, 1, 8);
}

// Runs `read(connection, i)` for i in [0, count): part 0 on `db`, the others beside it when `worth_a_thread`.
// The answers come back in the order of i, each as the caller's connection would have given it.
template <class T>
std::vector<T> read_parts(HistoryDb& db, std::size_t count, bool worth_a_thread,
                          const std::function<T(HistoryDb&, std::size_t)>& read) {
    std::vector<std::unique_ptr<ReadBeside<T>>> beside;
    for (std::size_t i = 1; i < count; ++i)
        beside.push_back(std::make_unique<ReadBeside<T>>(db, worth_a_thread,
                                                         [&read, i](HistoryDb& reader) { return read(reader, i); }));
    std::vector<T> out;
    out.reserve(count);
    if (count > 0) out.push_back(read(db, 0));
    for (auto& part : beside) out.push_back(std::move(part->get()));
    return out;
}

// [from, to) cut into up to `parts` consecutive ranges whose inner bounds are multiples of `align` (a day, so
// that a read by days finds the same days in each part): the bounds, from first to last.
inline std::vector<std::int64_t> time_parts(std::int64_t from, std::int64_t to, std::size_t parts, std::int64_t align) {
    std::vector<std::int64_t> bounds{from};
    if (to > from && parts > 1 && align > 0) {
        // In unsigned steps from `from`: a request may name any two times, and their span can be more than the
        // signed range holds.
        const std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
        const std::uint64_t whole = span / parts, rest = span % parts;
        for (std::size_t i = 1; i < parts; ++i) {
            const std::uint64_t offset = whole * i + rest * i / parts;
            const auto at = static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + offset);  // in [from, to)
            // Down to a multiple of `align`; one below the lowest time there is falls before `from` anyway.
            const std::int64_t r = at % align;
            if (r < 0 && at - r < std::numeric_limits<std::int64_t>::min() + align) continue;
            const std::int64_t cut = r < 0 ? at - r - align : at - r;
            if (cut > bounds.back() && cut < to) bounds.push_back(cut);
        }
    }
    bounds.push_back(std::max(from, to));
    return bounds;
}

}  // namespace vorn
