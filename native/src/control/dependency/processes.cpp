/*
 * Turns the text of a process listing into records and answers questions about them: which make up
 * an application, what descends from them, what role each has and why one is protected.
 * parse_ps_lines builds the table; select_app_processes returns indices into it, which can seed
 * collect_process_tree, so the table must not change while they are in use. Lists of bundle paths
 * must stay in byte order, because they are searched by bisection. No state is kept between calls.
 */
#include "control/dependency/processes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_set>

#include "base/unicode_text.h"
#include "control/dependency/plist.h"
#include "control/gamer/optimize.h"

namespace vorn {
namespace {

// Takes one optional "+" and then decimal digits only. A number too large for T yields nothing
// instead of wrapping: "+42" gives 42, while "4294967296" fails for a 32-bit id.
template <class T>
std::optional<T> read_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Commas become points first, since from_chars ignores the locale: "12,5" is read as 12.5. The
// sign is taken off by hand because from_chars refuses a leading "+". Words such as "inf" and
// "nan" do parse, so the caller must check that the result is finite.
std::optional<double> read_percent(std::string_view field) {
    std::string text(field);
    std::replace(text.begin(), text.end(), ',', '.');
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return negative ? -value : value;
}

bool has_dot_dot_component(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The vector must be in byte order; on an unsorted one the binary search can miss a value that is
// present.
bool contains(const std::vector<std::string>& sorted, const std::string& value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

const ProcessRecord* find_pid(const std::vector<ProcessRecord>& table, std::uint32_t pid) {
    for (const auto& r : table)
        if (r.pid == pid) return &r;
    return nullptr;
}

}  // namespace

bool is_bundle_identifier(std::string_view text) {
    if (text.empty() || text.size() > 200 || text.front() == '-') return false;
    std::size_t parts = 0, start = 0;
    // The bound includes the size itself so that a trailing dot is seen: for "com.a." the last
    // pass starts at 6, finds an empty part and refuses the text.
    while (start <= text.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        ++parts;
        start = end + 1;
    }
    return parts >= 2;
}

// Both results are views into the argument's text. The rest keeps its leading white space, which
// the next call skips: " 12 1 x" gives "12" and " 1 x".
std::optional<std::pair<std::string_view, std::string_view>> next_ps_field(std::string_view rest) {
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t next = pos;
        if (!is_unicode_white_space(utf8_next(rest, next))) break;
        pos = next;
    }
    if (pos >= rest.size()) return std::nullopt;
    std::size_t end = pos;
    while (end < rest.size()) {
        std::size_t next = end;
        if (is_unicode_white_space(utf8_next(rest, next))) break;
        end = next;
    }
    return std::pair{rest.substr(pos, end - pos), rest.substr(end)};
}

std::vector<ProcessRecord> parse_ps_lines(std::string_view text) {
    std::vector<ProcessRecord> table;
    std::unordered_set<std::uint32_t> seen;
    std::size_t start = 0;
    while (start < text.size() && table.size() < kProcessLimit) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Only five fields are split off, because the path that follows may contain spaces. In "42
        // 1 501 2,5 1024 /Applications/My App.app/Contents/MacOS/My App" everything after "1024"
        // is the path, and the name becomes "My App".
        std::string_view fields[5];
        std::string_view rest = line;
        bool complete = true;
        for (auto& field : fields) {
            auto next = next_ps_field(rest);
            if (!next) {
                complete = false;
                break;
            }
            field = next->first;
            rest = next->second;
        }
        if (!complete) continue;
        const auto pid = read_unsigned<std::uint32_t>(fields[0]);
        const auto ppid = read_unsigned<std::uint32_t>(fields[1]);
        const auto uid = read_unsigned<std::uint32_t>(fields[2]);
        const auto cpu = read_percent(fields[3]);
        const auto rss = read_unsigned<std::uint64_t>(fields[4]);
        if (!pid || !ppid || !uid || !cpu || !rss) continue;
        const std::string_view path = trim_unicode_white_space(rest);
        if (path.empty() || !std::isfinite(*cpu) || path.find('\0') != std::string_view::npos) continue;
        // Comes after the other checks so that a rejected line does not claim its pid. The first
        // valid line with a pid wins, and find_pid relies on there being no second.
        if (!seen.insert(*pid).second) continue;
        ProcessRecord record;
        record.path = std::string(path);
        const auto slash = path.rfind('/');
        record.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
        record.cpu_percent = *cpu < 0 ? 0.0 : *cpu;
        record.rss_kib = *rss;
        record.pid = *pid;
        record.ppid = *ppid;
        record.uid = *uid;
        table.push_back(std::move(record));
    }
    return table;
}

// Bundle paths are compared as text and extended to the path of a file to read, so one with a ".."
// component, which could lead elsewhere than it appears to, counts as no bundle.
std::optional<std::string> bundle_of_process(const ProcessRecord& record) {
    auto bundle = app_bundle_of(record.path);
    if (!bundle || has_dot_dot_component(*bundle)) return std::nullopt;
    return bundle;
}

std::string app_name_from_bundle(std::string_view bundle) {
    const auto slash = bundle.rfind('/');
    std::string_view last = slash == std::string_view::npos ? bundle : bundle.substr(slash + 1);
    if (last.ends_with(".app")) last.remove_suffix(4);
    return std::string(last);
}

// Failures are reported in note, with the other fields left unset. A list that parses but lacks
// the keys, or whose top value is not a dict, leaves all three unset.
BundleInfo read_bundle_info(const std::string& bundle) {
    const std::string file = bundle + "/Contents/Info.plist";
    BundleInfo info;
    auto bytes = read_plist_file(file);
    if (!bytes) {
        info.note = bytes.error().too_large ? file + " unreadable: TooLarge" : file + ": " + bytes.error().message;
        return info;
    }
    auto top = parse_xml_plist(*bytes);
    if (!top) {
        info.note = top.error().kind == PlistError::Kind::Binary
                        ? file + " is a binary plist (not read); bundle id unknown from it"
                        : file + " unreadable: " + plist_error_text(top.error());
        return info;
    }
    // An identifier that is not a dotted name would tie every job or folder that begins with it to the app.
    if (const PlistValue* id = top->find("CFBundleIdentifier");
        id && id->kind == PlistValue::Kind::String && is_bundle_identifier(id->text))
        info.identifier = id->text;
    const PlistValue* name = top->find("CFBundleDisplayName");
    if (!name) name = top->find("CFBundleName");
    if (name && name->kind == PlistValue::Kind::String) info.name = name->text;
    return info;
}

// A pid takes precedence over a bundle identifier, and that over a name; the fields are not
// combined. Only a missing pid is an error: the other modes return an empty selection when nothing
// matches.
std::expected<ProcessSelection, std::string> select_app_processes(const std::vector<ProcessRecord>& table,
                                                                  const DependencyTarget& target) {
    ProcessSelection selection;
    if (target.pid) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < table.size() && !found; ++i)
            if (table[i].pid == *target.pid) found = i;
        if (!found) return std::unexpected("pid " + std::to_string(*target.pid) + " is not running");
        selection.direct.push_back(*found);
        if (auto bundle = bundle_of_process(table[*found])) {
            for (std::size_t i = 0; i < table.size(); ++i)
                if (i != *found && bundle_of_process(table[i]) == bundle) selection.direct.push_back(i);
            selection.bundles.push_back(*bundle);
        }
        return selection;
    }

    // The set drops repeats and yields the paths in byte order, so selection.bundles, filled from
    // it in sequence, can be searched by contains. The cap of 2000 counts records that have a
    // bundle, not distinct bundles.
    std::set<std::string> candidate_set;
    std::size_t bundle_records = 0;
    for (const auto& record : table) {
        if (bundle_records == 2000) break;
        if (auto bundle = bundle_of_process(record)) {
            ++bundle_records;
            candidate_set.insert(*bundle);
        }
    }
    const std::vector<std::string> candidates(candidate_set.begin(), candidate_set.end());

    if (target.bundle_id) {
        // Each candidate costs an attempt to read a file, hence the cap of 400. An unset
        // identifier never equals the requested one.
        for (std::size_t i = 0; i < candidates.size() && i < 400; ++i)
            if (read_bundle_info(candidates[i]).identifier == *target.bundle_id)
                selection.bundles.push_back(candidates[i]);
        for (std::size_t i = 0; i < table.size(); ++i)
            if (auto bundle = bundle_of_process(table[i]); bundle && contains(selection.bundles, *bundle))
                selection.direct.push_back(i);
        return selection;
    }

    const std::string& name = target.name.value_or("");
    const std::string query = unicode_lower(name);
    for (const auto& c : candidates)
        if (unicode_lower(app_name_from_bundle(c)) == query) selection.bundles.push_back(c);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto bundle = bundle_of_process(table[i]);
        // A selected bundle or the full process name makes a record direct; a partial match makes
        // it only similar. With "note", a process named "Notebook Helper" is similar unless its
        // bundle was selected. Queries of one or two bytes get no partial matching.
        if ((bundle && contains(selection.bundles, *bundle)) || ascii_case_equal(table[i].name, name)) {
            selection.direct.push_back(i);
        } else if (query.size() > 2 && (unicode_lower(table[i].name).find(query) != std::string::npos ||
                                        unicode_lower(table[i].path).find("/" + query) != std::string::npos)) {
            selection.similar.push_back(i);
        }
    }
    return selection;
}

