/*
 * Reads CPU, memory, process, disk and release facts from /proc, /sys and /etc below a root
 * folder, and keeps what each refresh found in the object. Text goes through read_whole, is cut by
 * for_each_line and split_ws, and is summed with arithmetic that stops at the limits instead of
 * wrapping. CPU and process percentages compare two refreshes, and each kind has its own saved
 * base, so the first refresh of a kind yields no usage. An unreadable source keeps the old CPU or
 * memory figures, while the process and disk lists are replaced each time.
 */
#include "os/linux/system_info_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <map>
#include <string_view>

#include "base/utf8_lossy.h"

namespace vorn::os {
namespace {

// procfs files report a size of 0, so read until the end.
std::optional<std::string> read_whole(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            // Bytes already read are dropped: callers get the whole text or nothing, never a part
            // that would parse as smaller figures.
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    // Dividing the limit tests for overflow without overflowing; the check on `a` keeps a zero
    // from becoming the divisor.
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A decimal field; anything unreadable or out of range reads as 0 (out of range: the largest value).
std::uint64_t to_u64(std::string_view s) {
    std::uint64_t v = 0;
    // Parsing stops at the first character that is not a digit, so "12kB" reads as 12, while "-1"
    // has no digits to start with and reads as 0.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    if (ec != std::errc()) return 0;
    return v;
}

// Runs of blanks count as one separator, so no field is empty. The fields are views into `line`
// and are valid only while its text lives.
std::vector<std::string_view> split_ws(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// A last line without a line feed is still handed over, a final line feed adds no empty line, and
// empty lines in between are passed on.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        if (j == std::string_view::npos) j = text.size();
        f(text.substr(i, j - i));
        i = j + 1;
    }
}

// The kernel keeps 15 bytes of a process's name, so a name of that length may be cut short. The executable's
// file name (from its link, else from the first argument) is the whole name when it begins with the short one;
// a process that renamed itself keeps its own name.
std::string whole_process_name(const std::string& dir, std::string_view name) {
    constexpr std::size_t kKernelNameLimit = 15;
    if (name.size() != kKernelNameLimit) return std::string(name);
    auto longer = [&](std::string_view path) -> std::optional<std::string> {
        // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole text is the
        // base. "/usr/lib/systemd/systemd-journald" gives "systemd-journald", which extends the
        // 15-byte "systemd-journal" and is taken.
        std::string_view base = path.substr(path.rfind('/') + 1);
        if (base.size() > name.size() && base.starts_with(name)) return std::string(base);
        return std::nullopt;
    };
    char target[4096];
    ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
    // A target that fills the buffer may be cut, so it is not used and the first argument is tried
    // instead.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        std::string_view path(target, static_cast<std::size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
        if (auto whole = longer(path)) return *whole;
    }
    if (auto args = read_whole(dir + "/cmdline")) {
        // Arguments in cmdline are separated by NUL bytes, so the first ends at the first NUL. An
        // empty cmdline, as kernel threads have, gives an empty view and the short name stays.
        std::string_view first(args->data(), ::strnlen(args->data(), args->size()));
        if (auto whole = longer(first)) return *whole;
    }
    return std::string(name);
}

// Busy percent between two tick readings; 0 when no time passed or the counters went backwards.
float busy_percent(std::uint64_t total0, std::uint64_t idle0, std::uint64_t total1, std::uint64_t idle1) {
    // Returning here also keeps the unsigned difference from wrapping and the division below from
    // having a zero divisor.
    if (total1 <= total0) return 0.0f;
    double dt = static_cast<double>(total1 - total0);
    double di = idle1 >= idle0 ? static_cast<double>(idle1 - idle0) : 0.0;
    // Keeps the result within 0 to 100. With total going from 1000 to 1200 and idle from 700 to
    // 850, dt is 200 and di 150, which gives 25 percent.
    if (di > dt) di = dt;
    return static_cast<float>((dt - di) / dt * 100.0);
}

// The fields of one "cpu" line: total of user..steal, idle + iowait.
void cpu_line_ticks(const std::vector<std::string_view>& f, std::uint64_t& total, std::uint64_t& idle) {
    total = 0;
    idle = 0;
    // Field 0 is the label. Stopping at field 8 leaves out the guest columns, whose time the
    // kernel already counts in user and nice.
    for (std::size_t k = 1; k < f.size() && k <= 8; ++k) total = sat_add(total, to_u64(f[k]));
    if (f.size() > 4) idle = to_u64(f[4]);
    if (f.size() > 5) idle = sat_add(idle, to_u64(f[5]));
}

// mountinfo escapes blanks, tabs, line feeds and backslashes as three octal digits.
std::string unescape_octal(std::string_view s) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The three digits must all lie inside the text; otherwise the backslash is copied as it
        // is. For "\040" the value is (0 << 6) | (4 << 3) | 0 = 32, a space.
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) &&
            octal(s[i + 3])) {
            out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
            // Skips the digits; the loop's own step moves past the backslash.
            i += 3;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

// Compares whole words between commas, so "ro" is found in "ro,noatime" but not in
// "errors=remount-ro".
bool has_option(std::string_view options, std::string_view word) {
    std::size_t i = 0;
    while (i <= options.size()) {
        std::size_t j = options.find(',', i);
        if (j == std::string_view::npos) j = options.size();
        if (options.substr(i, j - i) == word) return true;
        i = j + 1;
    }
    return false;
}

std::optional<std::string> os_release_value(const std::string& text, std::string_view key) {
    std::optional<std::string> found;
    for_each_line(text, [&](std::string_view line) {
        // The first match wins. The key must start the line and be followed directly by '=', so
        // "NAME" does not match "PRETTY_NAME=" and "VERSION" would not match "VERSION_ID=".
        if (found || line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
            return;
        std::string_view v = line.substr(key.size() + 1);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        found = utf8_lossy(v);
    });
    return found;
}

}  // namespace

LinuxSystemInfo::LinuxSystemInfo(std::string root) : root_(std::move(root)) {
    // Mount points are appended to the root and start with a slash themselves, so a bare "/"
    // becomes empty to avoid a doubled one.
    if (root_ == "/") root_.clear();
    long ps = ::sysconf(_SC_PAGESIZE);
    // When sysconf fails, the page size keeps the value it had before.
    if (ps > 0) page_size_ = static_cast<std::uint64_t>(ps);
}

// Usage covers the time since the previous successful call, so call it twice with a pause between
// to get figures. When /proc/stat cannot be read, nothing changes, the saved ticks included.
void LinuxSystemInfo::refresh_cpu() {
    auto stat = read_whole(path("/proc/stat"));
    if (!stat) return;
    CpuTicks global;
    std::vector<CpuTicks> cores;
    for_each_line(*stat, [&](std::string_view line) {
        // Matches both the "cpu" line with the sum of all processors and the "cpu0", "cpu1" lines;
        // the exact comparison of field 0 below tells them apart.
        if (line.size() < 3 || line.substr(0, 3) != "cpu") return;
        auto f = split_ws(line);
        if (f.empty()) return;
        CpuTicks t;
        cpu_line_ticks(f, t.total, t.idle);
        if (f[0] == "cpu") global = t;
        else cores.push_back(t);
    });

    // Brands by processor number; every logical processor normally carries the same one.
    std::map<std::size_t, std::string> brands;
    // The first brand that is not empty, for processors that have no model line of their own.
    std::string any_brand;
    if (auto info = read_whole(path("/proc/cpuinfo"))) {
        std::size_t current = 0;
        for_each_line(*info, [&](std::string_view line) {
            auto colon = line.find(':');
            if (colon == std::string_view::npos) return;
            std::string key = trim(line.substr(0, colon));
            std::string value = trim(line.substr(colon + 1));
            if (key == "processor") current = static_cast<std::size_t>(to_u64(value));
            else if (key == "model name" || key == "Processor" || key == "cpu model") {
                brands[current] = utf8_lossy(value);
                if (any_brand.empty()) any_brand = brands[current];
            }
        });
    }

    std::vector<LogicalCpu> next(cores.size());
    for (std::size_t i = 0; i < cores.size(); ++i) {
        auto b = brands.find(i);
        next[i].brand = b != brands.end() ? b->second : any_brand;
        // A processor without an earlier reading at its index keeps the default usage until the
        // next refresh.
        if (have_ticks_ && i < core_ticks_.size())
            next[i].usage_percent =
                busy_percent(core_ticks_[i].total, core_ticks_[i].idle, cores[i].total, cores[i].idle);
    }
    global_ = have_ticks_ ? busy_percent(global_ticks_.total, global_ticks_.idle, global.total, global.idle) : 0.0f;
    cpus_ = std::move(next);
    // The readings become the next base only now, after the percentages above were computed from
    // the old one.
    core_ticks_ = std::move(cores);
    global_ticks_ = global;
    have_ticks_ = true;
}

void LinuxSystemInfo::refresh_memory() {
    auto text = read_whole(path("/proc/meminfo"));
    if (!text) return;
    // Optional values tell a missing line from a real zero: a MemAvailable of 0 is used, a missing
    // one is estimated below.
    std::optional<std::uint64_t> total, available, free_, buffers, cached, swap_total, swap_free;
    for_each_line(*text, [&](std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view key = line.substr(0, colon);
        auto f = split_ws(line.substr(colon + 1));
        if (f.empty()) return;
        std::uint64_t v = to_u64(f[0]);
        // The "kB" here means 1024 bytes, so "MemTotal: 2048 kB" becomes 2097152.
        if (f.size() > 1 && f[1] == "kB") v = sat_mul(v, 1024);
        if (key == "MemTotal") total = v;
        else if (key == "MemAvailable") available = v;
        else if (key == "MemFree") free_ = v;
        else if (key == "Buffers") buffers = v;
        else if (key == "Cached") cached = v;
        else if (key == "SwapTotal") swap_total = v;
        else if (key == "SwapFree") swap_free = v;
    });
    MemoryInfo m;
    m.total_bytes = total.value_or(0);
    // Kernels that give no MemAvailable get the sum of free, buffer and page cache memory, which
    // can normally be reclaimed.
    std::uint64_t avail = available ? *available
                                    : sat_add(sat_add(free_.value_or(0), buffers.value_or(0)), cached.value_or(0));
    m.available_bytes = avail > m.total_bytes ? m.total_bytes : avail;
    m.swap_total_bytes = swap_total.value_or(0);
    // Stops at 0 should the free figure exceed the total, instead of wrapping to a huge value.
    m.swap_used_bytes = sat_sub(m.swap_total_bytes, swap_free.value_or(0));
    memory_ = m;
}

void LinuxSystemInfo::refresh_processes() {
    // The time base: jiffies of one logical processor since the previous process refresh.
    std::uint64_t total_now = 0;
    // The first "cpu" line sums all processors, so their count is needed to turn its ticks into
    // the time of one.
    std::size_t ncpu = 0;
    if (auto stat = read_whole(path("/proc/stat"))) {
        for_each_line(*stat, [&](std::string_view line) {
            if (line.size() < 3 || line.substr(0, 3) != "cpu") return;
            auto f = split_ws(line);
            std::uint64_t t, i;
            cpu_line_ticks(f, t, i);
            if (f[0] == "cpu") total_now = t;
            else ++ncpu;
        });
    }
    double per_cpu_elapsed = 0.0;
    // A total that grew by 800 ticks on 8 processors means 100 ticks each. A process that used 50
    // shows 50 percent, and one with several busy threads can exceed 100.
    if (have_process_base_ && total_now > process_base_total_ && ncpu > 0)
        per_cpu_elapsed = static_cast<double>(total_now - process_base_total_) / static_cast<double>(ncpu);

    std::vector<ProcessInfo> next;
    std::unordered_map<std::uint32_t, std::uint64_t> ticks;
    std::string proc = path("/proc");
    DIR* d = ::opendir(proc.c_str());
    if (d) {
        while (dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (*n < '0' || *n > '9') continue;
            std::uint32_t pid = 0;
            auto [p, ec] = std::from_chars(n, n + std::strlen(n), pid);
            // The whole name must be a number that fits 32 bits; a name such as "12x" is skipped.
            if (ec != std::errc() || *p != '\0') continue;
            auto text = read_whole(proc + "/" + n + "/stat");
            if (!text) continue;  // ended between the listing and the read
            auto open = text->find('(');
            // The name may itself hold blanks and parentheses, so it runs from the first '(' to
            // the last ')': "7 (a) b) S 1" gives "a) b". Splitting the whole line on blanks would
            // shift the later fields.
            auto close = text->rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            auto f = split_ws(std::string_view(*text).substr(close + 1));
            ProcessInfo info;
            info.pid = pid;
            std::string_view short_name = std::string_view(*text).substr(open + 1, close - open - 1);
            info.name = utf8_lossy(whole_process_name(proc + "/" + n, short_name));
            std::uint64_t used = 0;
            // f[0] is the state, field 3 of the stat line, so f[n] is field n + 3: f[11] and f[12]
            // are user and system time (14 and 15), and f[21] below is the resident page count
            // (24).
            if (f.size() > 12) used = sat_add(to_u64(f[11]), to_u64(f[12]));
            if (f.size() > 21) info.memory_bytes = sat_mul(to_u64(f[21]), page_size_);
            auto prev = process_ticks_.find(pid);
            // A process not seen before has no base and keeps the default percentage. Ticks below
            // the saved ones mean that the pid went to a new process, and the subtraction would
            // wrap.
            if (prev != process_ticks_.end() && per_cpu_elapsed > 0.0 && used >= prev->second)
                info.cpu_percent = static_cast<float>(static_cast<double>(used - prev->second) / per_cpu_elapsed * 100.0);
            ticks[pid] = used;
            next.push_back(std::move(info));
        }
        ::closedir(d);
    }
    processes_ = std::move(next);
    // Holds just the pids of this pass, so ended processes drop out.
    process_ticks_ = std::move(ticks);
    process_base_total_ = total_now;
    have_process_base_ = true;
    process_index_.clear();
    // Positions change with each listing, so the index is rebuilt together with the list it points
    // into.
    for (std::size_t i = 0; i < processes_.size(); ++i) process_index_[processes_[i].pid] = i;
}

// Answers null for a pid absent from the last refresh. The pointer leads into the process list and
// must not be used after the next refresh_processes.
const ProcessInfo* LinuxSystemInfo::process(std::uint32_t pid) const {
    auto it = process_index_.find(pid);
    return it == process_index_.end() ? nullptr : &processes_[it->second];
}

void LinuxSystemInfo::refresh_disks() {
    auto text = read_whole(path("/proc/self/mountinfo"));
    std::vector<DiskInfo> next;
    if (!text) {
        disks_.clear();
        return;
    }
    for_each_line(*text, [&](std::string_view line) {
        auto f = split_ws(line);
        std::size_t dash = 0;
        // Optional fields, from none to several, start at index 6 and end with "-". In "36 35 8:1
        // / /home rw shared:1 - ext4 /dev/sda1 rw" the dash is at 7, the file system at 8 and the
        // source at 9. Index 0 serves as not found.
        for (std::size_t i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (dash == 0 || dash + 2 >= f.size()) return;
        std::string source = unescape_octal(f[dash + 2]);
        std::string_view fstype = f[dash + 1];
        // Keeps mounts whose source is a device node, which drops proc, tmpfs and network shares;
        // squashfs images on loop devices are left out too.
        if (source.rfind("/dev/", 0) != 0 || fstype == "squashfs") return;
        std::string mount = unescape_octal(f[4]);
        // The root is added just for looking at the folder; the reported mount point stays without
        // it.
        std::string local = root_ + mount;
        struct stat st {};
        // Bind mounts of single files are not disks.
        if (::stat(local.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

        DiskInfo disk;
        disk.name = utf8_lossy(source);
        disk.mount_point = utf8_lossy(mount);
        disk.file_system = utf8_lossy(fstype);
        disk.read_only = has_option(f[5], "ro");
        struct statvfs vfs {};
        if (::statvfs(local.c_str(), &vfs) == 0) {
            // Block counts are in units of f_frsize; f_bsize stands in when a file system reports
            // 0 there.
            std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
            disk.total_bytes = sat_mul(static_cast<std::uint64_t>(vfs.f_blocks), unit);
            // f_bavail leaves out the blocks reserved for the superuser, so total minus available
            // can be more than what files occupy.
            disk.available_bytes = sat_mul(static_cast<std::uint64_t>(vfs.f_bavail), unit);
            if (vfs.f_flag & ST_RDONLY) disk.read_only = true;
        }

        // The block device behind the mount: a partition's queue and removable flag are its parent's.
        std::string dev = path("/sys/dev/block/") + std::string(f[2]);
        char resolved[PATH_MAX];
        // The major:minor entry is a symbolic link. Its real path is needed because there a
        // partition's folder lies inside its disk's: ".../block/sda/sda1" is cut to
        // ".../block/sda".
        if (::realpath(dev.c_str(), resolved)) {
            std::string base = resolved;
            struct stat ps {};
            if (::stat((base + "/partition").c_str(), &ps) == 0) {
                auto slash = base.rfind('/');
                if (slash != std::string::npos) base.resize(slash);
            }
            // When this file is missing or holds another value, the kind keeps its default.
            if (auto rot = read_whole(base + "/queue/rotational")) {
                std::string r = trim(*rot);
                if (r == "1") disk.kind = DiskKind::Hdd;
                else if (r == "0") disk.kind = DiskKind::Ssd;
            }
            if (auto rem = read_whole(base + "/removable")) disk.removable = trim(*rem) == "1";
        }

        // A later mount on the same point hides the earlier one.
        for (auto it = next.begin(); it != next.end(); ++it)
            if (it->mount_point == disk.mount_point) {
                next.erase(it);
                // erase invalidates the iterator, so the loop must end here. One removal is
                // enough, since each earlier insertion removed its own duplicate.
                break;
            }
        next.push_back(std::move(disk));
    });
    disks_ = std::move(next);
}

// Reads the file anew on each call and needs no refresh; a missing file and a missing key both
// give no value.
std::optional<std::string> LinuxSystemInfo::os_name() const {
    auto text = read_whole(path("/etc/os-release"));
    if (!text) return std::nullopt;
    return os_release_value(*text, "NAME");
}

std::optional<std::string> LinuxSystemInfo::os_version() const {
    auto text = read_whole(path("/etc/os-release"));
    if (!text) return std::nullopt;
    // Distributions without numbered releases may leave this key out, so callers must expect no
    // value.
    return os_release_value(*text, "VERSION_ID");
}

// The new reader has refreshed nothing yet, so its lists and figures stay at their defaults until
// the matching refresh is called.
std::unique_ptr<SystemInfoReader> new_system_info_reader() { return std::make_unique<LinuxSystemInfo>(); }

}  // namespace vorn::os
