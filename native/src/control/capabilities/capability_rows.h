// The capability report: for each system control one row saying whether it is supported, needs a
// permission, is unsupported or unknown, on what terms, and on what evidence. Rows come only from a
// `PlatformProbe`; nothing here changes the machine. Every report holds 15 rows: the 11 capabilities, then
// the 4 policy rows that no hardware family here supports. Nothing is shared between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/capabilities/platform_probe.h"

namespace vorn {

struct CapabilityRow {
    std::string id;
    std::string title;
    std::string status;  // "supported", "needs_permission", "unsupported" or "unknown"
    std::vector<std::string> requires_;
    std::string safety = "observe";  // "observe", "B" or "C"
    bool reversible = false;
    std::string verification = "none";
    std::string limitation;
    std::string source;
    std::optional<nlohmann::json> detail;
};

// A row of the capability table (its title and safety) with the given status, limitation and source.
CapabilityRow capability_row(std::string_view id, std::string status, std::string limitation, std::string source);

// The rows as JSON, each stamped with the probe time; "detail" only where a row has one.
nlohmann::json capability_rows_json(const std::vector<CapabilityRow>& rows, std::uint64_t probed_at);

// The rows for this platform, stamped with the time read before probing.
nlohmann::json platform_capability_rows(PlatformProbe& probe);
// {"arch","capabilities","platform","probedAt","summary"}.
nlohmann::json list_capabilities(PlatformProbe& probe);
// The 11 rows of a macOS run outside the App Sandbox.
void probe_mac_capabilities(PlatformProbe& probe, std::vector<CapabilityRow>& rows);

}  // namespace vorn