std::vector<std::size_t> collect_process_tree(const std::vector<ProcessRecord>& table,
                                              const std::vector<std::size_t>& seeds) {
    std::unordered_set<std::size_t> members(seeds.begin(), seeds.end());
    std::vector<std::uint32_t> stack;
    for (std::size_t s : seeds) stack.push_back(table[s].pid);
    while (!stack.empty()) {
        const std::uint32_t id = stack.back();
        stack.pop_back();
        // A descendant is pushed only when it is new to members, so parent ids that form a cycle
        // cannot keep the loop running. The whole table is scanned for each pid popped.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].ppid == id && table[i].pid != table[i].ppid && members.insert(i).second)
                stack.push_back(table[i].pid);
    }
    std::vector<std::size_t> out(members.begin(), members.end());
    std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) { return table[a].pid < table[b].pid; });
    return out;
}

// Takes bundles in byte order. With "/Applications/Foo.app" among them as the record's bundle,
// "Contents/MacOS/Foo" inside it is main and a file under "Contents/Frameworks/" is a helper.
// is_direct matters only for a process without a bundle.
std::string classify_process_role(const ProcessRecord& record, const std::vector<std::string>& bundles,
                                  bool is_direct) {
    const auto bundle = bundle_of_process(record);
    if (!bundle) return is_direct ? "main" : "helper";
    if (!contains(bundles, *bundle)) return "helper";
    const std::string_view after = std::string_view(record.path).substr(bundle->size());
    if (!after.starts_with("/Contents/MacOS/")) return "helper";
    // 16 is the length of "/Contents/MacOS/". An app or XPC service nested below that directory is
    // still a helper.
    const std::string_view rest = after.substr(16);
    if (rest.find(".app/") != std::string_view::npos || rest.find(".xpc/") != std::string_view::npos) return "helper";
    return "main";
}

