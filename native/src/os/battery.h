// The operating system's batteries: charge, energies, state and cycle count of each system battery.
//
// A BatteryReader keeps no state between calls and may be used from several threads at once.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn::os {

enum class BatteryState { Unknown, Charging, Discharging, Empty, Full, NotCharging };

// Energies in watt-hours; a reader that only knows charges or a relative scale fills them in any one unit,
// since only their ratios are used.
struct BatteryInfo {
    double energy_now = 0.0;
    double energy_full = 0.0;
    double energy_full_design = 0.0;  // 0 when the battery does not report it
    BatteryState state = BatteryState::Unknown;
    std::optional<std::uint32_t> cycle_count;
};

class BatteryReader {
public:
    virtual ~BatteryReader() = default;
    // The system batteries in a stable order, each read on its own: one that cannot be read is an error entry.
    // An error for the whole list when the batteries cannot be listed. No battery is an empty list.
    virtual std::expected<std::vector<std::expected<BatteryInfo, std::string>>, std::string> batteries() = 0;
};

// This machine's reader.
std::unique_ptr<BatteryReader> new_system_battery_reader();

// Linux: the power-supply class folder (normally /sys/class/power_supply) read under `root`; entries of type
// "Battery" whose scope is not "Device" (a mouse or headset battery), in name order.
std::unique_ptr<BatteryReader> new_sysfs_battery_reader(std::filesystem::path root);

// A fixed answer, for tests.
class FakeBatteryReader : public BatteryReader {
public:
    explicit FakeBatteryReader(std::expected<std::vector<std::expected<BatteryInfo, std::string>>, std::string> answer)
        : answer_(std::move(answer)) {}
    std::expected<std::vector<std::expected<BatteryInfo, std::string>>, std::string> batteries() override {
        return answer_;
    }

private:
    std::expected<std::vector<std::expected<BatteryInfo, std::string>>, std::string> answer_;
};

}  // namespace vorn::os
