// The capability report's only window onto the operating system: the platform's name, a fixed set of
// read-only tool runs, the environment, a look at a folder, the battery charge, the engine's process id and
// the clock. The report can run over any implementation; the system one refuses every tool run that is not on
// its allow-list, with "not allow-listed: <program> <args>", and starts nothing then.
//
// The system probe keeps no state: one instance may serve several threads; each call reads afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/gamer/command_runner.h"
#include "os/battery.h"

namespace vorn {

struct DirStatus {
    enum class Kind { Missing, NotADirectory, Refused, Listable };
    Kind kind = Kind::Missing;
    std::string error;  // the system's text, for Refused
};

// "missing", "not a directory", "listing refused (<text>)", "listable"; nothing without a status.
std::optional<std::string> dir_status_text(const std::optional<DirStatus>& status);

// A failure text, no battery, or the charge of the first battery (a reading may carry no percent).
struct BatteryCharge {
    enum class Kind { Failed, NoBattery, Charge };
    Kind kind = Kind::NoBattery;
    std::string error;
    std::optional<std::uint8_t> percent;
};

// The first battery's charge: energy now over energy when full, in whole percent (halves away from zero),
// clamped to 0..100; no percent when the full energy is unknown.
BatteryCharge first_battery_reading(os::BatteryReader& reader);

class PlatformProbe {
public:
    virtual ~PlatformProbe() = default;
    virtual std::string probe_os_name() = 0;
    virtual std::string probe_arch_name() = 0;
    virtual std::expected<CommandOutput, std::string> probe_run_command(std::string_view program,
                                                                        const std::vector<std::string>& args) = 0;
    // Set, valid UTF-8 and not empty; nothing otherwise.
    virtual std::optional<std::string> probe_env_var(std::string_view name) = 0;
    // HOME when it is an absolute path by this platform's rules.
    virtual std::optional<std::string> probe_home_dir() = 0;
    virtual DirStatus probe_list_dir(const std::string& path) = 0;
    virtual BatteryCharge probe_battery_percent() = 0;
    virtual std::uint32_t probe_current_pid() = 0;
    virtual std::uint64_t now_unix_secs() = 0;
};

// The probe's allow-list: exactly the argument shapes the capability probes use.
bool probe_command_allowed(std::string_view program, const std::vector<std::string>& args);

inline constexpr std::chrono::milliseconds kProbeTimeLimit{10000};
inline constexpr std::size_t kProbeOutputCap = 1 << 20;

// Runs what `probe_command_allowed` admits, under the time limit and output cap.
class ProbeCommandRunner final : public ListedToolRunner {
public:
    explicit ProbeCommandRunner(os::ProcessRunner& processes = os::default_process_runner(),
                                ToolStandIns stand_ins = {})
        : ListedToolRunner(probe_command_allowed, kProbeTimeLimit, kProbeOutputCap, processes, std::move(stand_ins)) {}
};

// The probe over this machine: tools through `runner`, the battery through `battery`.
class SystemPlatformProbe final : public PlatformProbe {
public:
    SystemPlatformProbe(ToolRunner& runner, os::BatteryReader& battery) : runner_(runner), battery_(battery) {}
    std::string probe_os_name() override;
    std::string probe_arch_name() override;
    std::expected<CommandOutput, std::string> probe_run_command(std::string_view program,
                                                                const std::vector<std::string>& args) override {
        return runner_.run(program, args);
    }
    std::optional<std::string> probe_env_var(std::string_view name) override;
    std::optional<std::string> probe_home_dir() override;
    DirStatus probe_list_dir(const std::string& path) override;
    BatteryCharge probe_battery_percent() override { return first_battery_reading(battery_); }
    std::uint32_t probe_current_pid() override;
    std::uint64_t now_unix_secs() override;

private:
    ToolRunner& runner_;
    os::BatteryReader& battery_;
};

}  // namespace vorn
