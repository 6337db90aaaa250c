// Another process holding one of the engine's file locks, and threads of this process that wait on it: a
// child forked to take the lock keeps it until the fixture ends. POSIX only.
#pragma once

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "os/file_lock.h"

namespace vorn::test {

class LockHeldElsewhere {
public:
    explicit LockHeldElsewhere(const std::filesystem::path& path) {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto lock = os::try_lock_file(path);
            const char byte = lock ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            // Holds on until the fixture closes its end of the pipe, or the test program ends.
            char ignored;
            while (::read(release[0], &ignored, 1) != 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char byte = 0;
        held_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~LockHeldElsewhere() {
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }
    LockHeldElsewhere(const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

    bool held() const { return held_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// Runs `attempt(i)` on `threads` threads started together and answers how long each took, in its order.
inline std::vector<std::chrono::steady_clock::duration> time_each(int threads, const std::function<void(int)>& attempt) {
    std::vector<std::chrono::steady_clock::duration> took(static_cast<std::size_t>(threads));
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            attempt(i);
            took[static_cast<std::size_t>(i)] = std::chrono::steady_clock::now() - start;
        });
    for (auto& t : running) t.join();
    return took;
}

// Expects every wait in `took` to have ended at the one deadline: none before it, and none at a deadline
// counted from the end of the wait before it, which takes twice as long. The upper bound stays well short of
// that and leaves a loaded machine most of a deadline to wake the waiters and let them return.
inline void expect_one_deadline(const std::vector<std::chrono::steady_clock::duration>& took,
                                std::chrono::steady_clock::duration deadline) {
    for (std::size_t i = 0; i < took.size(); ++i) {
        EXPECT_GE(took[i], deadline) << "thread " << i << " gave up early";
        EXPECT_LT(took[i], deadline * 9 / 5) << "thread " << i << " waited past the one deadline";
    }
}

}  // namespace vorn::test

#endif
