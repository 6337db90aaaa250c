// How experiments reach the machine and the other control domains: one small interface with seven
// operations (the clock, a measurement, a comparison of two measurements, an actions operation, the power
// source, the free space of a volume, a wait). The engine's one implementation sends its nested requests back
// through the control router on the calling thread, so they meet the same platform allow-list as a request
// from the app; tests subclass it to answer from scripts and fixtures.
//
// A host holds no state of its own; each operation runs on the calling thread and returns when done.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"
#include "os/battery.h"
#include "os/system_info.h"

namespace vorn::experiments {

class ExperimentHost {
public:
    virtual ~ExperimentHost() = default;
    // Whole seconds since 1970.
    virtual std::int64_t host_now_secs() = 0;
    // The whole successful reply of "optimize.snapshot", or the failure's message ("snapshot failed").
    virtual std::expected<nlohmann::json, std::string> host_snapshot(std::uint64_t samples, std::uint64_t interval_ms) = 0;
    // The whole successful reply of "optimize.compare", or the failure's message ("compare failed").
    virtual std::expected<nlohmann::json, std::string> host_compare(const nlohmann::json& before,
                                                                    const nlohmann::json& after) = 0;
    // The parsed reply of "actions.<name>" with the arguments' members, success or failure alike.
    virtual nlohmann::json host_actions_op(std::string_view name, const nlohmann::json& args) = 0;
    // {"powerSource", "loadAverage1", "cores"}.
    virtual nlohmann::json host_power_source() = 0;
    // The available bytes of the volume that holds the path, or nothing when no volume does.
    virtual std::optional<std::uint64_t> host_free_bytes(const std::string& path) = 0;
    virtual void host_sleep_ms(std::uint64_t ms) = 0;
};

class RouterExperimentHost : public ExperimentHost {
public:
    std::int64_t host_now_secs() override;
    std::expected<nlohmann::json, std::string> host_snapshot(std::uint64_t samples, std::uint64_t interval_ms) override;
    std::expected<nlohmann::json, std::string> host_compare(const nlohmann::json& before,
                                                            const nlohmann::json& after) override;
    nlohmann::json host_actions_op(std::string_view name, const nlohmann::json& args) override;
    nlohmann::json host_power_source() override;
    std::optional<std::uint64_t> host_free_bytes(const std::string& path) override;
    void host_sleep_ms(std::uint64_t ms) override;

protected:
    // One nested request, as its text, answered by the control router.
    virtual std::string send_request(const std::string& text);
};

// The reply text as JSON; text that is not JSON reads {"error":{"code":"io","message":"invalid JSON"},"ok":false}.
nlohmann::json parse_control_reply(std::string_view text);
// The reply when its "ok" is the JSON true; else its "error"."message" when that is text, else `fallback`.
std::expected<nlohmann::json, std::string> expect_ok_reply(const nlohmann::json& reply, std::string_view fallback);

// True when the reply's "ok" is the JSON true.
bool reply_ok(const nlohmann::json& reply);
// The reply's "error"."code" and "error"."message" where they are texts, else the fallbacks.
ControlError reply_error(const nlohmann::json& reply, std::string_view fallback_code, std::string_view fallback_message);

// "battery" when some battery that could be read is discharging or empty, else "ac_or_no_battery".
std::string power_source_word(os::BatteryReader& batteries);
// The available bytes (at most the total) of the disk whose mount point is the longest whole-component
// leading part of the path; nothing when none is.
std::optional<std::uint64_t> free_bytes_on(const std::vector<os::DiskInfo>& disks, const std::string& path);

}  // namespace vorn::experiments
