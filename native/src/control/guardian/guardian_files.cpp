/*
 * Reads and writes the guardian's JSON files through one `StoreDir` and turns the state file's
 * JSON into a `GuardianState` and back. A change runs as one sequence under a `GuardianLock`: load
 * the state, edit it, then save it with the loaded copy passed as `before`, which decides the
 * order of the two writes. The writing functions do not take the lock themselves, so the caller
 * has to hold it across the whole sequence. policy.json is derived from the state on each save and
 * is not read back here.
 */
#include "control/guardian/guardian_files.h"

#include <chrono>
#include <set>

#include "control/mod.h"

namespace vorn::guardian {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxLogEntries = 500;
constexpr auto kLockWait = std::chrono::seconds(10);

// One queue for the whole process: threads take turns only because each `take` passes this same
// object.
os::LockQueue& guardian_queue() {
    static os::LockQueue queue;
    return queue;
}

constexpr const char* kStateFile = "state.json";
constexpr const char* kPolicyFile = "policy.json";
constexpr const char* kLogFile = "log.json";
constexpr const char* kBaselineFile = "baseline.json";

// Three outcomes: an error when the file cannot be used, an empty optional when it is missing,
// otherwise the parsed JSON. Callers must test the outer result before the inner one.
std::expected<std::optional<json>, std::string> read_file(const GuardianDir& dir, const char* name,
                                                          std::uint64_t max_bytes = kStateFileMaxBytes) {
    return dir.read_json(name, max_bytes);
}

std::expected<void, std::string> write_file(const GuardianDir& dir, const char* name, const json& value) {
    return dir.write_json(name, value);
}

// The signals whose policy the care grant would read as granting.
std::set<std::string> granting_signals(const GuardianState& state) {
    std::set<std::string> out;
    // A pause, or no enabled policy at all, empties the whole set, whatever the single policies
    // say.
    if (state.paused || !any_policy_enabled(state.policies)) return out;
    for (const auto& row : signal_catalogue()) {
        // Goes through the catalogue and uses the effective class, as `build_policy_document`
        // does. The two must stay in step, or the write order would be chosen from a different
        // grant than policy.json shows.
        SignalPolicy policy = policy_of_signal(state.policies, row.signal);
        if (policy.enabled && effective_class(row, policy.klass) == "B") out.insert(std::string(row.signal));
    }
    return out;
}

// A subset test, not a count: going from {a, b} to {a} passes, going from {a, b} to {a, c} does
// not. Pausing always passes, since the new set is then empty.
bool grants_no_more(const GuardianState& after, const std::optional<GuardianState>& before) {
    // With the earlier state unknown the change is treated as a reduction, so policy.json is
    // replaced first.
    if (!before) return true;
    const auto now = granting_signals(after);
    const auto was = granting_signals(*before);
    for (const auto& s : now)
        if (!was.contains(s)) return false;
    return true;
}

}  // namespace

std::expected<GuardianDir, std::string> open_guardian_dir(const std::filesystem::path& data_dir) {
    return StoreDir::open(data_dir, "guardian");
}

std::expected<std::filesystem::path, std::string> ensure_guardian_dir(const std::filesystem::path& data_dir) {
    auto dir = open_guardian_dir(data_dir);
    if (!dir) return std::unexpected(dir.error());
    auto folder = dir->folder(true);
    if (!folder) return std::unexpected(folder.error());
    return os::path_from_utf8((*folder)->path());
}

std::expected<std::optional<json>, std::string> read_guardian_baseline(const GuardianDir& dir) {
    return read_file(dir, kBaselineFile);
}

std::expected<void, std::string> write_guardian_baseline(const GuardianDir& dir, const json& baseline) {
    return write_file(dir, kBaselineFile, baseline);
}

