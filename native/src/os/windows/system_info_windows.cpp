#include "os/windows/system_info_windows.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
#include <winioctl.h>
#include <psapi.h>
// clang-format on

#include <cpuid.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/windows/wide_text.h"

namespace vorn::os {
namespace {

std::uint64_t u64_of(const LARGE_INTEGER& v) { return v.QuadPart > 0 ? static_cast<std::uint64_t>(v.QuadPart) : 0; }
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? ~std::uint64_t{0} : out;
}

// Calls NtQuerySystemInformation, growing the buffer until the answer fits.
bool query_system_information(SYSTEM_INFORMATION_CLASS cls, std::vector<unsigned char>& buf) {
    if (buf.size() < 4096) buf.resize(4096);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        NTSTATUS st = NtQuerySystemInformation(cls, buf.data(), static_cast<ULONG>(buf.size()), &needed);
        if (st >= 0) {
            if (needed > 0 && needed < buf.size()) buf.resize(needed);
            return true;
        }
        constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
        constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);
        if (st != kInfoLengthMismatch && st != kBufferTooSmall) return false;
        // The table may grow between the two calls: leave room.
        buf.resize(std::max<std::size_t>(buf.size() * 2, static_cast<std::size_t>(needed) + 65536));
    }
    return false;
}

// Processor times per logical processor, all processor groups in group order.
std::vector<ProcessorTimes> read_processor_times() {
    std::vector<ProcessorTimes> out;
    using QueryEx = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PVOID, ULONG, PULONG);
    static const QueryEx query_ex = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        FARPROC p = ntdll ? GetProcAddress(ntdll, "NtQuerySystemInformationEx") : nullptr;
        return reinterpret_cast<QueryEx>(reinterpret_cast<void*>(p));
    }();
    const WORD groups = GetActiveProcessorGroupCount();
    auto append = [&](const unsigned char* data, std::size_t bytes) {
        const std::size_t n = bytes / sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION);
        for (std::size_t i = 0; i < n; ++i) {
            SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION p;
            std::memcpy(&p, data + i * sizeof p, sizeof p);
            out.push_back({u64_of(p.IdleTime), u64_of(p.KernelTime), u64_of(p.UserTime)});
        }
    };
    if (groups > 1 && query_ex) {
        for (USHORT g = 0; g < groups; ++g) {
            std::vector<unsigned char> buf(sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION) *
                                           std::max<DWORD>(GetActiveProcessorCount(g), 1));
            ULONG got = 0;
            if (query_ex(SystemProcessorPerformanceInformation, &g, sizeof g, buf.data(),
                         static_cast<ULONG>(buf.size()), &got) >= 0)
                append(buf.data(), got);
        }
        if (!out.empty()) return out;
    }
    std::vector<unsigned char> buf(sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION) * 64);
    ULONG got = 0;
    if (NtQuerySystemInformation(SystemProcessorPerformanceInformation, buf.data(), static_cast<ULONG>(buf.size()),
                                 &got) >= 0)
        append(buf.data(), got);
    return out;
}

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD bytes = 0;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::optional<std::uint32_t> registry_dword(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::string trimmed(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

std::string processor_brand() {
    if (auto name = registry_text(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                  L"ProcessorNameString")) {
        std::string s = trimmed(utf8_from_wide(*name));
        if (!s.empty()) return s;
    }
    unsigned int regs[12] = {};
    unsigned int max_ext = __get_cpuid_max(0x80000000u, nullptr);
    if (max_ext < 0x80000004u) return {};
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
    char text[sizeof regs + 1] = {};
    std::memcpy(text, regs, sizeof regs);
    return trimmed(text);
}

const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Seek penalty of the device behind a drive letter: HDD when it has one, SSD when not.
DiskKind drive_kind(wchar_t letter) {
    wchar_t device[] = L"\\\\.\\?:";
    device[4] = letter;
    HANDLE h = CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return DiskKind::Unknown;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
    DWORD got = 0;
    DiskKind kind = DiskKind::Unknown;
    if (DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty, sizeof penalty, &got,
                        nullptr) &&
        got >= sizeof penalty)
        kind = penalty.IncursSeekPenalty ? DiskKind::Hdd : DiskKind::Ssd;
    CloseHandle(h);
    return kind;
}

}  // namespace

