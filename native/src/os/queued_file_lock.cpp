#include <thread>

#include "os/file_lock.h"
#include "os/dir_reader.h"
#include "os/file_ops.h"
#include "os/file_system.h"

namespace vorn::os {

void LockQueue::leave(Lines::iterator line) {
    if (--line->second.users == 0) lines_.erase(line);
}

QueuedFileLock& QueuedFileLock::operator=(QueuedFileLock&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = other.queue_;
        line_ = other.line_;
        file_ = std::move(other.file_);
        other.queue_ = nullptr;
    }
    return *this;
}

void QueuedFileLock::release() {
    file_.release();
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex_);
    line_->second.taken = false;
    line_->second.running = false;
    // Every waiter wakes: one whose deadline is passing as it is told must not swallow the only notice. Told
    // with the mutex held, as a waiter that gives up may drop the line as soon as it can take the mutex.
    line_->second.freed.notify_all();
    queue_->leave(line_);
    queue_ = nullptr;
}

namespace detail {

std::expected<QueuedFileLock, LockError> lock_queued(LockQueue& queue, const std::string& key,
                                                     std::chrono::steady_clock::duration wait,
                                                     std::chrono::steady_clock::duration poll, const TryLock& attempt) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    LockQueue::Lines::iterator line;
    {
        std::unique_lock lock(queue.mutex_);
        line = queue.lines_.try_emplace(key).first;
        ++line->second.users;
        bool behind_change = false;
        const bool wait_out = queue.own_ == LockQueue::OwnChanges::waited_out;
        while (line->second.taken) {
            // A change of this process is waited for as long as it runs; the deadline is for another
            // process's lock, which the holder of the turn may itself still be waiting for.
            if (wait_out && line->second.running) {
                line->second.freed.wait(lock);
                behind_change = true;
            } else if (line->second.freed.wait_until(lock, deadline) == std::cv_status::timeout &&
                       line->second.taken && !(wait_out && line->second.running)) {
                queue.leave(line);
                return std::unexpected(LockError{true, "held by another thread of this process"});
            }
        }
        line->second.taken = true;
        // After a change of this process, the wait for another process starts with the turn.
        if (behind_change) deadline = std::chrono::steady_clock::now() + wait;
    }
    QueuedFileLock turn(queue, line, FileLock());
    for (;;) {
        auto file = attempt();
        if (file) {
            turn.file_ = std::move(*file);
            std::lock_guard lock(queue.mutex_);
            line->second.running = true;
            return turn;
        }
        if (!file.error().held_elsewhere || std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(std::move(file.error()));
        std::this_thread::sleep_for(std::min(poll, deadline - std::chrono::steady_clock::now()));
    }
}

}  // namespace detail

std::expected<QueuedFileLock, LockError> lock_file_queued(LockQueue& queue, const std::filesystem::path& path,
                                                          std::chrono::steady_clock::duration wait,
                                                          std::chrono::steady_clock::duration poll) {
    return detail::lock_queued(queue, path.lexically_normal().string(), wait, poll,
                               [&] { return try_lock_file(path); });
}

std::expected<QueuedFileLock, LockError> lock_file_queued_at(LockQueue& queue, FileOps& ops, Folder& dir,
                                                             const std::string& name,
                                                             std::chrono::steady_clock::duration wait,
                                                             std::chrono::steady_clock::duration poll) {
    std::filesystem::path key = path_from_utf8(join_path(dir.path(), name));
    return detail::lock_queued(queue, key.lexically_normal().string(), wait, poll,
                               [&] { return ops.lock_at(dir, name); });
}

}  // namespace vorn::os