std::expected<GuardianLock, ControlError> GuardianLock::take(const GuardianDir& dir) {
    auto folder = dir.folder(true);
    if (!folder) return std::unexpected(ControlError{"io", folder.error()});
    const ControlError busy{"busy", "another Vorn is changing the guardian in this data folder; try again"};
    // Threads of this process take turns (a holder keeps it only for one load, change and save), and the wait
    // for the turn and for another process has one deadline.
    auto lock = (*folder)->lock(guardian_queue(), "guardian.lock", kLockWait, std::chrono::milliseconds(2));
    if (lock) return GuardianLock(std::move(*lock));
    // Separates a lock that someone else holds, where trying again can help, from a real
    // input/output failure.
    if (lock.error().held_elsewhere) return std::unexpected(busy);
    return std::unexpected(ControlError{"io", "guardian lock: " + lock.error().message});
}

// Lenient by field: a value of the wrong type leaves that field at its default and the rest is
// still read. With {"paused": "yes"} the flag stays false.
GuardianState state_from_json(const json& document) {
    GuardianState state;
    if (!document.is_object()) return state;
    if (auto p = document.find("paused"); p != document.end() && p->is_boolean()) state.paused = p->get<bool>();
    if (auto r = document.find("lastRun"); r != document.end() && !r->is_null()) state.last_run = *r;
    auto policies = document.find("policies");
    if (policies == document.end() || !policies->is_object()) return state;
    for (const auto& [id, stored] : policies->items()) {
        // Ids outside the catalogue are dropped here, so the next save writes state.json without
        // them.
        if (!find_signal(id)) continue;
        SignalPolicy policy;
        // A known id whose stored value is not an object still gets an entry, holding the default
        // policy.
        if (stored.is_object()) {
            // JSON of another type compares unequal to these strings, so the conversion below only
            // ever sees one of the three letters.
            if (auto c = stored.find("class"); c != stored.end() && (*c == "A" || *c == "B" || *c == "C"))
                policy.klass = c->get<std::string>();
            if (auto t = stored.find("thresholds"); t != stored.end() && t->is_object())
                for (const auto& [name, value] : t->items())
                    if (value.is_number()) policy.thresholds[name] = value.get<double>();
            if (auto e = stored.find("enabled"); e != stored.end() && e->is_boolean()) policy.enabled = e->get<bool>();
        }
        state.policies[id] = std::move(policy);
    }
    return state;
}

std::expected<GuardianState, std::string> load_guardian_state(const GuardianDir& dir) {
    auto read = read_file(dir, kStateFile);
    // An unreadable file is passed on as an error and not taken for a missing one; otherwise the
    // next save would replace the user's policies with defaults.
    if (!read) return std::unexpected(read.error());
    if (!*read) return GuardianState{};
    return state_from_json(**read);
}

json state_document(const GuardianState& state) {
    json policies = json::object();
    for (const auto& [id, policy] : state.policies) {
        json thresholds = json::object();
        for (const auto& [name, value] : policy.thresholds) thresholds[name] = value;
        policies[id] = {{"class", policy.klass}, {"enabled", policy.enabled}, {"thresholds", thresholds}};
    }
    // No last run is written as null, which `state_from_json` skips, so a save and a load give
    // none again.
    return {{"lastRun", state.last_run ? *state.last_run : json(nullptr)},
            {"paused", state.paused},
            {"policies", policies},
            {"version", 1}};
}

// Writes a row for every catalogue signal, stored or not, so a reader needs no defaults of its
// own. During a pause "enabled" keeps its value; only the "paused" fields change.
json build_policy_document(const GuardianState& state) {
    json policies = json::object();
    for (const auto& row : signal_catalogue()) {
        SignalPolicy policy = policy_of_signal(state.policies, row.signal);
        json kinds = json::array();
        if (row.action) kinds.push_back(std::string(*row.action));
        policies[std::string(row.signal)] = {{"class", effective_class(row, policy.klass)},
                                             {"enabled", policy.enabled},
                                             {"kinds", kinds},
                                             {"paused", state.paused}};
    }
    return {{"enabled", any_policy_enabled(state.policies)},
            {"paused", state.paused},
            {"policies", policies},
            {"revoked", false},
            {"version", 1}};
}