float processor_busy_percent(const ProcessorTimes& a, const ProcessorTimes& b) {
    const std::uint64_t total0 = a.kernel + a.user, total1 = b.kernel + b.user;
    if (total1 <= total0) return 0.0f;
    const double dt = static_cast<double>(total1 - total0);
    double di = b.idle >= a.idle ? static_cast<double>(b.idle - a.idle) : 0.0;
    if (di > dt) di = dt;
    return static_cast<float>((dt - di) / dt * 100.0);
}

std::string windows_version_text(const std::optional<std::string>& build, const std::optional<std::uint32_t>& major) {
    const std::string b = build.value_or("");
    std::uint32_t m = major.value_or(0);
    std::uint64_t number = 0;
    bool numeric = !b.empty() && b.size() < 19;
    for (char c : b) {
        if (c < '0' || c > '9') numeric = false;
        else number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (numeric && number > 21999) m = 11;
    return std::to_string(m) + " (" + b + ")";
}

void windows_swap_from_commit(std::uint64_t total_phys, std::uint64_t avail_phys, std::uint64_t total_commit,
                              std::uint64_t avail_commit, MemoryInfo& out) {
    out.swap_total_bytes = sat_sub(total_commit, total_phys);
    const std::uint64_t used = sat_sub(sat_sub(total_commit, avail_commit), sat_sub(total_phys, avail_phys));
    out.swap_used_bytes = std::min(used, out.swap_total_bytes);
}

std::uint64_t windows_committed_beyond_physical(std::uint64_t page_size, std::uint64_t commit_pages,
                                                std::uint64_t physical_pages) {
    return sat_mul(page_size, sat_sub(commit_pages, physical_pages));
}

WindowsSystemInfo::WindowsSystemInfo() : brand_(processor_brand()) {}

void WindowsSystemInfo::refresh_cpu() {
    std::vector<ProcessorTimes> now = read_processor_times();
    if (now.empty()) return;
    std::vector<LogicalCpu> next(now.size());
    ProcessorTimes sum0, sum1;
    for (std::size_t i = 0; i < now.size(); ++i) {
        next[i].brand = brand_;
        if (have_times_ && i < core_times_.size()) {
            next[i].usage_percent = processor_busy_percent(core_times_[i], now[i]);
            sum0.idle += core_times_[i].idle;
            sum0.kernel += core_times_[i].kernel;
            sum0.user += core_times_[i].user;
            sum1.idle += now[i].idle;
            sum1.kernel += now[i].kernel;
            sum1.user += now[i].user;
        }
    }
    global_ = have_times_ ? processor_busy_percent(sum0, sum1) : 0.0f;
    cpus_ = std::move(next);
    core_times_ = std::move(now);
    have_times_ = true;
}

void WindowsSystemInfo::refresh_memory() {
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof ms;
    if (!GlobalMemoryStatusEx(&ms)) return;
    MemoryInfo m;
    m.total_bytes = ms.ullTotalPhys;
    m.available_bytes = std::min<std::uint64_t>(ms.ullAvailPhys, ms.ullTotalPhys);
    windows_swap_from_commit(ms.ullTotalPhys, ms.ullAvailPhys, ms.ullTotalPageFile, ms.ullAvailPageFile, m);
    memory_ = m;
    PERFORMANCE_INFORMATION perf{};
    perf.cb = sizeof perf;
    committed_swap_ = K32GetPerformanceInfo(&perf, sizeof perf)
                          ? windows_committed_beyond_physical(perf.PageSize, perf.CommitTotal, perf.PhysicalTotal)
                          : 0;
}

void WindowsSystemInfo::refresh_processes() {
    static thread_local std::vector<unsigned char> buf;
    const auto now = std::chrono::steady_clock::now();
    if (!query_system_information(SystemProcessInformation, buf)) return;  // keep the last table
    // Time base: 100 ns units of wall time since the previous refresh, so a figure is in percent of one
    // logical processor.
    double elapsed = 0.0;
    if (have_process_base_)
        elapsed = std::chrono::duration<double, std::ratio<1, 10'000'000>>(now - process_base_).count();

    std::vector<ProcessInfo> next;
    std::unordered_map<std::uint32_t, ProcessTimes> times;
    std::size_t offset = 0;
    for (;;) {
        if (offset + sizeof(SYSTEM_PROCESS_INFORMATION) > buf.size()) break;
        SYSTEM_PROCESS_INFORMATION p;
        std::memcpy(&p, buf.data() + offset, sizeof p);
        const auto pid = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p.UniqueProcessId));
        // Pid 0 is the idle pseudo-process: its "processor time" is idle time.
        if (pid != 0) {
            ProcessInfo info;
            info.pid = pid;
            const std::size_t name_at = reinterpret_cast<const unsigned char*>(p.ImageName.Buffer) -
                                        reinterpret_cast<const unsigned char*>(buf.data());
            if (p.ImageName.Buffer && p.ImageName.Length > 0 && name_at < buf.size() &&
                name_at + p.ImageName.Length <= buf.size())
                info.name = utf8_from_wide(std::wstring_view(p.ImageName.Buffer, p.ImageName.Length / sizeof(wchar_t)));
            else if (pid == 4)
                info.name = "System";
            info.memory_bytes = p.VirtualMemoryCounters.WorkingSetSize;
            ProcessTimes t{p.CreateTime.QuadPart, u64_of(p.KernelTime) + u64_of(p.UserTime)};
            auto prev = process_times_.find(pid);
            if (prev != process_times_.end() && prev->second.created == t.created && elapsed > 0.0 &&
                t.used >= prev->second.used)
                info.cpu_percent = static_cast<float>(static_cast<double>(t.used - prev->second.used) / elapsed * 100.0);
            times[pid] = t;
            next.push_back(std::move(info));
        }
        if (p.NextEntryOffset == 0) break;
        offset += p.NextEntryOffset;
    }
    processes_ = std::move(next);
    process_times_ = std::move(times);
    process_base_ = now;
    have_process_base_ = true;
    process_index_.clear();
    for (std::size_t i = 0; i < processes_.size(); ++i) process_index_[processes_[i].pid] = i;
}

