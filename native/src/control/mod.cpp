/*
 * Takes a control request from its raw text to the handler of its domain, and provides the JSON
 * file access that handlers share. route_control_request parses the text, checks the operation
 * against the fixed list, splits it at the first dot and lets dispatch pick the domain. Files are
 * reached in two ways: by full path, or by name inside a folder held open, which StoreDir wraps
 * for one store. Failures in the file routines come back as sentences in the return value, and a
 * missing file is kept apart from one that could not be read.
 */
#include "control/mod.h"

#include <array>

#include "control/actions/actions.h"
#include "control/archaeology/archaeology.h"
#include "control/capabilities/capabilities.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_apps.h"
#include "control/dependency/dependency.h"
#include "control/experiments/experiments.h"
#include "control/guardian/guardian.h"
#include "control/gamer/optimize.h"
#include "control/gamer/optimize_gamer.h"
#include "control/gamer/thermal.h"
#include "control/pro/firewall.h"
#include "control/pro/simulate.h"
#include "control/pro/timeline_ops.h"
#include "control/recommend/recommend.h"
#include "control/report/report.h"
#include "base/json_compact.h"
#include "base/json_out.h"
#include "base/json_strict.h"
#include "os/dir_reader.h"
#include "os/file_system.h"

namespace vorn {
namespace {

// Only the game-mode and cleanup operations are offered on Windows; nothing at run time widens this list.
constexpr std::array<std::string_view, 13> kAllowedOps = {
    "gamer.status",    "gamer.thermal", "gamer.preview",   "gamer.apply",           "gamer.revert",
    "cleanup.categories", "cleanup.scan", "cleanup.preview", "cleanup.execute",    "cleanup.undo",
    "cleanup.history", "cleanup.purge_preview", "cleanup.purge",
};

// The domain's reply, or nothing when no domain of that name exists.
std::optional<std::string> dispatch(std::string_view domain, std::string_view action, const nlohmann::json& request,
                     std::uint64_t now) {
    // A new domain needs a line here and its operations in kAllowedOps; a line here alone is not
    // reachable through route_control_request, which consults the list first.
    if (domain == "pro") return route_pro_request(action, request, now);
    if (domain == "apps") return apps_request(action, request, now);
    if (domain == "gamer") return gamer_request(action, request);
    if (domain == "report") return report_request(action);
    if (domain == "actions") return handle_actions_request(action, request);
    if (domain == "thermal") return thermal_request(kPlatformWord, action, request);
    if (domain == "cleanup") return cleanup_request(action, request, now);
    if (domain == "guardian") return handle_guardian_request(action, request);
    if (domain == "optimize") return route_optimize_request(action, request);
    if (domain == "recommend") return handle_recommend_request(action, request);
    if (domain == "dependency") return dependency_request(kPlatformWord, action, request);
    if (domain == "archaeology") return handle_archaeology_request(action, request);
    if (domain == "experiments") return handle_experiments_request(action, request);
    if (domain == "capabilities") return capabilities_request(action);
    // Only an unknown domain ends here. An unknown action is answered by the domain itself, as
    // route_pro_request and route_optimize_request do with unknown_op_reply.
    return std::nullopt;
}

// Written by hand, so the byte order of members is kept only by the order of these lines: a new
// "detail" member would have to go between "code" and "message". The literals hold no quotes
// around the two values because append_json_string writes them.
std::string error_object_envelope(std::string_view code, std::string_view message) {
    std::string out = "{\"error\":{\"code\":";
    append_json_string(out, code);
    out += ",\"message\":";
    append_json_string(out, message);
    out += "},\"ok\":false}";
    return out;
}

}  // namespace

// Whole names are compared, so listing one action of a domain does not admit the others, and a
// name in different letter case is refused.
bool platform_allows_op(std::string_view op) {
    for (auto allowed : kAllowedOps)
        if (allowed == op) return true;
    return false;
}

// The order of the checks decides which error a caller sees: text that is not JSON, then a value
// without a text "op", then an operation outside the list, and only then an unknown name.
std::string route_control_request(std::string_view request) {
    auto parsed = parse_json_depth_limited(request);
    if (!parsed) return control_error_envelope("bad_request", "request is not valid JSON: " + parsed.error());
    const nlohmann::json& value = *parsed;
    if (!value.is_object()) return control_error_envelope("bad_request", R"(missing "op")");
    auto op_it = value.find("op");
    if (op_it == value.end() || !op_it->is_string()) return control_error_envelope("bad_request", R"(missing "op")");
    // A reference into `parsed`; the domain and action views below borrow from the same string, so
    // `parsed` must stay alive and unchanged until dispatch returns.
    const std::string& op = op_it->get_ref<const std::string&>();

    // Checked before the name is split, so an invented name such as "foo.bar" is answered with
    // "unsupported_platform", not "unknown_op".
    if (!platform_allows_op(op)) return control_error_envelope("unsupported_platform", op + " is not available on Windows.");

    auto point = op.find('.');
    // Without this check npos + 1 would wrap to 0, and the domain and the action would both be the
    // whole name.
    if (point == std::string::npos) return control_error_envelope("unknown_op", "unknown operation: " + op);
    // Only the first dot splits: "optimize.focus.start" gives the domain "optimize" and the action
    // "focus.start", the form route_optimize_request compares with.
    std::string_view domain = std::string_view(op).substr(0, point);
    std::string_view action = std::string_view(op).substr(point + 1);
    // The clock is read once, in seconds, and handed down to the domains that take a time.
    auto reply = dispatch(domain, action, value, now_unix_secs());
    if (!reply) return control_error_envelope("unknown_op", "unknown operation: " + op);
    return std::move(*reply);
}

std::string route_pro_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs) {
    if (action == "simulate") return simulate_cleanup(request, now_secs);
    if (action == "firewall") return firewall_check(request, now_secs);
    if (action == "snapshot_take") return take_timeline_snapshot(request, now_secs);
    if (action == "snapshot_list") return list_timeline_snapshots(request);
    if (action == "snapshot_forget") return forget_timeline_snapshots(request);
    if (action == "snapshot_compare") return compare_timeline_snapshots(request);
    return unknown_op_reply("pro", action);
}