std::expected<void, std::string> save_guardian_state(const GuardianDir& dir, const GuardianState& state,
                                                     const std::optional<GuardianState>& before) {
    const bool policy_first = grants_no_more(state, before);
    auto write_state = [&] { return write_file(dir, kStateFile, state_document(state)); };
    auto write_policy = [&] { return write_file(dir, kPolicyFile, build_policy_document(state)); };
    // Disabling a granting signal writes policy.json first: if state.json then fails, the grant is
    // already gone. Enabling one writes state.json first: if policy.json then fails, the new grant
    // has not appeared. A failed first write leaves the second file untouched.
    if (auto first = policy_first ? write_policy() : write_state(); !first) return first;
    return policy_first ? write_state() : write_policy();
}

std::expected<std::string, std::string> set_aside_damaged(const GuardianDir& dir, const std::string& name,
                                                          std::uint64_t now_ms) {
    auto folder = dir.folder(true);
    if (!folder) return std::unexpected(folder.error());
    const std::string base = name + ".damaged-" + std::to_string(now_ms);
    // The names tried are "<base>", "<base>-2", "<base>-3" and so on. Only a taken name moves on
    // to the next; another failure would repeat for each name, so it ends the loop.
    for (int n = 1; n <= 999; ++n) {
        const std::string to = n == 1 ? base : base + "-" + std::to_string(n);
        auto moved = (*folder)->set_aside(name, to);
        if (moved) return to;
        if (moved.error().kind != os::IoKind::AlreadyExists) return std::unexpected(moved.error().message);
    }
    return std::unexpected(std::string("no free name to set the damaged file aside"));
}

std::expected<json, std::string> read_guardian_log(const GuardianDir& dir, std::size_t limit) {
    auto read = read_file(dir, kLogFile, kLogFileMaxBytes);
    if (!read) return std::unexpected(read.error());
    json out = json::array();
    if (!*read || !(*read)->is_object()) return out;
    auto entries = (*read)->find("entries");
    if (entries == (*read)->end() || !entries->is_array()) return out;
    // Entries are stored oldest first, so walking backwards gives the newest: with [1, 2, 3] and a
    // limit of 2 the answer is [3, 2].
    for (auto it = entries->rbegin(); it != entries->rend() && out.size() < limit; ++it) out.push_back(*it);
    return out;
}

std::expected<std::optional<std::string>, std::string> append_guardian_log(const GuardianDir& dir, json entry,
                                                                           std::uint64_t at_ms) {
    if (auto folder = dir.folder(true); !folder) return std::unexpected(folder.error());
    std::optional<std::string> warning;
    json entries = json::array();
    auto read = read_file(dir, kLogFile, kLogFileMaxBytes);
    if (!read) {
        // A damaged log would refuse every later entry; it is kept aside and a new one begins.
        auto moved = set_aside_damaged(dir, kLogFile, at_ms);
        // When the damaged log cannot be moved the append fails, because writing now would destroy
        // the only copy.
        if (!moved) return std::unexpected(read.error() + "; it could not be set aside: " + moved.error());
        warning = "The guardian log could not be read (" + read.error() + "); it was kept as " + *moved +
                  " and a new log was started.";
    } else if (*read && (*read)->is_object()) {
        if (auto e = (*read)->find("entries"); e != (*read)->end() && e->is_array()) entries = std::move(*e);
    }
    // Replaces an "atMs" the caller may have put in the entry.
    entry["atMs"] = at_ms;
    entries.push_back(std::move(entry));
    // Drops from the front, where the oldest are: 501 entries lose one, 520 lose twenty. The
    // comparison also keeps the unsigned subtraction from wrapping.
    if (entries.size() > kMaxLogEntries)
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - kMaxLogEntries));
    if (auto written = write_file(dir, kLogFile, json{{"entries", std::move(entries)}, {"version", 1}}); !written)
        return std::unexpected(written.error());
    return warning;
}

}  // namespace vorn::guardian