const ProcessInfo* WindowsSystemInfo::process(std::uint32_t pid) const {
    auto it = process_index_.find(pid);
    return it == process_index_.end() ? nullptr : &processes_[it->second];
}

void WindowsSystemInfo::refresh_disks() {
    std::vector<DiskInfo> next;
    // Drives without media must not pop up "insert a disk" dialogs.
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD letters = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i))) continue;
        const wchar_t letter = static_cast<wchar_t>(L'A' + i);
        const wchar_t root[] = {letter, L':', L'\\', L'\0'};
        const UINT type = GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_RAMDISK) continue;
        wchar_t label[MAX_PATH + 1] = {};
        wchar_t fs[MAX_PATH + 1] = {};
        DWORD flags = 0;
        if (!GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, &flags, fs, MAX_PATH + 1))
            continue;  // no medium, or not readable
        DiskInfo disk;
        disk.name = utf8_from_wide(label);
        disk.mount_point = utf8_from_wide(root);
        disk.file_system = utf8_from_wide(fs);
        disk.removable = type == DRIVE_REMOVABLE;
        disk.read_only = (flags & FILE_READ_ONLY_VOLUME) != 0;
        ULARGE_INTEGER avail{}, total{}, free_all{};
        if (GetDiskFreeSpaceExW(root, &avail, &total, &free_all)) {
            disk.total_bytes = total.QuadPart;
            disk.available_bytes = avail.QuadPart;
        }
        disk.kind = drive_kind(letter);
        next.push_back(std::move(disk));
    }
    SetErrorMode(old_mode);
    disks_ = std::move(next);
}

std::optional<std::string> WindowsSystemInfo::os_name() const { return std::string("Windows"); }

std::optional<std::string> WindowsSystemInfo::os_version() const {
    std::optional<std::string> build;
    if (auto w = registry_text(HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentBuildNumber")) build = utf8_from_wide(*w);
    return windows_version_text(build, registry_dword(HKEY_LOCAL_MACHINE, kVersionKey, L"CurrentMajorVersionNumber"));
}

std::unique_ptr<SystemInfoReader> new_system_info_reader() { return std::make_unique<WindowsSystemInfo>(); }

}  // namespace vorn::os
