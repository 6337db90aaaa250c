// The writes of the recorder's connection, noted for the connection of the same handle that keeps figures of
// whole days (day_summaries.h), so that a sample recorded drops only the figures of the day it was written in
// instead of all of them.
//
// Every other change of the file stays seen as before: the recorder's connection sees, through its own data
// version, every commit but its own. It looks before each of its writes, and the keeping connection looks
// through it whenever it checks its figures; a version that moved since the last look, a change of the
// recorder's connection without a note, or a recorder that is not running makes the figures go whole.
//
// Threads: the recorder's thread writes inside a Write; the keeping connection's thread takes the notes. Both
// use the recorder's connection only under the journal's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorn {

class HistoryDb;

class WriteJournal {
public:
    // The recorder's side: its connection once open, and let go before it closes.
    void attach(HistoryDb& writer);
    void detach();

    // Held around each write of the recorder's connection.
    class Write {
    public:
        explicit Write(WriteJournal& journal);

    private:
        std::unique_lock<std::recursive_mutex> held_;
    };

    // From the recorder's connection's notes (HistoryDb::written_days): `changes_before` and `changes_now` are
    // its counts of changed rows before and after the write.
    void note_days(std::int64_t changes_before, std::int64_t changes_now, std::int64_t first_day,
                   std::int64_t last_day);
    void note_everywhere(std::int64_t changes_now);

    // The keeping connection's side. `verified`: a recorder is running and every change of the file since the
    // last take is known; then `foreign` says whether any was not its noted writes, and `days` are the
    // [first, last] days they touched. Taken before the keeping connection reads its own data version. A take
    // that finds the recorder writing is not verified (the keeping connection does not wait for a write that
    // may wait on another program's lock): its notes wait for the next take.
    struct Notes {
        bool verified = false;
        bool foreign = true;
        std::vector<std::pair<std::int64_t, std::int64_t>> days;
    };
    Notes take();

private:
    // With the lock held: whether the recorder's connection saw a commit of another since the last look.
    void look_locked();

    std::recursive_mutex lock_;
    HistoryDb* writer_ = nullptr;
    std::optional<std::int64_t> version_;  // the recorder's connection's data version at the last look
    std::int64_t writer_changes_ = 0;      // its changed rows as of its last note
    bool foreign_ = true;
    std::vector<std::pair<std::int64_t, std::int64_t>> days_;
};

}  // namespace vorn
