/*
 * Turns one request into a list of safety verdicts. The two folder paths and the item list are
 * validated first, and any failure there ends the call before a verdict is made. The shared
 * context is then completed, including the exclusions for the whole batch, and only afterwards
 * does each item get its entry read and its checks run. The context stays unchanged during that
 * loop, so a verdict does not depend on the order of the items.
 */
#include "control/pro/firewall.h"

#include <limits>
#include <optional>
#include <vector>

#include "base/int64.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/path_text.h"
#include "control/mod.h"
#include "control/pro/pro_home.h"
#include "control/pro/safety_checks.h"
#include "os/file_system.h"

namespace vorn::pro {
namespace {

using nlohmann::json;

ControlError bad_request(std::string message) { return ControlError{"bad_request", std::move(message)}; }

struct RequestedItem {
    SafetyCheckItem item;
    std::optional<std::uint64_t> bytes;
};

// Takes 0 and up from either integer form the JSON library stores; -1, 1.5 and "12" give nothing,
// which later makes the caller fall back to the size on disk.
std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

// An "items" array wins over "paths" even when it is empty. The two forms differ in strictness: an
// "items" element without a text path fails the whole call, while a non-text element of "paths" is
// skipped. The "paths" form has one category for the whole list and carries no sizes.
std::expected<std::vector<RequestedItem>, ControlError> collect_items(const json& request) {
    std::vector<RequestedItem> items;
    if (auto list = request.find("items"); list != request.end() && list->is_array()) {
        for (const auto& element : *list) {
            const json* path = element.is_object() && element.contains("path") ? &element["path"] : nullptr;
            if (!path || !path->is_string()) return std::unexpected(bad_request("item without path"));
            RequestedItem r;
            r.item.path = path->get<std::string>();
            if (auto c = element.find("category"); c != element.end() && c->is_string()) r.item.category = *c;
            if (auto k = element.find("risk"); k != element.end() && k->is_string()) r.item.risk = *k;
            if (auto b = element.find("bytes"); b != element.end()) r.bytes = non_negative_integer(*b);
            items.push_back(std::move(r));
        }
        return items;
    }
    if (auto list = request.find("paths"); list != request.end() && list->is_array()) {
        std::string category = "unknown";
        if (auto c = request.find("category"); c != request.end() && c->is_string()) category = *c;
        for (const auto& element : *list) {
            if (!element.is_string()) continue;
            RequestedItem r;
            r.item.path = element.get<std::string>();
            r.item.category = category;
            items.push_back(std::move(r));
        }
        return items;
    }
    return std::unexpected(bad_request(R"(missing "items" or "paths")"));
}

}  // namespace

// Order matters here: the text is tested for NUL and absoluteness before it is resolved, and the
// home confinement works on the resolved form, so a link inside the home that leads elsewhere is
// judged by its target.
std::expected<std::string, ControlError> read_firewall_path_arg(const json& request, std::string_view name,
                                                                ProSystem& system) {
    const bool is_home = name == "home";
    std::optional<std::string> text;
    bool from_request = false;
    // A value that is not a text counts as absent, so a "home" of 5 falls back to the user's own
    // home while a "dataDir" of 5 is refused as missing.
    if (auto it = request.find(name); it != request.end() && it->is_string()) {
        text = it->get<std::string>();
        from_request = true;
    } else if (!is_home) {
        return std::unexpected(bad_request("missing \"" + std::string(name) + "\""));
    } else {
        text = own_home_text();
        if (!text) return std::unexpected(bad_request("no home directory"));
    }
    if (text->find('\0') != std::string::npos || !cleanup::path_is_absolute(cleanup::kNativeFlavour, *text))
        return std::unexpected(bad_request(std::string(name) + " must be absolute"));
    auto canonical = system.canonical(*text);
    // A check only reads: a data folder not made yet holds nothing to protect, and is not made here.
    if (!is_home && !canonical && canonical.error().kind == os::ErrorKind::NotFound) return *text;
    if (!canonical) return std::unexpected(bad_request(std::string(name) + ": " + canonical.error().message));
    // The fallback home is the user's own already, so only a home the request named is confined.
    if (is_home && from_request)
        if (auto confined = confine_to_own_home(*canonical, system); !confined)
            return std::unexpected(bad_request(confined.error()));
    return *canonical;
}

std::string firewall_check(const json& request, std::int64_t now, ProSystem& system) {
    if (!request.is_object()) return control_error_envelope("bad_request", R"(missing "dataDir")");
    auto home = read_firewall_path_arg(request, "home", system);
    // Both paths are read before either result is examined; when both fail, the home's error is
    // the one reported.
    auto data = read_firewall_path_arg(request, "dataDir", system);
    if (!home) return control_error_envelope(home.error());
    if (!data) return control_error_envelope(data.error());
    auto items = collect_items(request);
    if (!items) return control_error_envelope(items.error());
    // Exactly 500 items pass and 501 are refused whole, with no partial answer.
    if (items->size() > kMaxFirewallItems) return control_error_envelope("bad_request", "at most 500 items per call");

    SafetyContext context;
    context.home = *home;
    // When the request names a folder inside the user's home, such as `/home/u/work`, the real
    // home `/home/u` is kept as a further home, so the places protected there stay protected.
    if (auto confined = confine_to_own_home(*home, system); confined && confined->own_home)
        context.other_homes.push_back(*confined->own_home);
    context.data_dir = *data;
    context.holding_folder = cleanup::holding_folder(context.home);
    context.copy_roots = parse_copy_roots(request, system);
    context.now = now;
    context.check_running_apps = true;
    // The other items of this call go with the item, and so does whatever sits in the holding folder.
    for (const auto& r : *items) context.exclusions.add_item(r.item.path, system);
    context.exclusions.add_place(context.holding_folder, system);
    for (const auto& other : context.other_homes) context.exclusions.add_place(cleanup::holding_folder(other), system);

    json verdicts = json::array();
    for (auto& r : *items) {
        auto entry = system.status(r.item.path, false);
        // The caller's figure wins, a 0 included. It feeds the report and the limit for large
        // files, while the copy search reads the length from the entry again.
        if (r.bytes) r.item.size = *r.bytes;
        else r.item.size = entry ? entry->size : 0;
        // Zero stands for an unknown time in the recency check, so unreadable entries and times at
        // or before the epoch are folded into it.
        r.item.mtime = entry && entry->mtime_known && entry->mtime_secs > 0 ? entry->mtime_secs : 0;
        r.item.is_dir = entry && entry->kind == os::StatusKind::Dir;
        verdicts.push_back(run_safety_checks(r.item, context, system));
    }
    return finish_ok_answer(json{{"verdicts", std::move(verdicts)}});
}

}  // namespace vorn::pro

namespace vorn {
std::string firewall_check(const nlohmann::json& request, std::uint64_t now_secs) {
    // The checks subtract file times from the clock in signed seconds, so the unsigned value is
    // converted once here.
    auto now = saturate_i64(now_secs);
    return pro::firewall_check(request, now, pro::default_pro_system());
}
}  // namespace vorn
