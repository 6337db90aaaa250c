/*
 * Works out, for an application path or a bundle id, whether the item may be handled, which
 * leftovers belong to it, whether it runs and when it was last used. Disk and tool access goes
 * through AppsEnv, and a failed read or tool run comes back as an empty result. The search for
 * leftovers goes from id to path and leftover_bundle_id goes back from path to id, so their naming
 * rules must change together. The last-used date passes from the metadata tool through
 * parse_last_used to days_from_civil.
 */
#include "control/cleanup/app_items.h"

#include <algorithm>
#include <charconv>

#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/cleanup/app_ids.h"
#include "os/dir_reader.h"
#include "os/process_paths.h"

namespace vorn::cleanup {
namespace {

// 4 MiB, the largest Info.plist accepted, whether it is read as text or given to the tool.
constexpr std::uint64_t kPlistLimit = 4194304;

// One folder below the home where an entry is named after the bundle id plus `suffix`; `klass` and
// `what` are copied into the candidate.
struct LeftoverPlace {
    const char* folder;
    const char* suffix;
    const char* klass;
    const char* what;
};

// A suffix added here must also be stripped by leftover_bundle_id or bundle_id_from_file_name;
// otherwise the path no longer leads back to the id it was built from, and the checks on leftovers
// refuse it.
constexpr LeftoverPlace kLeftoverPlaces[] = {
    {"Library/Caches", "", "cache", "Temporary files the app kept to run faster"},
    {"Library/HTTPStorages", "", "cache", "Saved web connection data"},
    {"Library/WebKit", "", "cache", "Saved web content the app displayed"},
    {"Library/Logs", "", "cache", "Log files the app wrote"},
    {"Library/Saved Application State", ".savedState", "cache", "Which windows the app had open"},
    {"Library/Preferences", ".plist", "settings", "The app's saved settings"},
    {"Library/Application Scripts", "", "settings", "Helper scripts the app installed"},
    {"Library/Application Support", "", "data", "Data the app saved (accounts, history, downloads)"},
    {"Library/Containers", "", "data", "The app's private data (sandbox container)"},
};
// Kept out of the table because entries here may carry group and team prefixes, so they are found
// by listing the folder and not by building a name.
constexpr const char* kGroupContainers = "Library/Group Containers";

// `home` joined with a "/"-separated relative path, one piece at a time.
std::string under(const std::string& home, std::string_view relative) {
    std::string out = home;
    std::size_t start = 0;
    while (start <= relative.size()) {
        auto slash = relative.find('/', start);
        std::string_view piece = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                         : slash - start);
        // Empty pieces are skipped, so a doubled or trailing "/" changes nothing.
        if (!piece.empty()) out = os::join_path(out, piece);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Text counts as UTF-8 when the lossy conversion gives it back unchanged.
bool is_utf8(std::string_view text) { return utf8_lossy(text) == text; }

std::optional<std::string> run_tool(const AppsEnv& env, const std::string& program, std::vector<std::string> args) {
    os::ToolCommand command;
    command.program = program;
    command.args = std::move(args);
    command.time_limit = env.tool_limit;
    // Room for 1048576 bytes of output.
    command.stdout_cap = 1 << 20;
    command.capture_stderr = false;
    auto out = env.runner->run(command);
    // A run that fails, a non-zero exit code and output that is not UTF-8 all count as no answer,
    // so callers have one failure case to handle.
    if (!out || out->exit_code != 0 || !is_utf8(out->out)) return std::nullopt;
    return std::move(out->out);
}

std::optional<std::int64_t> read_int(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    // from_chars accepts a minus but not a plus, so the plus is stepped over here.
    if (*begin == '+') ++begin;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // The number must fill the whole text: "12x" gives nothing.
    if (ec != std::errc() || end != text.data() + text.size() || begin == end) return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(sep, start);
        // Empty pieces are kept, so "10::30" gives three pieces with an empty middle one, which
        // read_int then refuses.
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

AppsEnv system_apps_env() {
    // The pointers do not own what they point to. An AppsEnv filled in by hand needs `files` and
    // `runner` set before use, since the functions here dereference them directly.
    AppsEnv env;
    env.files = &os::default_file_ops();
    env.runner = &os::default_process_runner();
    env.running = [] { return os::running_executable_paths(); };
    return env;
}

std::string_view final_name(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    // Trailing separators are gone by now, so "/Applications/Notes.app/" gives "Notes.app" and "/"
    // gives an empty name. The result is a view into `path`.
    auto at = path.find_last_of("/\\");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view name_extension(std::string_view name) {
    auto dot = name.rfind('.');
    // A leading dot does not start an extension, so ".hidden" has none.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::optional<std::string> info_plist_value(const AppsEnv& env, const std::string& app_path, std::string_view key) {
    std::string plist = os::join_path(os::join_path(app_path, "Contents"), "Info.plist");
    auto st = env.files->status(plist);
    // The size is checked before reading, to avoid loading a huge file, and again afterwards,
    // because the file can change in between.
    if (!st || st->kind != os::NodeKind::File || st->size > kPlistLimit) return std::nullopt;
    auto text = env.files->read_file(plist, kPlistLimit);
    if (!text || text->size() > kPlistLimit) return std::nullopt;
    // Text is tried first, as it needs no process. A property list that is not UTF-8, such as most
    // binary ones, or whose text does not yield the key, goes on to the tool.
    if (is_utf8(*text)) {
        auto value = key == "CFBundleIdentifier" ? bundle_id_from_info_plist(*text) : info_plist_string(*text, key);
        if (value) return value;
    }
    // "raw" asks for the bare value and "-o -" sends it to standard output, which run_tool
    // returns.
    auto out = run_tool(env, env.plutil, {"-extract", std::string(key), "raw", "-o", "-", plist});
    if (!out) return std::nullopt;
    std::string value(trim_unicode_white_space(*out));
    if (value.empty() || value.find('$') != std::string::npos || value.size() >= 300) return std::nullopt;
    return value;
}

std::optional<std::string> app_exclusion_reason(std::string_view bundle_id) {
    // Both comparisons below are exact and against lower-case text, so the id is lower-cased
    // first.
    std::string id = unicode_lower(bundle_id);
    if (is_apple_bundle_id(id)) return "apple_app";
    // Matches the own id itself or followed by a dot, so helpers with a longer id are covered,
    // while an id that merely begins with the same letters is not.
    if (id == kOwnBundleId || (id.size() > kOwnBundleId.size() && id.compare(0, kOwnBundleId.size(), kOwnBundleId) == 0 &&
                               id[kOwnBundleId.size()] == '.'))
        return "vorn_itself";
    return std::nullopt;
}

std::vector<LeftoverCandidate> find_app_leftovers(const AppsEnv& env, const std::string& home,
                                                  const std::string& bundle_id) {
    std::vector<LeftoverCandidate> out;
    // The id becomes part of paths below; the syntax rule keeps separators and empty parts out of
    // it.
    if (!is_bundle_id_syntax(bundle_id)) return out;
    // These candidates are built without looking at the disk, so their paths may not exist.
    for (const auto& place : kLeftoverPlaces)
        out.push_back({os::join_path(under(home, place.folder), bundle_id + place.suffix), place.klass, place.what});
    std::string groups = under(home, kGroupContainers);
    auto names = env.files->list_names(groups);
    // An unreadable group folder still leaves the candidates from the table.
    if (!names) return out;
    // Sorted so that the result does not depend on the order of the directory listing.
    std::sort(names->begin(), names->end());
    std::string wanted = unicode_lower(bundle_id);
    // The lossy form of the name serves for the comparison alone; the path keeps the raw name,
    // which is the one that exists on disk.
    for (const auto& name : *names)
        if (bundle_id_from_file_name(utf8_lossy(name)) == wanted)
            out.push_back({os::join_path(groups, name), "data", "Data the app shares with its own helpers"});
    return out;
}

std::string leftover_bundle_id(std::string_view path) {
    std::string name = utf8_lossy(final_name(path));
    constexpr std::string_view kSaved = ".savedState";
    // ".savedState" is dropped here and ".plist" in bundle_id_from_file_name, so
    // "com.Example.App.savedState" gives "com.example.app".
    if (name.size() >= kSaved.size() && name.compare(name.size() - kSaved.size(), kSaved.size(), kSaved) == 0)
        name.resize(name.size() - kSaved.size());
    return bundle_id_from_file_name(name);
}

std::optional<std::string> inspect_app_bundle(const AppsEnv& env, std::string_view category, const std::string& path) {
    if (category == "app_leftover") {
        // A leftover is judged by its name alone, without reading the disk.
        std::string id = leftover_bundle_id(path);
        if (!is_bundle_id_syntax(id)) return "not_a_bundle_id";
        return app_exclusion_reason(id);
    }
    if (category == "app_bundle") {
        if (name_extension(final_name(path)) != "app") return "not_an_app";
        auto id = info_plist_value(env, path, "CFBundleIdentifier");
        // Without an id the exclusion rule cannot be applied, so the app is refused.
        if (!id) return "unreadable_bundle";
        return app_exclusion_reason(*id);
    }
    return std::nullopt;
}

bool app_is_running(const std::vector<std::string>& executables, std::string_view app_path) {
    std::string_view base = app_path;
    while (base.size() > 1 && is_separator(base.back())) base.remove_suffix(1);
    for (const auto& exe : executables) {
        if (exe.size() < base.size() || exe.compare(0, base.size(), base) != 0) continue;
        // The character after the prefix must be a separator:
        // "/Applications/Notes.app/Contents/MacOS/Notes" lies under "/Applications/Notes.app", but
        // "/Applications/Notes.app2/x" does not.
        if (exe.size() == base.size() || is_separator(exe[base.size()])) return true;
    }
    return false;
}

std::string app_display_name(std::string_view path) {
    std::string_view name = final_name(path);
    auto ext = name_extension(name);
    // The extra one is the dot. Just the last extension goes, so "a.b.app" gives "a.b".
    if (!ext.empty()) name.remove_suffix(ext.size() + 1);
    return utf8_lossy(name);
}

std::vector<std::string> default_app_dirs(const std::string& home) {
    return {std::string(1, os::kPathSeparator) + "Applications", os::join_path(home, "Applications")};
}

std::vector<std::string> app_leftover_roots() {
    std::vector<std::string> out;
    // Taken from the same table as the search, so the two lists cannot drift apart.
    for (const auto& place : kLeftoverPlaces) out.emplace_back(place.folder);
    out.emplace_back(kGroupContainers);
    return out;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before. `month` must be 1 to 12.
    std::int64_t y = month <= 2 ? year - 1 : year;
    // Rounds down for negative years too, so the year within the 400-year era stays between 0 and
    // 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the count at 1970-01-01. For that date y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> parse_last_used(std::string_view raw) {
    std::string_view text = trim_unicode_white_space(raw);
    auto space = text.find(' ');
    // The tool's "(null)" for a missing date has no space and ends here.
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view date = text.substr(0, space);
    std::string_view rest = text.substr(space + 1);
    std::string_view time = rest;
    // A time without a zone is taken as UTC.
    std::string_view zone = "+0000";
    if (auto second = rest.find(' '); second != std::string_view::npos) {
        time = rest.substr(0, second);
        zone = rest.substr(second + 1);
    }
    auto d = split(date, '-');
    auto t = split(time, ':');
    if (d.size() < 3 || t.size() < 3) return std::nullopt;
    auto year = read_int(d[0]), month = read_int(d[1]), day = read_int(d[2]);
    auto hour = read_int(t[0]), minute = read_int(t[1]), sec = read_int(t[2]);
    if (!year || !month || !day || !hour || !minute || !sec) return std::nullopt;
    // Second 60 is let through for leap seconds.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 ||
        *minute > 59 || *sec < 0 || *sec > 60)
        return std::nullopt;
    bool negative = !zone.empty() && zone.front() == '-';
    while (!zone.empty() && (zone.front() == '+' || zone.front() == '-')) zone.remove_prefix(1);
    std::int64_t offset = 0;
    if (zone.size() == 4) {
        for (char c : zone)
            if (c < '0' || c > '9') return std::nullopt;
        // "0530" gives 5 * 3600 + 30 * 60 = 19800 seconds.
        offset = ((zone[0] - '0') * 10 + (zone[1] - '0')) * 3600 + ((zone[2] - '0') * 10 + (zone[3] - '0')) * 60;
    }
    std::int64_t at = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *sec;
    // A zone ahead of UTC is subtracted: "1970-01-01 02:00:00 +0200" gives 7200 - 7200 = 0.
    return negative ? at + offset : at - offset;
}

std::optional<std::int64_t> last_used_date(const AppsEnv& env, const std::string& app_path) {
    // "-raw" leaves out the attribute name, so the answer is the bare date.
    auto out = run_tool(env, env.mdls, {"-raw", "-name", "kMDItemLastUsedDate", app_path});
    if (!out) return std::nullopt;
    return parse_last_used(*out);
}

}  // namespace vorn::cleanup
