/*
 * Answers the capability probes' questions about the machine and decides which tool runs they may
 * make. Folder checks, battery readings and environment lookups turn system failures into plain
 * values, so callers choose a row status and handle no errors. The allow-list function is separate
 * from the probe class: the command runner is built with it and consults it for each tool run.
 */
#include "control/capabilities/platform_probe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/clock.h"
#include "base/json_out.h"
#include "control/mod.h"
#include "os/dir_reader.h"
#include "os/environment.h"
#include "os/file_status.h"

namespace vorn {
namespace {

// True for empty text, so both callers check the length themselves.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> dir_status_text(const std::optional<DirStatus>& status) {
    if (!status) return std::nullopt;
    switch (status->kind) {
        case DirStatus::Kind::Missing: return "missing";
        case DirStatus::Kind::NotADirectory: return "not a directory";
        case DirStatus::Kind::Refused: return "listing refused (" + status->error + ")";
        case DirStatus::Kind::Listable: return "listable";
    }
    // Reached only if `kind` holds a value outside the four named ones.
    return std::nullopt;
}

BatteryCharge first_battery_reading(os::BatteryReader& reader) {
    auto batteries = reader.batteries();
    if (!batteries) return {BatteryCharge::Kind::Failed, batteries.error(), std::nullopt};
    // The default reading already means "no battery".
    if (batteries->empty()) return {};
    const auto& first = batteries->front();
    if (!first) return {BatteryCharge::Kind::Failed, first.error(), std::nullopt};
    BatteryCharge reading{BatteryCharge::Kind::Charge, {}, std::nullopt};
    // Rules out division by zero; a NaN full energy fails the comparison too. The reading is still
    // a charge, just without a percent.
    if (first->energy_full > 0 && std::isfinite(first->energy_now)) {
        const double percent = std::round(first->energy_now / first->energy_full * 100.0);
        // Clamped before the cast, because converting an out-of-range double to an 8-bit integer
        // is undefined. 45.3 of 50 gives 91, and 52 of 50 gives 100 instead of 104.
        reading.percent = static_cast<std::uint8_t>(std::clamp(percent, 0.0, 100.0));
    }
    return reading;
}

// Matches whole argument lists, so an extra or reordered argument is refused. The limit of 10
// digits fits the largest 32-bit id, 4294967295; with "gui/" in front that makes 14 characters.
bool probe_command_allowed(std::string_view program, const std::vector<std::string>& args) {
    const auto n = args.size();
    if (program == "/bin/ps")
        return n == 4 && args[0] == "-p" && !args[1].empty() && args[1].size() <= 10 && all_digits(args[1]) &&
               args_equal(args, {"-p", args[1], "-o", "pid="});
    if (program == "/bin/kill") return n == 1 && args_equal(args, {"-l"});
    if (program == "/bin/test")
        return n == 2 && (args[0] == "-w" || args[0] == "-r" || args[0] == "-d") && !args[1].empty() &&
               args[1].front() == '/' && args[1].find('\0') == std::string::npos;
    if (program == "/usr/bin/id") return n == 1 && args_equal(args, {"-u"});
    if (program == "/bin/launchctl")
        return n == 2 && args[0] == "print-disabled" && args[1].size() > 4 && args[1].size() <= 14 &&
               args[1].starts_with("gui/") && all_digits(std::string_view(args[1]).substr(4));
    if (program == "/usr/bin/pmset")
        return (n == 1 && args_equal(args, {"-g"})) ||
               (n == 2 && (args_equal(args, {"-g", "therm"}) || args_equal(args, {"-g", "batt"})));
    return false;
}

std::string SystemPlatformProbe::probe_os_name() { return std::string(kPlatformWord); }

// Fixed when the program is built: it names the architecture compiled for.
std::string SystemPlatformProbe::probe_arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#else
    return "unknown";
#endif
}

std::optional<std::string> SystemPlatformProbe::probe_env_var(std::string_view name) {
    auto value = os::environment_variable(name);
    if (!value || value->empty() || !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// A relative HOME is dropped, since the folder probes build absolute paths from it.
std::optional<std::string> SystemPlatformProbe::probe_home_dir() {
    auto home = probe_env_var("HOME");
    if (!home || !os::path_from_utf8(*home).is_absolute()) return std::nullopt;
    return home;
}

DirStatus SystemPlatformProbe::probe_list_dir(const std::string& path) {
    auto status = os::file_status(path, true);
    if (!status) {
        // Only "not found" means missing; any other failure, such as denied access, counts as
        // refused.
        if (status.error().kind == os::ErrorKind::NotFound) return {DirStatus::Kind::Missing, {}};
        return {DirStatus::Kind::Refused, status.error().message};
    }
    // A link that was not followed (a junction on Windows) is not a folder to list.
    if (status->kind != os::StatusKind::Dir) return {DirStatus::Kind::NotADirectory, {}};
    // Reading a folder's status can succeed where listing it is denied, so the folder is actually
    // opened. The listing itself is discarded.
    auto listing = os::system_dir_reader()->open_dir(path);
    if (!listing) return {DirStatus::Kind::Refused, listing.error().message};
    return {DirStatus::Kind::Listable, {}};
}

std::uint32_t SystemPlatformProbe::probe_current_pid() { return os::current_process_id(); }

std::uint64_t SystemPlatformProbe::now_unix_secs() { return vorn::now_unix_secs(); }

}  // namespace vorn
