#include "history/write_journal.h"

#include "history/history_db.h"

namespace vorn {

void WriteJournal::attach(HistoryDb& writer) {
    std::lock_guard guard(lock_);
    writer_ = &writer;
    version_ = writer.data_version();
    writer_changes_ = writer.changes_so_far();
    // What changed before it was attached is not known.
    foreign_ = true;
    days_.clear();
}

void WriteJournal::detach() {
    std::lock_guard guard(lock_);
    writer_ = nullptr;
    version_.reset();
    foreign_ = true;
    days_.clear();
}

void WriteJournal::look_locked() {
    if (!writer_) return;
    const auto version = writer_->data_version();
    if (!version || !version_ || *version != *version_) foreign_ = true;
    version_ = version;
    // Rows the recorder's connection changed without a note.
    if (writer_->changes_so_far() != writer_changes_) {
        foreign_ = true;
        writer_changes_ = writer_->changes_so_far();
    }
}

WriteJournal::Write::Write(WriteJournal& journal) : journal_(journal), held_(journal.lock_) {
    // A commit of another connection after this look moves the version from the one kept here, and is seen
    // at the next look.
    journal_.look_locked();
}

// Rows it changed without a note are seen at the next look.
WriteJournal::Write::~Write() = default;

void WriteJournal::note_days(std::int64_t changes_before, std::int64_t changes_now, std::int64_t first_day,
                             std::int64_t last_day) {
    std::lock_guard guard(lock_);
    if (changes_now == changes_before) return;
    if (changes_before != writer_changes_) foreign_ = true;
    days_.emplace_back(first_day, last_day);
    writer_changes_ = changes_now;
}

void WriteJournal::note_everywhere(std::int64_t changes_now) {
    std::lock_guard guard(lock_);
    foreign_ = true;
    writer_changes_ = changes_now;
}

std::unique_lock<std::recursive_mutex> WriteJournal::hold() { return std::unique_lock(lock_, std::try_to_lock); }

WriteJournal::Notes WriteJournal::take(const std::unique_lock<std::recursive_mutex>& held) {
    Notes out;
    if (!held.owns_lock() || held.mutex() != &lock_ || !writer_) return out;
    look_locked();
    out.verified = true;
    out.foreign = foreign_;
    out.days = std::move(days_);
    foreign_ = false;
    days_.clear();
    return out;
}

}  // namespace vorn
