/*
 * Reads, writes and orders experiment records, and guards them with a lock. Most calls come in two
 * forms: one works on an open StoreDir, the other takes a path, creates the data folder if needed,
 * opens the store and hands over to the first. The JSON readers turn a missing or mistyped field
 * into null, no value or a fallback, so callers can walk a damaged record without exceptions.
 * Loading and saving do not take ExperimentsLock themselves; a caller that reads, changes and
 * saves a record has to hold it across all three steps.
 */
#include "control/experiments/records.h"

#include <chrono>

#include "control/mod.h"
#include "os/file_system.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

// One queue for the whole process, so that each ExperimentsLock taken in it waits in the same
// line.
os::LockQueue& experiments_queue() {
    static os::LockQueue queue;
    return queue;
}

constexpr auto kLockWait = std::chrono::seconds(5);

}  // namespace

// Yields a shared null when value is no object or lacks the key, so calls can be nested:
// member(member(r, "result"), "verdict") is null while there is no result. The reference otherwise
// points into value and must not outlive it, so do not keep one taken from a temporary.
const json& member(const json& value, const char* key) {
    static const json none;
    if (!value.is_object()) return none;
    auto it = value.find(key);
    return it == value.end() ? none : *it;
}

// Accepts both ways the JSON library holds integers, since a value set from a signed variable is
// not stored as unsigned. Negative numbers and fractions, even 5.0, give no value.
std::optional<std::uint64_t> unsigned_value(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::int64_t> signed_member(const json& value, const char* key) {
    const json& v = member(value, key);
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // A larger number would turn negative in the cast below, so it counts as absent.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// Keeps the named fields and drops the rest, lifting "pressure" out of "memory". "samples" and
// "topProcesses" keep their names, so samples_total and find_process_row work on stored records as
// on fresh measurements.
json measurement_record(const json& measurement) {
    return json{{"at", member(measurement, "at")},
                {"samples", member(measurement, "samples")},
                {"intervalMs", member(measurement, "intervalMs")},
                {"metrics", member(measurement, "metrics")},
                {"topProcesses", member(measurement, "topProcesses")},
                {"pressure", member(member(measurement, "memory"), "pressure")}};
}

// Keeps what base already holds and overwrites just these four keys; a base that is no object is
// replaced by an empty one.
json verdict_record(json base, std::string_view verdict, std::string_view reason, json numbers, json comparable) {
    if (!base.is_object()) base = json::object();
    base["verdict"] = verdict;
    base["reason"] = reason;
    base["numbers"] = std::move(numbers);
    base["comparable"] = std::move(comparable);
    return base;
}

std::uint64_t samples_total(const json& measurements) {
    std::uint64_t total = 0;
    if (!measurements.is_array()) return 0;
    for (const auto& m : measurements)
        total += unsigned_value(member(m, "samples")).value_or(0);
    return total;
}

std::optional<json> find_process_row(const json& measurements, std::uint64_t pid, std::string_view name) {
    if (!measurements.is_array()) return std::nullopt;
    // Searches from the last measurement back, so the newest matching row wins. Pid and name must
    // both match, because the system can give a pid to another program after the first one ends.
    for (auto m = measurements.rbegin(); m != measurements.rend(); ++m) {
        json rows = member(*m, "topProcesses");
        if (!rows.is_array()) continue;
        for (const auto& row : rows) {
            const json& p = member(row, "pid");
            const json& n = member(row, "name");
            if (unsigned_value(p) == pid && n.is_string() &&
                n.get_ref<const std::string&>() == name)
                return row;
        }
    }
    return std::nullopt;
}

std::uint64_t int_arg_clamped(const json& request, const char* key, std::uint64_t fallback, std::uint64_t low,
                              std::uint64_t high) {
    const json& v = member(request, key);
    // The fallback stands in for a missing, negative or non-integer value; a readable one outside
    // the range is moved to the nearest limit. With limits 3 to 20 and fallback 5, 2 gives 3, 50
    // gives 20 and -1 gives 5.
    std::uint64_t value = unsigned_value(v).value_or(fallback);
    return value < low ? low : value > high ? high : value;
}

// The id is used as a file name, so this check must come before a path is built from it. Without
// dots and slashes it cannot lead out of the experiments folder.
bool is_experiment_id(std::string_view id) {
    if (!id.starts_with("exp-") || id.size() > 40) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::filesystem::path experiments_folder(const std::filesystem::path& data_dir) { return data_dir / "experiments"; }

// Joins the id as it is, without checking it; a caller with an id from outside has to run
// is_experiment_id first.
std::filesystem::path experiment_path(const std::filesystem::path& data_dir, std::string_view id) {
    return experiments_folder(data_dir) / (std::string(id) + ".json");
}

std::string experiment_file(std::string_view id) { return std::string(id) + ".json"; }

std::expected<StoreDir, ControlError> open_experiments_dir(const std::filesystem::path& data_dir) {
    auto dir = StoreDir::open(data_dir, "experiments");
    if (!dir) return std::unexpected(ControlError{"io", std::move(dir.error())});
    return std::move(*dir);
}

namespace {

// The data folder of a path-taking call, made when missing as a request's is.
std::expected<StoreDir, ControlError> open_for_call(const std::filesystem::path& data_dir) {
    if (auto made = os::default_file_system().create_directories(data_dir); !made)
        return std::unexpected(ControlError{"io", made.error().message});
    return open_experiments_dir(data_dir);
}

}  // namespace

Result load_experiment(const StoreDir& dir, std::string_view id) {
    if (!is_experiment_id(id))
        return std::unexpected(ControlError{"bad_request", R"(missing or invalid experiment "id")"});
    auto read = dir.read_json(experiment_file(id));
    if (!read) return std::unexpected(ControlError{"io", std::move(read.error())});
    // A file that is not there is the caller's mistake and gives "bad_request", while one that
    // cannot be read gives "io".
    if (!read->has_value()) return std::unexpected(ControlError{"bad_request", "unknown experiment"});
    json record = std::move(**read);
    // The file's name is the id it was saved under; a record naming another id has been tampered with.
    const json& stored = member(record, "id");
    if (!stored.is_string() || stored.get_ref<const std::string&>() != id)
        return std::unexpected(ControlError{
            "io", os::join_path(os::join_path(dir.data().path(), "experiments"), experiment_file(id)) +
                      " does not hold the experiment " + std::string(id)});
    return record;
}

Result load_experiment(const std::filesystem::path& data_dir, std::string_view id) {
    // Checked here as well as in the overload below, because open_for_call may create folders and
    // a bad id should leave the disk untouched.
    if (!is_experiment_id(id))
        return std::unexpected(ControlError{"bad_request", R"(missing or invalid experiment "id")"});
    auto dir = open_for_call(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return load_experiment(*dir, id);
}

std::expected<void, ControlError> save_experiment(const StoreDir& dir, std::string_view id, const json& record) {
    if (!is_experiment_id(id))
        return std::unexpected(ControlError{"io", "not an experiment id: " + std::string(id)});
    if (auto written = dir.write_json(experiment_file(id), record); !written)
        return std::unexpected(ControlError{"io", std::move(written.error())});
    return {};
}

std::expected<void, ControlError> save_experiment(const std::filesystem::path& data_dir, std::string_view id,
                                                  const json& record) {
    if (!is_experiment_id(id))
        return std::unexpected(ControlError{"io", "not an experiment id: " + std::string(id)});
    auto dir = open_for_call(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return save_experiment(*dir, id, record);
}

json experiment_public_view(const json& record) {
    if (!record.is_object()) return record;
    json view = json::object();
    // Only keys at the top level are filtered; a key with a leading underscore inside a nested
    // value stays visible.
    for (const auto& [key, value] : record.items())
        if (!key.starts_with("_")) view[key] = value;
    return view;
}

json experiment_summary(const json& record) {
    return json{{"id", member(record, "id")},
                {"kind", member(record, "kind")},
                {"state", member(record, "state")},
                {"createdAt", member(record, "createdAt")},
                {"verdict", member(member(record, "result"), "verdict")},
                {"actionId", member(record, "actionId")}};
}

// Sorts newest first, and records without a usable createdAt go last. With equal times the smaller
// id comes first, and an id that is no string goes before the strings. Times 20, 10 and none keep
// that order. Two records alike in both compare as false either way, which std::sort requires.
bool experiment_order(const json& a, const json& b) {
    auto ta = signed_member(a, "createdAt");
    auto tb = signed_member(b, "createdAt");
    if (ta != tb) {
        if (ta && tb) return *ta > *tb;
        return ta.has_value();
    }
    const json& ia = member(a, "id");
    const json& ib = member(b, "id");
    if (!ia.is_string() || !ib.is_string()) return !ia.is_string() && ib.is_string();
    return ia.get_ref<const std::string&>() < ib.get_ref<const std::string&>();
}

std::expected<void, ControlError> set_experiment_state(const StoreDir& dir, std::string_view id, json& record,
                                                       std::string_view state, std::int64_t at, std::string_view note) {
    // The caller's record is changed before it is saved, so after a failed save it already shows
    // the new state although the save did not succeed.
    record["state"] = state;
    record["updatedAt"] = at;
    auto history = record.find("history");
    if (history == record.end()) record["history"] = nullptr;
    else if (history->is_array()) history->push_back(json{{"state", state}, {"at", at}, {"note", note}});
    return save_experiment(dir, id, record);
}

std::expected<void, ControlError> set_experiment_state(const std::filesystem::path& data_dir, std::string_view id,
                                                       json& record, std::string_view state, std::int64_t at,
                                                       std::string_view note) {
    auto dir = open_for_call(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return set_experiment_state(*dir, id, record, state, at, note);
}

std::expected<ExperimentsLock, ControlError> ExperimentsLock::take(const std::filesystem::path& data_dir) {
    auto dir = open_for_call(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return take(*dir);
}

std::expected<ExperimentsLock, ControlError> ExperimentsLock::take(const StoreDir& dir) {
    auto folder = dir.folder(true);
    if (!folder) return std::unexpected(ControlError{"io", folder.error()});
    // Threads of this process take turns; the wait for the turn and for another process has one deadline.
    auto lock = (*folder)->lock(experiments_queue(), ".lock", kLockWait, std::chrono::milliseconds(2));
    if (lock) return ExperimentsLock(std::move(*lock));
    // "busy" tells the caller that trying again can help; other lock failures are reported as
    // "io".
    if (lock.error().held_elsewhere)
        return std::unexpected(
            ControlError{"busy", "another Vorn is changing the experiments in this data folder; try again"});
    return std::unexpected(ControlError{"io", "experiments lock: " + lock.error().message});
}

}  // namespace vorn::experiments