std::string route_optimize_request(std::string_view action, const nlohmann::json& request) {
    if (action == "quit") return optimize_quit(request);
    if (action == "compare") return optimize_compare(request);
    if (action == "processes") return optimize_processes(request);
    if (action == "focus.start") return optimize_focus_start(request);
    if (action == "focus.end") return optimize_focus_end(request);
    // A known action that cannot run on this build is answered with "unsupported", which lets a
    // caller tell it from a misspelt one, answered with "unknown_op" at the end.
    if (action == "analyze" || action == "snapshot") {
        (void)sample_count_arg(request);  // read as the operation would, not used on this build
        return control_error_envelope("unsupported", "process control is only available on macOS/Unix");
    }
    if (action == "startup.list" || action == "startup.enable" || action == "startup.disable")
        return control_error_envelope("unsupported", "startup items are only supported on macOS");
    return unknown_op_reply("optimize", action);
}

std::string control_error_envelope(std::string_view code, std::string_view message) {
    return error_object_envelope(code, message);
}

// The named parameter is passed on as a view and its text copied into the reply, so nothing is
// moved out of the caller's string.
std::string control_error_envelope(std::string_view code, std::string&& message) {
    return error_object_envelope(code, message);
}

// Needed for string literals: they convert equally well to a string_view and to a std::string, so
// without this exact match such a call would be ambiguous.
std::string control_error_envelope(std::string_view code, const char* message) {
    return error_object_envelope(code, message);
}

std::string control_error_envelope(const ControlError& error) { return error_object_envelope(error.code, error.message); }

// Puts back the dot that the router removed, so the text matches the router's own: "optimize" and
// "focus.stop" give "unknown operation: optimize.focus.stop".
std::string unknown_op_reply(std::string_view domain, std::string_view action) {
    std::string message = "unknown operation: ";
    message += domain;
    message += '.';
    message += action;
    return error_object_envelope("unknown_op", message);
}

std::string finish_ok_answer(nlohmann::json answer) {
    // The test matters because operator[] with a text key turns a null value into an object and
    // throws on an array.
    if (answer.is_object()) answer["ok"] = true;
    return dump_compact(answer);
}

std::expected<std::filesystem::path, std::string> parse_data_dir(const nlohmann::json& request, os::FileSystem& fs) {
    // Stays null when the request is not an object or lacks the member, so both cases share one
    // message with a value that is not text.
    const nlohmann::json* dir = nullptr;
    if (request.is_object()) {
        auto it = request.find("dataDir");
        if (it != request.end()) dir = &*it;
    }
    if (!dir || !dir->is_string()) return std::unexpected(std::string(R"(missing "dataDir")"));
    std::filesystem::path path = os::path_from_utf8(dir->get_ref<const std::string&>());
    // Refused before anything is created; a relative path would otherwise make folders under the
    // process's current directory. On Windows a path needs both a drive or share and a root, so
    // "C:data" is refused as well.
    if (!path.is_absolute()) return std::unexpected(std::string(R"("dataDir" must be an absolute path)"));
    if (auto made = fs.create_directories(path); !made)
        return std::unexpected("cannot create dataDir: " + made.error().message);
    return path;
}

std::expected<std::optional<nlohmann::json>, std::string> read_json_file(const std::filesystem::path& path,
                                                                        os::FileSystem& fs, std::uint64_t max_bytes) {
    auto text = fs.read_file(path, max_bytes);
    if (!text) {
        // An empty optional means that no file exists, which callers can treat as nothing saved
        // yet. A file holding the JSON value null gives a filled optional instead.
        if (text.error().not_found) return std::optional<nlohmann::json>{};
        return std::unexpected("read " + os::path_to_utf8(path) + ": " + text.error().message);
    }
    // Checked before parsing, so wrongly encoded bytes are reported as a read failure rather than
    // as corrupt JSON.
    if (!is_valid_utf8(*text))
        return std::unexpected("read " + os::path_to_utf8(path) + ": stream did not contain valid UTF-8");
    auto value = parse_json_depth_limited(*text);
    if (!value) return std::unexpected(os::path_to_utf8(path) + " is corrupt: " + value.error());
    return std::optional<nlohmann::json>(std::move(*value));
}

