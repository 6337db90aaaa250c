#include <thread>

#include "os/file_lock.h"

namespace vorn::os {

QueuedFileLock& QueuedFileLock::operator=(QueuedFileLock&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = other.queue_;
        file_ = std::move(other.file_);
        other.queue_ = nullptr;
    }
    return *this;
}

void QueuedFileLock::release() {
    file_.release();
    if (!queue_) return;
    {
        std::lock_guard lock(queue_->mutex_);
        queue_->taken_ = false;
    }
    // Every waiter wakes: one whose deadline is passing as it is told must not swallow the only notice.
    queue_->freed_.notify_all();
    queue_ = nullptr;
}

std::expected<QueuedFileLock, LockError> lock_file_queued(LockQueue& queue, const std::filesystem::path& path,
                                                          std::chrono::steady_clock::duration wait,
                                                          std::chrono::steady_clock::duration poll) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    {
        std::unique_lock lock(queue.mutex_);
        if (!queue.freed_.wait_until(lock, deadline, [&] { return !queue.taken_; }))
            return std::unexpected(LockError{true, "held by another thread of this process"});
        queue.taken_ = true;
    }
    QueuedFileLock turn(queue, FileLock());
    for (;;) {
        auto file = try_lock_file(path);
        if (file) {
            turn.file_ = std::move(*file);
            return turn;
        }
        if (!file.error().held_elsewhere || std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(std::move(file.error()));
        std::this_thread::sleep_for(std::min(poll, deadline - std::chrono::steady_clock::now()));
    }
}

}  // namespace vorn::os
