// The process runner over CreateProcessW: the exact program path, a command line quoted for
// CommandLineToArgvW, no console window, only the run's own pipe ends inherited, the child in a job object so
// that a timeout kills everything it started. One reader thread per captured stream drains its pipe.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <thread>

#include "os/tool_runner.h"
#include "os/windows/command_line.h"
#include "os/windows/wide_text.h"

namespace vorn::os {
namespace {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.release();
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_ = nullptr;
};

// What the reader threads collect. Shared with the threads, so a run that stops waiting for them (a
// timeout) can leave them to end by themselves when the pipes close.
struct Capture {
    std::mutex lock;
    std::condition_variable done;
    std::string out, err;
    int open_readers = 0;
};

void read_pipe(std::shared_ptr<Capture> capture, HANDLE pipe, std::string Capture::*into, std::size_t cap) {
    Handle h(pipe);
    std::string kept;
    char buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr) || n == 0) break;  // end of file or broken pipe
        std::size_t keep = kept.size() < cap ? std::min<std::size_t>(cap - kept.size(), n) : 0;
        kept.append(buf, keep);
    }
    std::lock_guard guard(capture->lock);
    (*capture).*into = std::move(kept);
    --capture->open_readers;
    capture->done.notify_all();
}

std::unexpected<ToolError> failure(ToolFailure kind, DWORD code) {
    return std::unexpected(ToolError{kind, windows_error_text(code)});
}

bool make_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) return false;
    read_end = Handle(r);
    write_end = Handle(w);
    return SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

Handle null_device(DWORD access) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

class Win32ProcessRunner final : public ProcessRunner {
public:
    std::expected<ToolOutput, ToolError> run(const ToolCommand& command) override {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        if (!is_absolute_program_path(command.program))
            return std::unexpected(ToolError{ToolFailure::NotStarted, std::string(kRelativeProgramText)});

        Handle in = null_device(GENERIC_READ);
        if (!in) return failure(ToolFailure::NotStarted, GetLastError());
        Handle out_r, out_w, err_r, err_w;
        if (!make_pipe(out_r, out_w)) return failure(ToolFailure::NotStarted, GetLastError());
        if (command.capture_stderr) {
            if (!make_pipe(err_r, err_w)) return failure(ToolFailure::NotStarted, GetLastError());
        } else {
            err_w = null_device(GENERIC_WRITE);
            if (!err_w) return failure(ToolFailure::NotStarted, GetLastError());
        }

        // Only these three handles reach the child, so runs on other threads never hold each other's pipes.
        HANDLE inherit[3] = {in.get(), out_w.get(), err_w.get()};
        SIZE_T attr_size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
        std::vector<unsigned char> attr_buf(attr_size);
        auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
        if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
            return failure(ToolFailure::NotStarted, GetLastError());
        struct AttrGuard {
            LPPROC_THREAD_ATTRIBUTE_LIST a;
            ~AttrGuard() { DeleteProcThreadAttributeList(a); }
        } attr_guard{attrs};
        if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, sizeof inherit, nullptr,
                                       nullptr))
            return failure(ToolFailure::NotStarted, GetLastError());

        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in.get();
        si.StartupInfo.hStdOutput = out_w.get();
        si.StartupInfo.hStdError = err_w.get();
        si.lpAttributeList = attrs;

        const std::wstring program = wide_from_utf8(command.program);
        std::vector<std::wstring> args;
        for (const auto& a : command.args) args.push_back(wide_from_utf8(a));
        std::wstring line = command_line(program, args);

        // The job only serves to kill the whole tree on a timeout; what a finished program left running is
        // left alone, as on other platforms.
        Handle job(CreateJobObjectW(nullptr, nullptr));

        PROCESS_INFORMATION pi{};
        const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                            CREATE_SUSPENDED;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                            &si.StartupInfo, &pi))
            return failure(ToolFailure::NotStarted, GetLastError());
        Handle process(pi.hProcess), thread(pi.hThread);
        const bool in_job = job && AssignProcessToJobObject(job.get(), process.get());
        ResumeThread(thread.get());
        thread.reset();
        in.reset();
        out_w.reset();
        err_w.reset();

        auto capture = std::make_shared<Capture>();
        capture->open_readers = command.capture_stderr ? 2 : 1;
        std::thread(read_pipe, capture, out_r.release(), &Capture::out, command.stdout_cap).detach();
        if (command.capture_stderr)
            std::thread(read_pipe, capture, err_r.release(), &Capture::err, command.stderr_cap).detach();

        auto kill = [&] {
            if (!in_job || !TerminateJobObject(job.get(), 1)) TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), 5000);
        };
        auto remaining_ms = [&]() -> DWORD {
            if (!command.time_limit) return INFINITE;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(start + *command.time_limit - clock::now());
            return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
        };

        DWORD w = WaitForSingleObject(process.get(), remaining_ms());
        if (w == WAIT_FAILED) {
            DWORD err = GetLastError();
            kill();
            return failure(ToolFailure::WaitFailed, err);
        }
        if (w == WAIT_TIMEOUT) {
            kill();
            return std::unexpected(ToolError{ToolFailure::TimedOut, {}});
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(process.get(), &code)) return failure(ToolFailure::WaitFailed, GetLastError());

        // The pipes close when the last process holding them ends; something the program left running
        // counts against the time limit like the program itself.
        std::unique_lock guard(capture->lock);
        auto drained = [&] { return capture->open_readers == 0; };
        if (command.time_limit) {
            guard.unlock();
            const DWORD left = remaining_ms();
            guard.lock();
            if (!capture->done.wait_for(guard, std::chrono::milliseconds(left), drained)) {
                guard.unlock();
                kill();
                return std::unexpected(ToolError{ToolFailure::TimedOut, {}});
            }
        } else {
            capture->done.wait(guard, drained);
        }
        ToolOutput result;
        result.out = std::move(capture->out);
        result.err = std::move(capture->err);
        result.exit_code = static_cast<int>(code);
        return result;
    }
};

}  // namespace

ProcessRunner& default_process_runner() {
    static Win32ProcessRunner instance;
    return instance;
}

}  // namespace vorn::os
