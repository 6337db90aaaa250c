/*
 * Builds the capability report as JSON rows with a summary. `platform_capability_rows` takes one
 * of three paths: fixed `unknown` rows off macOS, fixed `unsupported` rows inside an app sandbox,
 * or the real macOS probes. The policy rows follow on each path, and the list is then turned into
 * JSON. `list_capabilities` counts the statuses in the finished JSON, so the summary matches the
 * rows it is sent with.
 */
#include "control/capabilities/capability_rows.h"

#include <array>

#include "base/utf8_lossy.h"

namespace vorn {
namespace {

struct TableEntry {
    std::string_view id, title, safety;
};

// `app_sandbox` must stay first: the sandbox path gives entry 0 the evidence and loops over the
// rest from index 1. The array size has to follow the number of entries, since a size too large
// would add rows with empty texts.
constexpr std::array<TableEntry, 11> kCapabilities = {{
    {"app_sandbox", "App sandbox", "observe"},
    {"process_list", "List running processes", "observe"},
    {"process_quit", "Quit an application gracefully", "B"},
    {"startup_items", "Manage startup items", "B"},
    {"cleanup_trash", "Move files to the Trash", "B"},
    {"full_disk_access", "Full Disk Access", "observe"},
    {"power_settings_read", "Read power settings", "observe"},
    {"low_power_mode_state", "Read low power mode", "observe"},
    {"power_mode_change", "Change power mode", "B"},
    {"battery", "Battery", "observe"},
    {"thermal_state", "Thermal state", "observe"},
}};

// Kept apart from the table above because no probe covers them; `capability_row` does not search
// this list.
constexpr std::array<TableEntry, 4> kPolicyRows = {{
    {"fan_control", "Fan control", "C"},
    {"cpu_clock_control", "CPU clock / power limit tuning", "C"},
    {"gpu_clock_control", "GPU clock tuning", "C"},
    {"voltage_control", "Undervolting / voltage offsets", "C"},
}};

// Sets only what the table and the caller know. Requirements, reversibility, verification and
// detail keep the defaults of `CapabilityRow` until a caller fills them in.
CapabilityRow row_of(const TableEntry& entry, std::string status, std::string limitation, std::string source) {
    CapabilityRow row;
    row.id = entry.id;
    row.title = entry.title;
    row.status = std::move(status);
    row.safety = entry.safety;
    row.limitation = std::move(limitation);
    row.source = std::move(source);
    return row;
}

void append_policy_rows(std::vector<CapabilityRow>& rows) {
    for (const auto& entry : kPolicyRows)
        rows.push_back(row_of(entry, "unsupported",
                              "No documented unprivileged interface exists on Apple Silicon, and Vorn has no "
                              "physically validated support for this hardware family (ADR 0002 rules 3 and 8). Not "
                              "offered; no values are read or claimed.",
                              "policy: no supported interface (ADR 0002 rules 3, 8); no probe run"));
}

}  // namespace

CapabilityRow capability_row(std::string_view id, std::string status, std::string limitation, std::string source) {
    for (const auto& entry : kCapabilities)
        if (entry.id == id) return row_of(entry, std::move(status), std::move(limitation), std::move(source));
    // An id missing from the table still gives a row, with the id as its title and `observe` as
    // its safety.
    return row_of({id, id, "observe"}, std::move(status), std::move(limitation), std::move(source));
}

nlohmann::json capability_rows_json(const std::vector<CapabilityRow>& rows, std::uint64_t probed_at) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& row : rows) {
        nlohmann::json item = {
            {"id", row.id},
            {"title", row.title},
            {"supported", row.status == "supported"},
            {"status", row.status},
            {"requires", row.requires_},
            {"safety", row.safety},
            {"reversible", row.reversible},
            {"verification", row.verification},
            {"limitation", row.limitation},
            {"source", row.source},
            {"probedAt", probed_at},
        };
        // The key is absent, not null, when a row has no detail.
        if (row.detail) item["detail"] = *row.detail;
        out.push_back(std::move(item));
    }
    return out;
}

nlohmann::json platform_capability_rows(PlatformProbe& probe) {
    // Read once before probing, so all rows carry the same time however long the probes take.
    const std::uint64_t probed_at = probe.now_unix_secs();
    const std::string os = probe.probe_os_name();
    std::vector<CapabilityRow> rows;
    if (os != "macos") {
        for (const auto& entry : kCapabilities)
            rows.push_back(row_of(entry, "unknown",
                                  "Not probed on this platform (" + os +
                                      "): only macOS probes are implemented. Nothing here is a claim of support.",
                                  "platform check: os=" + os));
        // Runs before the policy rows are added, so those keep their own verification text.
        for (auto& row : rows) row.verification = "none: not probed";
    } else {
        std::optional<std::string> evidence;
        // The environment variable decides first; the home folder is looked at only without it.
        // The slashes on both sides require a folder below `Containers`, as in
        // `/Users/x/Library/Containers/app/Data`.
        if (auto id = probe.probe_env_var("APP_SANDBOX_CONTAINER_ID")) {
            evidence = "environment APP_SANDBOX_CONTAINER_ID=" + *id;
        } else if (auto home = probe.probe_home_dir()) {
            const std::string text = utf8_lossy(*home);
            if (text.find("/Library/Containers/") != std::string::npos)
                evidence = "home directory is inside an app container: " + text;
        }
        // The probes run only when no sandbox evidence was found; otherwise the rows are filled
        // without asking the system anything more.
        if (!evidence) {
            probe_mac_capabilities(probe, rows);
        } else {
            rows.push_back(row_of(kCapabilities[0], "unsupported",
                                  "App Sandbox container detected: control is unavailable.", *evidence));
            for (std::size_t i = 1; i < kCapabilities.size(); ++i)
                rows.push_back(row_of(kCapabilities[i], "unsupported",
                                      "Running inside the macOS App Sandbox: control is unavailable. Use the "
                                      "unsandboxed build for maintenance actions.",
                                      "sandbox detection (nothing else was probed)"));
        }
    }
    append_policy_rows(rows);
    return capability_rows_json(rows, probed_at);
}

nlohmann::json list_capabilities(PlatformProbe& probe) {
    nlohmann::json rows = platform_capability_rows(probe);
    // Policy rows are counted too: off macOS the result is 11 unknown and 4 unsupported, in a
    // sandbox 15 unsupported. A status outside these four would appear in the rows but in no
    // count.
    std::uint64_t supported = 0, needs = 0, unsupported = 0, unknown = 0;
    for (const auto& row : rows) {
        const auto& status = row["status"];
        if (status == "supported") ++supported;
        else if (status == "needs_permission") ++needs;
        else if (status == "unsupported") ++unsupported;
        else if (status == "unknown") ++unknown;
    }
    return {
        {"capabilities", std::move(rows)},
        {"platform", probe.probe_os_name()},
        {"arch", probe.probe_arch_name()},
        {"probedAt", probe.now_unix_secs()},
        {"summary", {{"supported", supported}, {"needsPermission", needs}, {"unsupported", unsupported},
                     {"unknown", unknown}}},
    };
}

}  // namespace vorn
