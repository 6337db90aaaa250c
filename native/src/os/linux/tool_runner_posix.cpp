// The process runner over posix_spawn: pipes with close-on-exec, the child in a process group of its own so
// that a timeout kills everything it started, one thread polling both pipes and the child.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "os/tool_runner.h"

extern char** environ;

namespace vorn::os {
namespace {

std::string errno_text(int err) {
    char buf[256];
    return std::string(strerror_r(err, buf, sizeof buf));
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Stream {
    Fd read_end;
    std::string* into = nullptr;
    std::size_t cap = 0;
    bool open() const { return read_end.get() >= 0; }
    // Reads what is there; false at end of file or on an error (both end the stream).
    bool drain() {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(read_end.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            std::size_t keep = into->size() < cap ? std::min(cap - into->size(), static_cast<std::size_t>(n)) : 0;
            into->append(buf, keep);
        }
    }
};

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

class PosixProcessRunner final : public ProcessRunner {
public:
    std::expected<ToolOutput, ToolError> run(const ToolCommand& command) override {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        if (!is_absolute_program_path(command.program))
            return std::unexpected(ToolError{ToolFailure::NotStarted, std::string(kRelativeProgramText)});
        int out_pipe[2], err_pipe[2] = {-1, -1};
        if (::pipe2(out_pipe, O_CLOEXEC) != 0) return not_started(errno);
        Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
        Fd err_r, err_w;
        if (command.capture_stderr) {
            if (::pipe2(err_pipe, O_CLOEXEC) != 0) return not_started(errno);
            err_r = Fd(err_pipe[0]);
            err_w = Fd(err_pipe[1]);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
        if (command.capture_stderr) posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
        else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> argv_text;
        argv_text.reserve(command.args.size() + 1);
        argv_text.push_back(command.program);
        for (const auto& a : command.args) argv_text.push_back(a);
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) return not_started(rc);
        out_w.reset();
        err_w.reset();

        ToolOutput result;
        Stream streams[2];
        streams[0].read_end = std::move(out_r);
        streams[0].into = &result.out;
        streams[0].cap = command.stdout_cap;
        if (command.capture_stderr) {
            streams[1].read_end = std::move(err_r);
            streams[1].into = &result.err;
            streams[1].cap = command.stderr_cap;
        }
        for (auto& s : streams)
            if (s.open()) ::fcntl(s.read_end.get(), F_SETFL, ::fcntl(s.read_end.get(), F_GETFL) | O_NONBLOCK);

        bool reaped = false;
        int status = 0;
        for (;;) {
            if (!reaped) {
                pid_t w = ::waitpid(pid, &status, WNOHANG);
                if (w == pid) reaped = true;
                else if (w < 0 && errno != EINTR) {
                    int err = errno;
                    // A child whose end cannot be learnt is still stopped and, where the system lets it, reaped
                    // before the failure is reported, so nothing it does can land after the caller moved on.
                    kill_group(pid, false);
                    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                    return std::unexpected(ToolError{ToolFailure::WaitFailed, errno_text(err)});
                }
            }
            const bool any_open = streams[0].open() || streams[1].open();
            if (reaped && !any_open) break;

            int wait_ms = 20;  // the child's end is polled at this pace while no output arrives
            if (command.time_limit) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    start + *command.time_limit - clock::now());
                if (left.count() < 0) {
                    kill_group(pid, reaped);
                    if (!reaped)
                        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                        }
                    return std::unexpected(ToolError{ToolFailure::TimedOut, {}});
                }
                if (left.count() < wait_ms) wait_ms = static_cast<int>(left.count()) + 1;
            }
            if (any_open) {
                pollfd fds[2];
                int n = 0;
                Stream* which[2];
                for (auto& s : streams)
                    if (s.open()) {
                        fds[n] = {s.read_end.get(), POLLIN, 0};
                        which[n++] = &s;
                    }
                int ready = ::poll(fds, static_cast<nfds_t>(n), reaped ? (command.time_limit ? wait_ms : -1) : wait_ms);
                if (ready < 0 && errno != EINTR) {
                    for (int i = 0; i < n; ++i) which[i]->read_end.reset();
                    continue;
                }
                for (int i = 0; i < n && ready > 0; ++i)
                    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                        if (!which[i]->drain()) which[i]->read_end.reset();
            } else if (command.time_limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            } else {
                while (::waitpid(pid, &status, 0) < 0) {
                    if (errno == EINTR) continue;
                    return std::unexpected(ToolError{ToolFailure::WaitFailed, errno_text(errno)});
                }
                reaped = true;
            }
        }
        result.exit_code = exit_code_of(status);
        return result;
    }

private:
    static std::unexpected<ToolError> not_started(int err) {
        return std::unexpected(ToolError{ToolFailure::NotStarted, errno_text(err)});
    }
    // The child leads its own process group; killing the group reaches what it started too. A reaped
    // child's pid may belong to another process by now: then only its group (which keeps the number taken
    // while any member lives) is signalled.
    static void kill_group(pid_t pid, bool reaped) {
        ::kill(-pid, SIGKILL);
        if (!reaped) ::kill(pid, SIGKILL);
    }
};

}  // namespace

ProcessRunner& default_process_runner() {
    static PosixProcessRunner instance;
    return instance;
}

}  // namespace vorn::os
