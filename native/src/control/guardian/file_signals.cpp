// The three signals judged from files: crash report names, action journals and the startup baseline.
#include <algorithm>
#include <map>
#include <set>

#include "base/json_out.h"
#include "base/json_strict.h"
#include "base/utf8_lossy.h"
#include "control/cleanup/app_items.h"
#include "control/guardian/signals.h"
#include "control/guardian/threshold_values.h"
#include "os/dir_reader.h"
#include "os/file_system.h"

namespace vorn::guardian {
namespace {

using nlohmann::json;

// Windows are counted in days and times in milliseconds: a windowDays of 7 reaches back 7 *
// 86,400,000 = 604,800,000 ms.
constexpr std::uint64_t kDayMs = 86'400'000;
// Bounds the folder entries read, whatever their names; what the reader would return after them is
// not counted.
constexpr std::size_t kMaxCrashEntries = 20'000;
// Applied after the journals are sorted by name, so the names that come first in byte order are
// the ones kept.
constexpr std::size_t kMaxJournals = 2'000;
// A larger journal is skipped whole instead of being cut, because the state that counts is on its
// last lines.
constexpr std::uint64_t kMaxJournalBytes = 5'000'000;

SignalResult verdict(std::string_view signal, const char* status, const char* severity, const char* confidence,
                     json evidence, std::optional<std::uint64_t> since = std::nullopt) {
    SignalResult r;
    r.signal = std::string(signal);
    r.status = status;
    r.severity = severity;
    r.confidence = confidence;
    r.evidence = std::move(evidence);
    r.since = since;
    return r;
}

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller must have checked the text with digits(): other characters would be folded into the
// number, and there is no overflow check. The pieces passed here have two to four digits, so
// "0930" gives 930.
std::int64_t number_of(std::string_view s) {
    std::int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Matches 17 characters shaped like 2024-05-01-093012. The caller must leave at least 17
// characters from i on, since s[4], s[7] and s[10] are read without a bounds check. The values are
// not judged here, so a month of 99 still matches.
bool stamp_at(std::string_view name, std::size_t i) {
    std::string_view s = name.substr(i, 17);
    return digits(s.substr(0, 4)) && s[4] == '-' && digits(s.substr(5, 2)) && s[7] == '-' && digits(s.substr(8, 2)) &&
           s[10] == '-' && digits(s.substr(11, 6));
}

// The time is separate from the state because a journal line may carry none; maintenance_in then
// uses the file's modification time instead.
struct JournalEnd {
    std::string state;
    std::optional<std::uint64_t> at_ms;
};

// The state and time of the journal's last line that holds a state.
std::optional<JournalEnd> last_transition(std::string_view text) {
    std::optional<JournalEnd> last;
    std::size_t start = 0;
    // The bound is inclusive so that a last line without a newline is read too. After a final
    // newline it gives one empty line, which holds no object, and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line that does not parse or is not an object is passed over, so a half-written last
        // line leaves the transition before it as the answer.
        auto parsed = parse_json_depth_limited(line);
        if (parsed && parsed->is_object()) {
            const json& value = *parsed;
            auto state = value.find("state");
            // "to" is tried when "state" is absent, not when "state" is there with another type;
            // such a line counts as having no state.
            if (state == value.end()) state = value.find("to");
            if (state != value.end() && state->is_string()) {
                JournalEnd here{state->get<std::string>(), std::nullopt};
                // The first of these keys that holds a number gives the time; a key holding text
                // is passed over and the next one tried.
                for (const char* key : {"at", "ts", "time", "atMs"}) {
                    auto t = value.find(key);
                    if (t == value.end() || !t->is_number()) continue;
                    const double v = t->get<double>();
                    // Tells seconds from milliseconds by size. 1,700,000,000 is below the bound,
                    // so it is taken as seconds and becomes 1,700,000,000,000; a value that is
                    // already 1,700,000,000,000 is kept as it is.
                    here.at_ms = v > 100'000'000'000.0 ? real_to_u64(v) : real_to_u64(v * 1000.0);
                    break;
                }
                // Replaces state and time together, so a later line without a time does not
                // inherit the time of an earlier one.
                last = std::move(here);
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return last;
}

}  // namespace

std::optional<std::pair<std::string, std::uint64_t>> parse_crash_report_name(std::string_view name) {
    if (!name.ends_with(".ips") && !name.ends_with(".crash")) return std::nullopt;
    // Starting at 1 leaves at least one character for the app name, and the upper bound keeps all
    // 17 characters of the stamp inside the name.
    for (std::size_t i = 1; i + 17 < name.size(); ++i) {
        if (!stamp_at(name, i)) continue;
        const std::int64_t year = number_of(name.substr(i, 4)), month = number_of(name.substr(i + 5, 2)),
                           day = number_of(name.substr(i + 8, 2)), hour = number_of(name.substr(i + 11, 2)),
                           minute = number_of(name.substr(i + 13, 2)), second = number_of(name.substr(i + 15, 2));
        // An impossible date ends the search instead of moving on to a later position. Day 31
        // passes for every month, and second 60 is let through for leap seconds.
        if (year < 2000 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
            return std::nullopt;
        // The separators before the stamp are not part of the name: "Foo-2024-05-01-093012.ips"
        // gives "Foo". A name made of separators alone is rejected below.
        std::string_view app = name.substr(0, i);
        while (!app.empty() && (app.back() == '-' || app.back() == '_')) app.remove_suffix(1);
        if (app.empty()) return std::nullopt;
        // The time of day is added to whole days in seconds: 093012 adds 9 * 3,600 + 30 * 60 + 12
        // = 34,212. The result becomes milliseconds on return.
        const std::int64_t secs = cleanup::days_from_civil(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second;
        if (secs < 0) return std::nullopt;
        return std::pair{std::string(app), static_cast<std::uint64_t>(secs) * 1000};
    }
    return std::nullopt;
}

SignalResult eval_crash_repeat(const std::optional<std::filesystem::path>& folder, std::uint64_t now_ms,
                               const Thresholds& t) {
    const std::string signal = "crash_repeat";
    if (!folder) return insufficient_signal_result(signal, "no crash report folder known");
    const std::string folder_text = os::path_to_utf8(*folder);
    auto reader = os::system_dir_reader();
    auto listing = reader->open_dir(folder_text);
    if (!listing)
        return insufficient_signal_result(signal, utf8_lossy(folder_text) + " cannot be listed; no crash source");
    const std::uint64_t from = window_start(now_ms, count_or_zero(t, "windowDays"), kDayMs);
    // The stamps are local time read as UTC, so east of Greenwich a fresh report seems to lie
    // hours ahead of now. One day of slack keeps it in the count.
    const std::uint64_t until = saturating_add(now_ms, kDayMs);
    std::map<std::string, std::vector<std::uint64_t>> by_app;
    os::DirEntry entry;
    for (std::size_t read = 0; read < kMaxCrashEntries && (*listing)->next_readable(entry); ++read) {
        auto report = parse_crash_report_name(utf8_lossy(entry.name));
        if (report && report->second >= from && report->second <= until) by_app[report->first].push_back(report->second);
    }
    json counts = json::object();
    const std::pair<const std::string, std::vector<std::uint64_t>>* top = nullptr;
    for (const auto& app : by_app) {
        counts[app.first] = app.second.size();
        // The strict comparison lets the first app in the map's byte order win a tie: with three
        // reports each for "Alpha" and "Beta", "Alpha" is named. The pointer stays valid because
        // by_app is not changed after this loop.
        if (!top || app.second.size() > top->second.size()) top = &app;
    }
    json evidence = {{"folder", utf8_lossy(folder_text)},
                     {"note", "Counted from report file names only; no report contents are read. Name timestamps "
                              "are local time read as UTC."},
                     {"reportsByApp", counts},
                     {"windowDays", real_threshold(t, "windowDays")}};
    // If no usable minimum comes back, a single report inside the window is enough to trigger.
    const auto min_reports = count_threshold(t, "minReports");
    if (top && (!min_reports || top->second.size() >= *min_reports)) {
        // The signal dates from the oldest report of the top app inside the window, not from the
        // newest.
        const std::uint64_t since = *std::min_element(top->second.begin(), top->second.end());
        // Five reports are still "low"; the sixth makes it "medium". The top app alone becomes the
        // target, while the evidence lists the counts of the others too.
        SignalResult r = verdict(signal, "triggered", top->second.size() > 5 ? "medium" : "low", "medium",
                                 std::move(evidence), since);
        r.targets = {top->first};
        return r;
    }
    return verdict(signal, "ok", "none", "low", std::move(evidence));
}

// A leading dot is part of the name, so ".jsonl" has no extension. Only the text after the last
// dot counts, and case matters: "a.b.jsonl" passes, "a.JSONL" does not.
bool has_jsonl_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return file_name.substr(dot + 1) == "jsonl";
}

namespace {

// Does the judging for both overloads of eval_maintenance_failed, which differ in how they open
// the folder. A journal counts as failed by its last state, so an action that failed and later
// reached another state is not reported.
SignalResult maintenance_in(const os::StateFolder& folder, std::uint64_t now_ms, const Thresholds& t) {
    const std::string signal = "maintenance_failed";
    auto names = folder.list();
    if (!names) return insufficient_signal_result(signal, "no action journals (<dataDir>/actions) exist yet");
    struct Journal {
        std::string name;
        os::NodeStatus info;
    };
    std::vector<Journal> journals;
    for (auto& name : *names) {
        if (!has_jsonl_extension(name)) continue;
        // The status is read before the name is moved into the list. An entry whose status cannot
        // be had is left out and does not fail the whole signal.
        auto info = folder.status(name);
        if (info) journals.push_back({std::move(name), *info});
    }
    // Sorting makes both the cut to kMaxJournals and the order of failedActions independent of the
    // order in which the folder lists its files.
    std::sort(journals.begin(), journals.end(), [](const Journal& a, const Journal& b) { return a.name < b.name; });
    if (journals.size() > kMaxJournals) journals.resize(kMaxJournals);

    const std::uint64_t from = window_start(now_ms, count_or_zero(t, "windowDays"), kDayMs);
    std::uint64_t examined = 0;
    std::vector<std::string> failed;
    std::optional<std::uint64_t> failed_since;
    for (const auto& journal : journals) {
        if (journal.info.kind != os::NodeKind::File || journal.info.size > kMaxJournalBytes) continue;
        auto text = folder.read(journal.name, kMaxJournalBytes);
        if (!text || !is_valid_utf8(*text)) continue;
        auto end = last_transition(*text);
        if (!end) continue;
        // Counts each journal with a final state, whatever that state or its age, so that "nothing
        // failed" can be told from "nothing could be read".
        ++examined;
        // Without a time in the journal or a positive modification time this stays 0, which lies
        // before any window that starts later than the epoch.
        std::uint64_t at = 0;
        if (end->at_ms) at = *end->at_ms;
        else if (journal.info.mtime_secs > 0) at = static_cast<std::uint64_t>(journal.info.mtime_secs) * 1000;
        // Unlike crash report names, these times get no slack: a failure dated after now is left
        // out.
        if (end->state != "failed" || at < from || at > now_ms) continue;
        failed.push_back(utf8_lossy(std::string_view(journal.name).substr(0, journal.name.rfind('.'))));
        if (!failed_since || at < *failed_since) failed_since = at;
    }
    // Journals that yield no state are no proof of health, so the answer is "insufficient" and not
    // "ok".
    if (examined == 0) return insufficient_signal_result(signal, "action journals contain no readable state transitions");
    json first_ten = json::array();
    // At most ten names go into the evidence; failedCount still gives the full number.
    for (std::size_t i = 0; i < failed.size() && i < 10; ++i) first_ten.push_back(failed[i]);
    json evidence = {{"actionsExamined", examined},
                     {"failedActions", first_ten},
                     {"failedCount", failed.size()},
                     {"windowDays", real_threshold(t, "windowDays")}};
    const auto min_failures = count_threshold(t, "minFailures");
    if (failed.empty() || (min_failures && failed.size() < *min_failures))
        return verdict(signal, "ok", "none", "high", std::move(evidence));
    // One or two failures are "low", three or more "medium". The signal dates from the earliest
    // failure in the window.
    return verdict(signal, "triggered", failed.size() > 2 ? "medium" : "low", "high", std::move(evidence), failed_since);
}

SignalResult no_journals() {
    return insufficient_signal_result("maintenance_failed", "no action journals (<dataDir>/actions) exist yet");
}

}  // namespace

SignalResult eval_maintenance_failed(const std::filesystem::path& journal_folder, std::uint64_t now_ms,
                                     const Thresholds& t) {
    auto folder = os::StateFolder::open_data_folder(os::default_file_ops(), os::path_to_utf8(journal_folder));
    if (!folder) return no_journals();
    return maintenance_in(*folder, now_ms, t);
}

SignalResult eval_maintenance_failed(const os::StateFolder& data, std::uint64_t now_ms, const Thresholds& t) {
    auto folder = data.open("actions", false);
    if (!folder) return no_journals();
    return maintenance_in(*folder, now_ms, t);
}

json startup_baseline_document(const BaselineArgs& items, std::uint64_t now_ms) {
    json doc = {{"enabledAgentCount", items.enabled_agent_count},
                {"labels", items.enabled_agent_labels},
                {"recordedAtMs", now_ms},
                {"version", 1}};
    // Left out when the caller sent no ids, which makes a later evaluation compare by label
    // instead.
    if (items.enabled_agent_ids) doc["ids"] = *items.enabled_agent_ids;
    return doc;
}

// The baseline has three cases: an error means it could not be read, an empty optional that none
// is stored, and a value is the stored document. Nothing is written here; a baseline worth storing
// is handed back in baseline_to_record.
SignalResult eval_startup_regression(const std::expected<std::optional<json>, std::string>& baseline,
                                     const std::optional<BaselineArgs>& current, std::uint64_t now_ms,
                                     const Thresholds& t) {
    const std::string signal = "startup_regression";
    // Checked before the baseline, so that a missing item list can never be recorded as a first
    // baseline or taken for a drop to zero.
    if (!current) return insufficient_signal_result(signal, "enabled startup items could not be read");
    if (!baseline) return insufficient_signal_result(signal, "baseline unreadable, left untouched: " + baseline.error());
    if (!*baseline) {
        SignalResult r = insufficient_signal_result(
            signal, "no baseline yet: the current enabled startup items were recorded as the baseline");
        r.baseline_to_record = startup_baseline_document(*current, now_ms);
        return r;
    }
    const json& doc = **baseline;
    // A document that is not an object takes the same way out as one without a count, so the
    // lookups below run on objects only.
    auto count = doc.is_object() ? doc.find("enabledAgentCount") : doc.end();
    const auto stored_count = count == doc.end() ? std::nullopt : non_negative_integer(*count);
    if (!stored_count) return insufficient_signal_result(signal, "baseline has no enabledAgentCount, left untouched");
    const std::uint64_t b = *stored_count;
    std::uint64_t recorded_at = 0;
    if (auto r = doc.find("recordedAtMs"); r != doc.end()) recorded_at = non_negative_integer(*r).value_or(0);
    auto known = [&](const char* key) {
        std::set<std::string> out;
        if (auto list = doc.find(key); list != doc.end() && list->is_array())
            for (const auto& e : *list)
                if (e.is_string()) out.insert(e.get<std::string>());
        return out;
    };
    // Ids name what a disable action can find; labels are only shown. Added items are found by id when both
    // sides carry ids, else by label, and only an item known by its id becomes a target.
    json added = json::array(), added_ids = json::array();
    std::vector<std::string> targets, target_labels;
    // Tells an empty "added" list that was really compared from one that is empty because the
    // baseline held neither usable ids nor labels.
    bool added_known = false;
    auto ids = doc.find("ids");
    if (ids != doc.end() && ids->is_array() && current->enabled_agent_ids) {
        added_known = true;
        const auto before = known("ids");
        const auto& now_ids = *current->enabled_agent_ids;
        for (std::size_t i = 0; i < now_ids.size(); ++i) {
            if (before.contains(now_ids[i])) continue;
            targets.push_back(now_ids[i]);
            // The index ties the label to its id, and both lists grow together, so targets[n] and
            // target_labels[n] name the same item.
            target_labels.push_back(label_of_id(*current, i));
            added.push_back(target_labels.back());
            added_ids.push_back(now_ids[i]);
        }
    } else if (auto labels = doc.find("labels"); labels != doc.end() && labels->is_array()) {
        added_known = true;
        const auto before = known("labels");
        for (const auto& label : current->enabled_agent_labels)
            if (!before.contains(label)) added.push_back(label);
    }
    const std::uint64_t k = current->enabled_agent_count;
    // Signed, so that a drop shows as a negative number: 5 items before and 3 now give -2.
    const std::int64_t increase = static_cast<std::int64_t>(k) - static_cast<std::int64_t>(b);
    json evidence = {{"added", added},
                     {"addedIds", added_ids},
                     {"addedKnown", added_known},
                     {"baselineCount", b},
                     {"baselineRecordedAtMs", recorded_at},
                     {"currentCount", k},
                     {"increase", increase}};
    // The count alone decides; one item swapped for another shows up in "added" but does not
    // trigger. With a baseline of 4 and a minIncrease of 2, 6 items trigger as "low" and 7 as
    // "medium". Passing this test means k is at least b, so k - b cannot wrap.
    if (k >= saturating_add(b, count_or_zero(t, "minIncrease"))) {
        SignalResult r = verdict(signal, "triggered", k - b >= 3 ? "medium" : "low", "high", std::move(evidence),
                                 recorded_at);
        r.targets = std::move(targets);
        r.target_labels = std::move(target_labels);
        return r;
    }
    SignalResult r = verdict(signal, "ok", "none", "high", std::move(evidence));
    // A drop lowers the baseline, so that items coming back count as new: after 5 falls to 3, a
    // return to 5 is an increase of 2 and not of 0.
    if (k < b) r.baseline_to_record = startup_baseline_document(*current, now_ms);
    return r;
}

}  // namespace vorn::guardian
