/*
 * Checks a request, gathers facts about one application and joins them into a single reply. The
 * request handler validates the arguments, finds the home folder and the user id, and passes a
 * filled request to the mapper, which runs ps once and derives everything else from that one
 * process table. Bundles found there supply the identifier and names that drive the launch item
 * and file searches, so those steps must keep their order. Findings are split into confirmed and
 * inferred rows, and most gaps in the data become limitations or skipped rows instead of errors.
 */
#include "control/dependency/dependency.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/clock.h"
#include "base/unicode_text.h"
#include "control/cleanup/path_policy.h"
#include "control/dependency/app_files.h"
#include "control/dependency/launch_items.h"
#include "control/dependency/why.h"
#include "control/mod.h"
#include "os/environment.h"

namespace vorn {
namespace {

using nlohmann::json;

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Accepts an optional plus sign and at most 10 digits, which keeps the sum far from overflowing 64
// bits. The range test at the end is still needed: "9999999999" has 10 digits but exceeds 32 bits.
std::optional<std::uint32_t> read_uid(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Covers the control ranges U+0000 to U+001F and U+007F to U+009F. It decodes code points because
// the second range takes two bytes in UTF-8, and a test of single bytes would also hit parts of
// ordinary letters.
bool has_control_character(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8_next(text, pos);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// Length in characters and not bytes, so 200 accented letters still fit a limit of 200.
std::size_t code_points(std::string_view text) {
    std::size_t n = 0, pos = 0;
    while (pos < text.size()) {
        utf8_next(text, pos);
        ++n;
    }
    return n;
}

// "", "." and ".." parts between separators make a path that names its folder in a roundabout way.
bool is_canonical_text(std::string_view path) {
    const bool windows = cleanup::kNativeFlavour == cleanup::PathFlavour::Windows;
    std::size_t start = 0;
    // The bound includes `path.size()` so that the empty part after a trailing separator is looked
    // at too. "/a/" has the parts "", "a" and "": the first is allowed as the root, the last is
    // refused. "/a//b" fails on its middle part.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(windows ? "/\\" : "/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..") return false;
        // "/" alone also yields an empty part at its end and is let through by the last condition.
        // Empty parts are not refused on Windows.
        if (!windows && part.empty() && start != 0 && !(start == path.size() && path == "/")) return false;
        start = end + 1;
    }
    return true;
}

// Runs the shared path policy first and the stricter spelling check second, and turns either
// failure into a message that names the argument. The path is returned exactly as given, not
// normalised.
std::expected<std::string, std::string> checked_path(std::string_view key, std::string_view text) {
    if (auto checked = cleanup::check_path_text(text); !checked) {
        if (checked.error() == "path_traversal")
            return std::unexpected(quoted(key) + " must not contain \".\" or \"..\" components");
        return std::unexpected(quoted(key) + " must be an absolute path");
    }
    if (!is_canonical_text(text))
        return std::unexpected(quoted(key) + " must not contain \".\" or \"..\" components");
    return std::string(text);
}

json optional_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Keeps the first occurrence, so earlier sources stay ahead of later ones. An absent value adds
// nothing.
void add_unique(std::vector<std::string>& list, const std::optional<std::string>& value) {
    if (value && std::find(list.begin(), list.end(), *value) == list.end()) list.push_back(*value);
}

json process_rows(const std::vector<ListedProcess>& processes) {
    json rows = json::array();
    for (const auto& p : processes) {
        const ProcessRecord& r = p.record;
        // Kibibytes to bytes, held at the maximum where the product would overflow.
        const std::uint64_t rss = r.rss_kib > std::numeric_limits<std::uint64_t>::max() / 1024
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : r.rss_kib * 1024;
        rows.push_back({{"pid", r.pid},
                        {"ppid", r.ppid},
                        {"uid", r.uid},
                        {"name", r.name},
                        {"path", r.path},
                        {"cpuPct", std::round(r.cpu_percent * 10.0) / 10.0},
                        {"rssBytes", rss},
                        {"role", p.role},
                        {"parentIsLaunchd", r.ppid == 1},
                        {"xpcService", r.path.find(".xpc/") != std::string::npos},
                        {"protected", p.protected_reason.has_value()},
                        {"protectedReason", optional_json(p.protected_reason)}});
    }
    return rows;
}

}  // namespace

// Allows ASCII letters, digits, dots and hyphens, with underscores on request, up to 200 bytes and
// without a leading hyphen. Dots are not required, so a caller that needs a dotted bundle
// identifier must test that separately, as `read_dependency_target` does.
bool is_valid_identifier(std::string_view text, bool underscore_allowed) {
    if (text.empty() || text.size() > 200 || text.front() == '-') return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || (underscore_allowed && c == '_');
        if (!ok) return false;
    }
    return true;
}

// Reads up to three ways of naming the application and needs at least one. A null value counts as
// absent, while a value that is present but malformed fails the whole request even when another
// field would do. A request that is not an object ends at the last check.
std::expected<DependencyTarget, std::string> read_dependency_target(const json& request) {
    DependencyTarget target;
    auto given = [&](const char* key) -> const json* {
        if (!request.is_object()) return nullptr;
        auto it = request.find(key);
        return it == request.end() || it->is_null() ? nullptr : &*it;
    };
    if (const json* name = given("name")) {
        if (!name->is_string()) return std::unexpected("\"name\" must be a string");
        // Trimmed before it is counted, so a name of nothing but spaces has length 0 and is
        // refused.
        const std::string text(trim_unicode_white_space(name->get_ref<const std::string&>()));
        const std::size_t n = code_points(text);
        if (n < 1 || n > 200 || has_control_character(text))
            return std::unexpected("\"name\" must be 1-200 characters without control characters");
        target.name = text;
    }
    if (const json* id = given("bundleId")) {
        if (!id->is_string()) return std::unexpected("\"bundleId\" must be a string");
        const std::string& text = id->get_ref<const std::string&>();
        // A lone word like "com" would tie every job and folder that begins with it to the app.
        if (!is_valid_identifier(text, false) || !is_bundle_identifier(text))
            return std::unexpected("\"bundleId\" must look like com.vendor.app (letters, digits, dots, hyphens)");
        target.bundle_id = text;
    }
    if (const json* pid = given("pid")) {
        // The JSON library keeps signed and unsigned integers apart, so each is compared in its
        // own type. Read as unsigned, -1 would turn into a huge positive number. Zero, negatives,
        // fractions and values above 32 bits are refused.
        if (!pid->is_number_integer() || (pid->is_number_unsigned() ? pid->get<std::uint64_t>() == 0
                                                                     : pid->get<std::int64_t>() <= 0) ||
            (pid->is_number_unsigned() && pid->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) ||
            (!pid->is_number_unsigned() && pid->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()))
            return std::unexpected("\"pid\" must be a positive process id");
        target.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
    }
    if (!target.name && !target.bundle_id && !target.pid)
        return std::unexpected("give one of \"name\", \"bundleId\" or \"pid\"");
    return target;
}

// Has three outcomes: an error for a bad value, an empty optional for an absent or null one, and
// the path. Callers must test the outer result before the inner one.
std::expected<std::optional<std::string>, std::string> read_absolute_path_arg(const json& request, std::string_view key) {
    if (!request.is_object()) return std::nullopt;
    auto it = request.find(std::string(key));
    if (it == request.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return std::unexpected(quoted(key) + " must be a string");
    auto path = checked_path(key, it->get_ref<const std::string&>());
    if (!path) return std::unexpected(path.error());
    return *path;
}

// Numbers outside the range are pulled to its nearest end, not refused: with limits 1000 and
// 2000000, a request for 5 gives 1000. Negative numbers, fractions and other types are errors. The
// fallback is returned without clamping, so it has to lie within the range.
std::expected<std::uint64_t, std::string> read_bounded_count(const json& request, std::string_view key,
                                                             std::uint64_t minimum, std::uint64_t maximum,
                                                             std::uint64_t fallback) {
    if (!request.is_object()) return fallback;
    auto it = request.find(std::string(key));
    if (it == request.end() || it->is_null()) return fallback;
    std::uint64_t value = 0;
    if (it->is_number_unsigned()) value = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) value = static_cast<std::uint64_t>(it->get<std::int64_t>());
    else return std::unexpected(quoted(key) + " must be a non-negative integer");
    return std::clamp(value, minimum, maximum);
}

std::string dependency_request(std::string_view platform, std::string_view action, const json& request,
                               ToolRunner& runner) {
    if (action != "app") return unknown_op_reply("dependency", action);
    // Checked before the platform, so a malformed target gets "bad_request" on every system and
    // not "unsupported".
    auto target = read_dependency_target(request);
    if (!target) return control_error_envelope("bad_request", target.error());
    if (platform != "macos")
        return control_error_envelope("unsupported",
                                      "the dependency X-Ray reads macOS process and launchd state; this operating "
                                      "system is not supported");
    DependencyMapRequest map;
    map.target = std::move(*target);
    map.runner = &runner;
    auto home = read_absolute_path_arg(request, "home");
    if (!home) return control_error_envelope("bad_request", home.error());
    if (*home) {
        map.home = **home;
    } else {
        auto env = os::environment_variable("HOME");
        // The environment's value must pass the same path check as an argument, but the reply asks
        // for "home", since the caller did not send the faulty value.
        if (!env || !checked_path("HOME", *env))
            return control_error_envelope("bad_request", "no home directory (pass an absolute \"home\")");
        map.home = *env;
    }
    auto library = read_absolute_path_arg(request, "systemLibrary");
    if (!library) return control_error_envelope("bad_request", library.error());
    if (*library) map.system_library = **library;
    auto entries = read_bounded_count(request, "maxEntries", 1000, 2'000'000, 200'000);
    if (!entries) return control_error_envelope("bad_request", entries.error());
    map.max_entries = *entries;
    auto depth = read_bounded_count(request, "maxDepth", 1, 64, 32);
    if (!depth) return control_error_envelope("bad_request", depth.error());
    map.max_depth = *depth;

    auto id = runner.run("/usr/bin/id", {"-u"});
    if (!id) return control_error_envelope("io", id.error());
    const std::string printed(trim_unicode_white_space(id->out));
    const auto uid = read_uid(printed);
    // Without a user id neither process owners nor the user's launch items can be looked up, so
    // the request ends here instead of assuming one.
    if (!uid) return control_error_envelope("io", "cannot read uid from `id -u`: " + printed);
    map.uid = *uid;
    map.engine_pid = os::current_process_id();

    auto answer = map_dependencies(map);
    if (!answer) return control_error_envelope(answer.error());
    return finish_ok_answer(std::move(*answer));
}

// `request.runner` must not be null and has to outlive the call. Only a failing ps or a failed
// selection ends the map with an error; the later searches add what they find.
std::expected<json, ControlError> map_dependencies(const DependencyMapRequest& request) {
    ToolRunner& runner = *request.runner;
    auto ps = runner.run("/bin/ps", {"-axo", std::string(kPsColumns)});
    if (!ps) return std::unexpected(ControlError{"io", ps.error()});
    if (ps->code != 0)
        return std::unexpected(ControlError{"io", "ps failed: " + std::string(trim_unicode_white_space(ps->err))});
    const std::vector<ProcessRecord> table = parse_ps_lines(ps->out);
    // The selection refers to processes by their index in `table`, as does the tree built below.
    // The table must therefore stay unchanged and in order until the reply is built.
    auto selection = select_app_processes(table, request.target);
    if (!selection) return std::unexpected(ControlError{"stale", selection.error()});

    json limitations = {
        "CPU percent is the `ps` figure (a decaying average the OS keeps per process), not a measurement window; "
        "memory is resident size.",
        "Only the executable path of each process is read, never its command-line arguments."};

    std::vector<BundleInfo> infos;
    // Limits how many bundles are read from disk; all of them still take part in matching and
    // appear in the reply.
    for (std::size_t i = 0; i < selection->bundles.size() && i < 20; ++i)
        infos.push_back(read_bundle_info(selection->bundles[i]));
    std::optional<std::string> bundle_id;
    std::string bundle_id_source = "unknown";
    if (request.target.bundle_id) {
        bundle_id = request.target.bundle_id;
        bundle_id_source = "request";
    } else if (selection->bundles.size() == 1 && infos.front().identifier) {
        bundle_id = infos.front().identifier;
        bundle_id_source = "Info.plist";
    }
    for (const auto& info : infos)
        if (info.note) limitations.push_back(*info.note);
    std::optional<std::string> display_name;
    for (const auto& info : infos)
        if (info.name) {
            display_name = info.name;
            break;
        }
    // Ordered from the requested name through the bundle's own name to the names derived from
    // bundle paths, without duplicates.
    std::vector<std::string> candidate_names;
    add_unique(candidate_names, request.target.name);
    add_unique(candidate_names, display_name);
    for (const auto& bundle : selection->bundles) add_unique(candidate_names, app_name_from_bundle(bundle));

    const std::vector<std::size_t> tree = collect_process_tree(table, selection->direct);
    std::vector<ListedProcess> listed;
    // The cap applies to the rows only. The reply compares the full tree size with 200 to say
    // whether rows were cut off, so both numbers have to change together.
    for (std::size_t i = 0; i < tree.size() && i < 200; ++i) {
        const ProcessRecord& r = table[tree[i]];
        // Tells processes that matched the target themselves from those that are here only through
        // the process tree.
        const bool direct = std::find(selection->direct.begin(), selection->direct.end(), tree[i]) !=
                            selection->direct.end();
        listed.push_back({r, classify_process_role(r, selection->bundles, direct),
                          classify_process_owner(r, table, request.uid, request.engine_pid)});
    }

    LaunchSearch launch = find_launch_items(runner, request.uid, request.home, request.system_library, bundle_id,
                                            selection->bundles, candidate_names);
    if (launch.limitation) limitations.push_back(*launch.limitation);

    AppFiles files;
    std::uint64_t budget = request.max_entries;
    // A display name alone does not start the search; it only stands in for a missing requested
    // name once a bundle id is known. A request by pid that leads to several bundles and no id
    // therefore lists no files.
    if (bundle_id || request.target.name) {
        files = find_app_files(request.home, bundle_id, request.target.name ? request.target.name : display_name,
                               budget, request.max_depth);
        // Zero also results when the last entry used the last unit, so the note can appear
        // although no size is marked incomplete.
        if (budget == 0)
            limitations.push_back(
                "The entry budget ran out while measuring files; sizes marked incomplete are lower bounds.");
    }
    if (!bundle_id)
        limitations.push_back("No bundle identifier is known, so files were matched by app name only (inferred).");

    json inferred = json::array();
    // Processes that merely resemble the name are reported at low confidence and stay out of
    // `listed`, so they affect neither the explanation nor the proposed actions.
    for (std::size_t i : selection->similar)
        inferred.push_back({{"relation", "process_name_contains_app_name"},
                            {"subject", "pid " + std::to_string(table[i].pid) + " " + table[i].path},
                            {"why", "the process name or path contains the app name; nothing ties it to the app"},
                            {"confidence", "low"}});
    json agents = json::array(), system_items = json::array();
    // Confirmed items plus inferred ones above "low". A "medium" item thus appears among the
    // inferred rows and still counts as a possible reason why the app keeps running and as a basis
    // for actions.
    std::vector<LaunchItem> strong;
    for (const auto& item : launch.items) {
        if (item.match.confirmed) (item.scope == "user" ? agents : system_items).push_back(launch_item_json(item));
        else
            inferred.push_back({{"relation", "launch_item"},
                                {"subject", item.path},
                                {"why", item.match.why},
                                {"confidence", item.match.confidence},
                                {"scope", item.scope}});
        if (item.match.confirmed || item.match.confidence != "low") strong.push_back(item);
    }
    json file_rows = json::array();
    for (const auto& f : files.files) {
        // A file without a reason matched the bundle id exactly and is confirmed; one with a
        // reason was only inferred from its name.
        if (!f.reason) {
            file_rows.push_back(file_entry_json(f));
            continue;
        }
        inferred.push_back({{"relation", "file"},
                            {"subject", f.path},
                            {"why", *f.reason},
                            {"confidence", f.confidence.value_or("low")},
                            {"kind", f.kind},
                            {"bytes", f.bytes},
                            {"complete", f.complete}});
    }

    // Gets the capped process rows together with the whole table, so processes outside the list
    // can still be looked up.
    const auto why = explain_still_running(listed, table, strong, bundle_id.has_value());
    json actions = json::array();
    for (auto& proposal : propose_dependency_actions(listed, strong)) {
        // A startup proposal needs an id the actions engine will accept.
        if (proposal["kind"] == "optimize.startup.disable") {
            const json& id = proposal["args"]["id"];
            // Underscores are allowed here, unlike in a requested bundle id. A proposal whose id
            // is missing or malformed is left out without a note; other kinds of proposal pass
            // unchecked.
            if (!id.is_string() || !is_valid_identifier(id.get_ref<const std::string&>(), true)) continue;
        }
        actions.push_back(std::move(proposal));
    }

    // "running" reflects the listed processes only, so similar names alone leave it false.
    // "loginItems" is always empty, and "notCollected" carries the reason, so a reader does not
    // take the empty list for a finding.
    return json{
        {"app",
         {{"query",
           {{"name", optional_json(request.target.name)},
            {"bundleId", optional_json(request.target.bundle_id)},
            {"pid", request.target.pid ? json(*request.target.pid) : json(nullptr)}}},
          {"name", display_name ? json(*display_name) : optional_json(request.target.name)},
          {"bundleId", optional_json(bundle_id)},
          {"bundleIdSource", bundle_id_source},
          {"bundlePaths", selection->bundles},
          {"running", !listed.empty()}}},
        {"confirmed",
         {{"processes", process_rows(listed)},
          {"processesTruncated", tree.size() > 200},
          {"loginItems", json::array()},
          {"launchAgents", std::move(agents)},
          {"systemLaunchItems", std::move(system_items)},
          {"files", std::move(file_rows)}}},
        {"inferred", std::move(inferred)},
        {"whyStillRunning", why ? *why : json(nullptr)},
        {"actions", std::move(actions)},
        {"actionsNote", "Descriptors only. Run them through actions.preview, approve and execute; Vorn changes nothing here."},
        {"notCollected",
         {{"loginItems", "Login Items in System Settings are not readable without scripting or private APIs."},
          {"network", "Network connections and listening ports are not collected (Vorn does not run lsof or inspect "
                      "sockets)."}}},
        {"skipped", std::move(files.skipped)},
        {"limitations", std::move(limitations)},
        {"sources", {"/bin/ps -axo pid=,ppid=,uid=,%cpu=,rss=,comm=", "/bin/launchctl print-disabled gui/<uid>",
                     "~/Library/LaunchAgents, /Library/LaunchAgents, /Library/LaunchDaemons (plist files)",
                     "~/Library/{Application Support,Caches,Preferences,Logs,Containers}"}},
        {"at", now_unix_secs()},
    };
}

}  // namespace vorn
