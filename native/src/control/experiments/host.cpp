/*
 * Carries out the host operations on the real machine and reads the replies that come back.
 * Snapshots, comparisons and actions are built as JSON requests, sent as text through one
 * overridable method to the control router, and parsed again; the clock, power source, free space
 * and wait use the system directly. Snapshots and comparisons turn a refused reply into a message,
 * while an action's reply is handed on whole for the caller to judge.
 */
#include "control/experiments/host.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/json_compact.h"
#include "control/mod.h"
#include "control/pro/pro_system.h"
#include "control/pro/simulate.h"
#include "os/load_average.h"

namespace vorn::experiments {

using nlohmann::json;

// Parsing runs with exceptions off, so bad text yields a discarded value, which is replaced by an
// ordinary failure reply that the helpers below can read.
json parse_control_reply(std::string_view text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return json{{"error", {{"code", "io"}, {"message", "invalid JSON"}}}, {"ok", false}};
    return value;
}

// The comparison is strict about type: 1 or "true" does not pass.
bool reply_ok(const json& reply) {
    if (!reply.is_object()) return false;
    auto ok = reply.find("ok");
    return ok != reply.end() && *ok == true;
}

// Code and message fall back separately, so a reply with just a message keeps it beside the
// fallback code.
ControlError reply_error(const json& reply, std::string_view fallback_code, std::string_view fallback_message) {
    ControlError out{std::string(fallback_code), std::string(fallback_message)};
    if (!reply.is_object()) return out;
    auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return out;
    if (auto c = error->find("code"); c != error->end() && c->is_string()) out.code = c->get<std::string>();
    if (auto m = error->find("message"); m != error->end() && m->is_string()) out.message = m->get<std::string>();
    return out;
}

std::expected<json, std::string> expect_ok_reply(const json& reply, std::string_view fallback) {
    if (reply_ok(reply)) return reply;
    return std::unexpected(reply_error(reply, "", fallback).message);
}

// One discharging or empty battery is enough. A failed reading of the list gives the same word as
// a machine without batteries.
std::string power_source_word(os::BatteryReader& batteries) {
    auto list = batteries.batteries();
    if (list)
        for (const auto& battery : *list)
            if (battery && (battery->state == os::BatteryState::Discharging || battery->state == os::BatteryState::Empty))
                return "battery";
    return "ac_or_no_battery";
}

// The cap at the total keeps an available figure larger than the disk itself from being passed on.
std::optional<std::uint64_t> free_bytes_on(const std::vector<os::DiskInfo>& disks, const std::string& path) {
    const os::DiskInfo* disk = pro::disk_holding(disks, path);
    if (!disk) return std::nullopt;
    return std::min(disk->available_bytes, disk->total_bytes);
}

std::int64_t RouterExperimentHost::host_now_secs() { return static_cast<std::int64_t>(now_unix_secs()); }

std::string RouterExperimentHost::send_request(const std::string& text) { return route_control_request(text); }

std::expected<json, std::string> RouterExperimentHost::host_snapshot(std::uint64_t samples, std::uint64_t interval_ms) {
    json request{{"op", "optimize.snapshot"}, {"samples", samples}, {"intervalMs", interval_ms}};
    return expect_ok_reply(parse_control_reply(send_request(dump_compact(request))), "snapshot failed");
}

std::expected<json, std::string> RouterExperimentHost::host_compare(const json& before, const json& after) {
    json request{{"op", "optimize.compare"}, {"before", before}, {"after", after}};
    return expect_ok_reply(parse_control_reply(send_request(dump_compact(request))), "compare failed");
}

// "op" is set after the arguments are copied, so an "op" among them cannot change which operation
// runs. Arguments that are not an object are replaced by an empty one.
json RouterExperimentHost::host_actions_op(std::string_view name, const json& args) {
    json request = args.is_object() ? args : json::object();
    request["op"] = "actions." + std::string(name);
    return parse_control_reply(send_request(dump_compact(request)));
}

json RouterExperimentHost::host_power_source() {
    auto batteries = os::new_system_battery_reader();
    // The standard library returns 0 when the core count is unknown; it is reported as 1 below.
    const unsigned cores = std::thread::hardware_concurrency();
    return json{{"powerSource", power_source_word(*batteries)},
                {"loadAverage1", os::load_average_one_minute()},
                {"cores", cores == 0 ? 1u : cores}};
}

std::optional<std::uint64_t> RouterExperimentHost::host_free_bytes(const std::string& path) {
    return free_bytes_on(pro::default_pro_system().disks(), path);
}

void RouterExperimentHost::host_sleep_ms(std::uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vorn::experiments
