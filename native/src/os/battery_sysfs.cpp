// The power-supply class folder of Linux, read from any root so that tests can lay out their own.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "os/battery.h"

namespace vorn::os {
namespace {

// Only the first line counts, with trailing blanks cut. nullopt means the file could not be
// opened; an empty file gives an empty string, so read_number tests for both.
std::optional<std::string> read_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// The whole line must be one decimal integer: from_chars takes no leading blank or "+", the end
// check rejects trailing text as in "50%", and an out-of-range number is an error. Each of these
// gives nullopt, just like a missing file.
std::optional<double> read_number(const std::filesystem::path& file) {
    auto line = read_line(file);
    if (!line || line->empty()) return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), v);
    if (ec != std::errc() || end != line->data() + line->size()) return std::nullopt;
    return static_cast<double>(v);
}

BatteryState state_of(const std::string& status) {
    if (status == "Charging") return BatteryState::Charging;
    if (status == "Discharging") return BatteryState::Discharging;
    if (status == "Full") return BatteryState::Full;
    if (status == "Not charging") return BatteryState::NotCharging;
    if (status == "Empty") return BatteryState::Empty;
    return BatteryState::Unknown;
}

std::expected<BatteryInfo, std::string> read_one(const std::filesystem::path& dir) {
    BatteryInfo info;
    auto now = read_number(dir / "energy_now");
    auto full = read_number(dir / "energy_full");
    auto design = read_number(dir / "energy_full_design");
    double scale = 1e-6;  // µWh to Wh
    // One missing value switches all three readings to the charge files, the design value
    // included, so energies and charges are never mixed and their ratios hold.
    if (!now || !full) {
        // Batteries that report charge (µAh) instead: Wh through the design voltage when there is one.
        now = read_number(dir / "charge_now");
        full = read_number(dir / "charge_full");
        design = read_number(dir / "charge_full_design");
        auto volts = read_number(dir / "voltage_min_design");
        // µAh times µV gives units of 1e-12 Wh: 3000000 µAh at 11400000 µV is 34.2 Wh. Without a
        // positive voltage the figures are plain Ah, still all in one unit.
        scale = volts && *volts > 0 ? *volts * 1e-12 : 1e-6;
    }
    if (now && full) {
        info.energy_now = *now * scale;
        info.energy_full = *full * scale;
        info.energy_full_design = design && *design > 0 ? *design * scale : 0.0;
    } else if (auto capacity = read_number(dir / "capacity")) {
        // The last resort is a percentage against a full value of 100; the design energy stays 0,
        // meaning not reported.
        info.energy_now = *capacity;
        info.energy_full = 100.0;
    } else {
        return std::unexpected("battery " + dir.filename().string() + " reports no charge");
    }
    info.state = state_of(read_line(dir / "status").value_or(""));
    // The bounds keep the cast defined, since converting a double outside the target's range is
    // undefined behaviour. A count outside them is left unset.
    if (auto cycles = read_number(dir / "cycle_count"); cycles && *cycles >= 0 && *cycles <= 4294967295.0)
        info.cycle_count = static_cast<std::uint32_t>(*cycles);
    return info;
}

class SysfsBatteryReader : public BatteryReader {
public:
    explicit SysfsBatteryReader(std::filesystem::path root) : root_(std::move(root)) {}

    std::expected<std::vector<std::expected<BatteryInfo, std::string>>, std::string> batteries() override {
        std::error_code ec;
        std::vector<std::filesystem::path> entries;
        for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path());
        if (ec) {
            // A root that does not exist means no battery, not a failure; other listing errors
            // fail the whole call.
            if (ec == std::errc::no_such_file_or_directory) return std::vector<std::expected<BatteryInfo, std::string>>{};
            return std::unexpected(root_.string() + ": " + ec.message());
        }
        // Directory iteration has no specified order. The sort compares text, so "BAT10" comes
        // before "BAT2".
        std::sort(entries.begin(), entries.end());
        std::vector<std::expected<BatteryInfo, std::string>> out;
        for (const auto& dir : entries) {
            // The two defaults work in opposite ways: an entry without a readable type is skipped,
            // one without a readable scope is kept.
            if (read_line(dir / "type").value_or("") != "Battery") continue;
            if (read_line(dir / "scope").value_or("") == "Device") continue;
            out.push_back(read_one(dir));
        }
        return out;
    }

private:
    std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<BatteryReader> new_sysfs_battery_reader(std::filesystem::path root) {
    return std::make_unique<SysfsBatteryReader>(std::move(root));
}

}  // namespace vorn::os
