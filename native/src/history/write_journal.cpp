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

// A commit of another connection after this look, and rows the write changes without a note, are seen at the
// next look.
WriteJournal::Write::Write(WriteJournal& journal) : held_(journal.lock_) { journal.look_locked(); }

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

WriteJournal::Notes WriteJournal::take() {
    Notes out;
    std::unique_lock held(lock_, std::try_to_lock);
    if (!held.owns_lock() || !writer_) return out;
    look_locked();
    out.verified = true;
    out.foreign = foreign_;
    out.days = std::move(days_);
    foreign_ = false;
    days_.clear();
    return out;
}

}  // namespace vorn