std::expected<void, std::string> write_json_atomically(const std::filesystem::path& path, const nlohmann::json& value,
                                                       os::FileSystem& fs) {
    // Non-ASCII text is written as it is. With the "replace" handler, invalid UTF-8 becomes U+FFFD
    // instead of making dump throw, so failures stay in the return value and the file passes the
    // UTF-8 check when read back.
    std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    auto replaced = os::replace_file(fs, path, text);
    if (!replaced)
        return std::unexpected((replaced.error().renaming ? "rename to " : "write ") + os::path_to_utf8(path) + ": " +
                               replaced.error().error.message);
    return {};
}

std::expected<std::optional<nlohmann::json>, std::string> read_json_at(const os::StateFolder& folder,
                                                                      const std::string& name, std::uint64_t max_bytes) {
    // The joined path is only for messages; the read itself names the file relative to the held
    // folder.
    const std::string path = os::join_path(folder.path(), name);
    auto text = folder.read(name, max_bytes);
    if (!text) {
        if (text.error().kind == os::IoKind::NotFound) return std::optional<nlohmann::json>{};
        return std::unexpected("read " + path + ": " + text.error().message);
    }
    if (!is_valid_utf8(*text)) return std::unexpected("read " + path + ": stream did not contain valid UTF-8");
    auto value = parse_json_depth_limited(*text);
    if (!value) return std::unexpected(path + " is corrupt: " + value.error());
    return std::optional<nlohmann::json>(std::move(*value));
}

std::expected<void, std::string> write_json_at(const os::StateFolder& folder, const std::string& name,
                                               const nlohmann::json& value) {
    // Must use the same dump settings as write_json_atomically, so that a file looks the same
    // whichever routine wrote it.
    std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto written = folder.write(name, text); !written)
        return std::unexpected("write " + os::join_path(folder.path(), name) + ": " + written.error().message);
    return {};
}

std::expected<os::StateFolder, std::string> open_data_folder(const std::filesystem::path& data_dir, os::FileOps& ops) {
    const std::string path = os::path_to_utf8(data_dir);
    auto data = os::StateFolder::open_data_folder(ops, path);
    if (!data) return std::unexpected("dataDir: " + os::folder_open_refusal(data.error(), path));
    return std::move(*data);
}

std::expected<std::optional<os::StateFolder>, std::string> open_store_folder(const os::StateFolder& data,
                                                                            const std::string& name, bool create) {
    auto folder = data.open(name, create);
    if (folder) return std::optional<os::StateFolder>(std::move(*folder));
    // A missing folder counts as "nothing" only when the caller did not ask for it to be made.
    // With `create`, the same error is a real failure, so a success then always holds a folder;
    // write_json relies on that.
    if (!create && folder.error().kind == os::IoKind::NotFound) return std::optional<os::StateFolder>{};
    const std::string path = os::join_path(data.path(), name);
    return std::unexpected("cannot open " + path + ": " + os::folder_open_refusal(folder.error(), path));
}

// Opens the data folder only. Whether the store folder exists is first found out by a call to
// folder().
std::expected<StoreDir, std::string> StoreDir::open(const std::filesystem::path& data_dir, std::string name,
                                                    os::FileOps& ops) {
    auto data = open_data_folder(data_dir, ops);
    if (!data) return std::unexpected(data.error());
    return StoreDir(std::move(*data), std::move(name));
}

std::expected<std::optional<os::StateFolder>, std::string> StoreDir::folder(bool create) const {
    // Once a folder is held, `create` no longer matters and later calls get a copy of the same
    // held folder without opening it again by name.
    if (folder_) return folder_;
    auto opened = open_store_folder(data_, name_, create);
    if (!opened) return std::unexpected(opened.error());
    // A missing folder is stored as empty, the same as not yet opened, so it is looked for again
    // next time: folder(false) may give nothing and a later folder(true) then makes it.
    folder_ = std::move(*opened);
    return folder_;
}

std::expected<std::optional<nlohmann::json>, std::string> StoreDir::read_json(const std::string& file,
                                                                             std::uint64_t max_bytes) const {
    // Reading never makes the folder, so a request that only reads leaves no empty store behind.
    auto held = folder(false);
    if (!held) return std::unexpected(held.error());
    if (!*held) return std::optional<nlohmann::json>{};
    return read_json_at(**held, file, max_bytes);
}

std::expected<void, std::string> StoreDir::write_json(const std::string& file, const nlohmann::json& value) const {
    auto held = folder(true);
    if (!held) return std::unexpected(held.error());
    // The first star unwraps the result and the second the optional, which is not tested because
    // folder(true) gives either a folder or an error.
    return write_json_at(**held, file, value);
}

}  // namespace vorn