// The first rule that applies supplies the reason, so their order decides the wording: a root
// process is reported as root's even when uid is itself 0.
std::optional<std::string> classify_process_owner(const ProcessRecord& record, const std::vector<ProcessRecord>& table,
                                                  std::uint32_t uid, std::uint32_t engine_pid) {
    static constexpr std::string_view kSystemNames[] = {"kernel_task", "launchd",        "WindowServer", "Finder",
                                                        "Dock",        "loginwindow", "SystemUIServer"};
    if (record.pid < 2) return "launchd (pid 1) or kernel";
    for (auto n : kSystemNames)
        if (record.name == n) return record.name + " is required by the system";
    if (record.uid == 0) return "owned by root (system process)";
    if (record.uid != uid) return "not owned by the current user";
    if (record.pid == engine_pid) return "Vorn itself";
    // Is the record an ancestor of the engine?
    std::uint32_t id = engine_pid;
    // Climbs from the engine, so a more distant ancestor is reported as a parent too. With engine
    // 500, its parent 400 and grandparent 300, record 300 is found on the second step. The 64
    // steps bound the walk if parent ids form a cycle.
    for (int step = 0; step < 64; ++step) {
        const ProcessRecord* r = find_pid(table, id);
        if (!r || r->ppid < 2) break;
        if (r->ppid == record.pid) return "parent process of Vorn";
        id = r->ppid;
    }
    // Is the engine an ancestor of the record?
    id = record.ppid;
    // The id is compared before it is looked up, so a direct child is recognised even when the
    // engine has no row in the table.
    for (int step = 0; step < 64; ++step) {
        if (id == engine_pid) return "child process of Vorn";
        const ProcessRecord* r = find_pid(table, id);
        if (!r || r->ppid < 2) break;
        id = r->ppid;
    }
    for (std::string_view prefix : {"/System/Library/", "/usr/libexec/", "/usr/sbin/", "/sbin/"})
        if (record.path.starts_with(prefix)) return "system executable path";
    return std::nullopt;
}

}  // namespace vorn
