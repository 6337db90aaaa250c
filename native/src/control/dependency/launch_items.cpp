/*
 * Finds launchd job files related to one application and records how firmly each is tied to it.
 * The search asks launchctl for the user's disabled jobs, then walks three folders, reads each
 * property list and hands the result to the matcher, which tries its rules in a fixed order and
 * takes the first that holds. Failures narrow the answer instead of ending it: without launchctl's
 * list the enabled state stays unset, a folder that cannot be opened is skipped, and an unreadable
 * file can still match by its name.
 */
#include "control/dependency/launch_items.h"

#include <algorithm>
#include <map>

#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/gamer/optimize.h"
#include "os/dir_reader.h"
#include "os/file_status.h"

namespace vorn {
namespace {

constexpr std::size_t kPlaceEntryLimit = 1000;

// Empty parts are kept: "a..b" gives "a", "" and "b", and empty text gives one empty part. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> dotted_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Lower case without blanks, as names are compared.
std::string normalised(std::string_view text) {
    std::string out = unicode_lower(text);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

// A file named just ".plist" does not count, since its only dot is the first character. The
// comparison is case-sensitive.
bool has_plist_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "plist";
}

}  // namespace

// "com.example.app.helper" gives "com.example"; text without a dot comes back whole.
std::string vendor_prefix(std::string_view identifier) {
    const auto parts = dotted_parts(identifier);
    if (parts.size() < 2) return std::string(identifier);
    return std::string(parts[0]) + "." + std::string(parts[1]);
}

// The order of the rules decides the result: bundle id, program path, app name, vendor prefix. A
// job that failed to parse has neither label nor program, which leaves the file name as its only
// evidence.
std::optional<LaunchItemMatch> match_launch_item(const std::expected<LaunchJob, PlistError>& job,
                                                 std::string_view file_name, const std::optional<std::string>& bundle_id,
                                                 const std::vector<std::string>& bundle_paths,
                                                 const std::vector<std::string>& candidate_names) {
    const std::optional<std::string> label = job ? job->label : std::nullopt;
    if (bundle_id) {
        const std::string prefix = *bundle_id + ".";
        // The file name is consulted here only when there is no label. The prefix ends in a dot,
        // so "com.example.app" matches "com.example.app.plist" but not
        // "com.example.application.plist".
        if (!label) {
            if (file_name == *bundle_id || file_name.starts_with(prefix))
                return LaunchItemMatch{false, "file name carries the bundle id " + *bundle_id + "; its contents could not be read",
                                       "high"};
        } else if (*label == *bundle_id || label->starts_with(prefix)) {
            return LaunchItemMatch{true, "label " + *label + " is or starts with the bundle id " + *bundle_id, {}};
        }
    }
    // The added slash keeps the bundle "/Applications/Foo.app" from claiming a program under
    // "/Applications/Foo.app2".
    if (job && job->program) {
        for (const auto& bundle : bundle_paths)
            if (*job->program == bundle || job->program->starts_with(bundle + "/"))
                return LaunchItemMatch{true, "its program lies inside the app bundle " + bundle, {}};
    }
    for (const auto& name : candidate_names) {
        const std::string wanted = normalised(name);
        // Names of one or two bytes would turn up in unrelated labels by chance, and an empty one
        // would match every text.
        if (wanted.size() <= 2) continue;
        std::vector<std::string> texts;
        if (label) texts.push_back(*label);
        if (job && job->program) texts.push_back(*job->program);
        if (!file_name.empty()) texts.emplace_back(file_name);
        // Both sides are normalised, so "My App" becomes "myapp" and is found in
        // "com.example.MyApp.agent".
        for (const auto& t : texts)
            if (normalised(t).find(wanted) != std::string::npos)
                return LaunchItemMatch{false, "label, program or file name contains the app name \"" + wanted + "\"",
                                       "medium"};
    }
    // Three parts are required on both sides, so "com.example.app" and "com.example.updater" match
    // through "com.example", while a label of just "com.example" does not.
    if (bundle_id && label && dotted_parts(*bundle_id).size() >= 3 && dotted_parts(*label).size() >= 3 &&
        vendor_prefix(*bundle_id) == vendor_prefix(*label))
        return LaunchItemMatch{false, "same vendor prefix (" + vendor_prefix(*bundle_id) + ") only", "low"};
    return std::nullopt;
}

LaunchSearch find_launch_items(ToolRunner& runner, std::uint32_t uid, const std::string& home,
                               const std::string& system_library, const std::optional<std::string>& bundle_id,
                               const std::vector<std::string>& bundle_paths,
                               const std::vector<std::string>& candidate_names) {
    LaunchSearch out;
    // Unset means launchctl gave no usable list. That differs from an empty list, which means that
    // no job is disabled.
    std::optional<std::map<std::string, bool>> disabled;
    auto listed = runner.run("/bin/launchctl", {"print-disabled", "gui/" + std::to_string(uid)});
    if (!listed) {
        out.limitation = "launchctl print-disabled failed (" + listed.error() + "): enabled state unknown";
    } else if (listed->code != 0) {
        out.limitation =
            "launchctl print-disabled exited " + std::to_string(listed->code) + ": enabled state unknown";
    } else {
        disabled = parse_launchctl_disabled(listed->out);
    }

    const std::pair<std::string, std::string> places[] = {
        {"user", os::join_path(os::join_path(home, "Library"), "LaunchAgents")},
        {"system_agent", os::join_path(system_library, "LaunchAgents")},
        {"system_daemon", os::join_path(system_library, "LaunchDaemons")},
    };
    auto reader = os::system_dir_reader();
    for (const auto& [scope, folder] : places) {
        auto listing = reader->open_dir(folder);
        if (!listing) continue;
        std::vector<std::string> names;
        os::DirEntry entry;
        os::DirError error;
        // Failed reads and entries without the extension count too, so a listing that keeps
        // failing still ends. Sorting comes later, so in a larger folder the listing's own order
        // decides which entries are seen.
        for (std::size_t seen = 0; seen < kPlaceEntryLimit; ++seen) {
            const auto next = (*listing)->next(entry, error);
            if (next == os::DirListing::Next::End) break;
            if (next == os::DirListing::Next::Entry && has_plist_extension(entry.name)) names.emplace_back(entry.name);
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const std::string path = os::join_path(folder, name);
            auto status = os::file_status(path, false);
            if (!status || status->kind != os::StatusKind::File) continue;
            LaunchItem item;
            // The converted text is for the answer only; the file is opened through the
            // unconverted path.
            item.path = utf8_lossy(path);
            item.scope = scope;
            const std::string file_name = utf8_lossy(name);
            // Read through one handle that follows no link, whatever the name names by now.
            auto bytes = read_plist_file(path);
            if (!bytes)
                item.job = std::unexpected(bytes.error().too_large
                                               ? PlistError{PlistError::Kind::TooLarge, {}}
                                               : PlistError{PlistError::Kind::Malformed, "unreadable: " + bytes.error().message});
            else
                item.job = read_launchd_plist(*bytes);
            auto match = match_launch_item(item.job, file_name, bundle_id, bundle_paths, candidate_names);
            if (!match) continue;
            item.match = std::move(*match);
            const std::optional<std::string> label = item.job ? item.job->label : std::nullopt;
            item.apple = (label && label->starts_with("com.apple.")) || file_name.starts_with("com.apple.");
            // The disabled list was asked for the user's own domain and is keyed by label, so
            // other scopes and jobs without a label stay undetermined. A label missing from the
            // list counts as enabled.
            if (scope == "user" && label && disabled) {
                auto it = disabled->find(*label);
                item.enabled = it == disabled->end() ? true : !it->second;
            }
            out.items.push_back(std::move(item));
        }
    }
    return out;
}

}  // namespace vorn
