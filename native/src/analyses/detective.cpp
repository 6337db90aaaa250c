/*
 * Answers one of two questions about a recorded window, why the computer feels slow or why free
 * space shrank, by testing fixed rules against the history and turning those with evidence into
 * ranked hypotheses. run_detective reads the samples, stops early when there are too few, and
 * hands over to why_slow or storage_filled. Each rule there gathers evidence for and against and
 * passes it to make_hypothesis, which yields nothing without support. The rules share one report,
 * where they also note what the data cannot show, and one scored list; rank_hypotheses orders that
 * list before the scores are dropped. A failing query ends the run with an error text instead of a
 * partial report, except for the bulk disk read, which has a slower fallback.
 */
#include "analyses/detective.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "analyses/analysis_queries.h"
#include "history/compare.h"
#include "history/history_queries.h"
#include "history/read_beside.h"
#include "history/stats.h"
#include "base/text_format.h"
#include "base/work_beside.h"

namespace vorn {
namespace {

// A series long enough that its values and median are worth a thread of their own.
constexpr std::size_t kLongSeries = 50'000;

// Added to every report, including one that stops for lack of samples, because run_detective
// appends it before it checks the sample count.
constexpr const char* kHardwareText =
    "No temperature, fan speed, GPU or drive-health data is recorded, and the battery's recorded charge cycles and "
    "capacity are not part of this analysis, so hardware causes (thermal throttling, a failing drive, a worn "
    "battery, a power limit) can be neither confirmed nor ruled out.";
// Added only when no hypothesis was made and insufficient_data is unset, so a window with too
// little data is never described as showing nothing unusual.
constexpr const char* kNoRuleText =
    "No rule found supporting evidence in this window. That means the recorded measurements show nothing unusual, "
    "not that nothing is wrong.";

std::string whole(double x) { return fixed_text(x, 0); }
std::string tenth(double x) { return fixed_text(x, 1); }
std::string periods(std::size_t n) { return std::to_string(n) + (n == 1 ? " sustained period" : " sustained periods"); }

// The initialisers are positional, so reordering the fields of IncidentConfig would silently
// change which number means what. The evidence and summary texts quote cpu_threshold and
// memory_threshold from here, but the rule strings further down spell their limits out as plain
// text and have to be edited by hand when a limit changes.
IncidentConfig incident_config() { return IncidentConfig{90.0, 90.0, 3, 120'000, 300'000, 3}; }

// Keeps the order of the rows, so element i of the result belongs to rows[i].
std::vector<double> values_of(const std::vector<SeriesPoint>& rows) {
    std::vector<double> out;
    out.reserve(rows.size());
    for (const SeriesPoint& r : rows) out.push_back(r.value);
    return out;
}

// Byte counts are converted before they are subtracted, which rules out signed overflow. Beyond
// 2^53 a double no longer holds every integer, which does not matter for percentages.
double as_real(std::int64_t v) { return static_cast<double>(v); }

// One pass over a volume's rows in [from, to) in time order: how many, the largest fall between two
// consecutive rows in percent of `capacity` and the time of the row that first reached it (0 and 0 when free
// space never fell), and how many steps fell.
struct DiskSteps {
    std::uint64_t rows = 0;
    double largest = 0.0;
    std::uint64_t largest_at = 0;
    // Counts a fall of any size, even one byte; steps that rise or stay level are not counted.
    std::uint64_t down = 0;
};

// Steps through the rows with a cached statement and holds only the previous value, so memory use
// does not grow with the window. It serves disk_steps both as the fallback after a failed bulk
// read and for windows that end at the top of the time range.
HistoryResult<DiskSteps> disk_steps_one_by_one(HistoryDb& db, const std::string& mount, std::uint64_t from,
                                               std::uint64_t to, double capacity) {
    DiskSteps out;
    // Must come before `to - 1` is formed: with `to` at 0 the unsigned subtraction would wrap to
    // the largest time and the query would take in every later row.
    if (to == 0 || to <= from) return out;
    auto st = db.cached(
        "SELECT ts_ms, available_bytes FROM disk_samples WHERE mount=?1 AND ts_ms>=?2 AND ts_ms<=?3 ORDER BY ts_ms");
    if (!st) return std::unexpected(st.error());
    // The query's upper bound is inclusive, so `to - 1` turns the half-open window into the same
    // set of whole milliseconds.
    st->bind(1, std::string_view(mount)).bind(2, saturate_i64(from)).bind(3, saturate_i64(to - 1));
    std::int64_t prev = 0;
    // rows goes up only after a row has been handled completely; the break at the end of the data
    // skips the increment, so the count is exact. Inside the body, rows > 0 therefore means that
    // prev holds a real value.
    for (;; ++out.rows) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto ts = st->int64_at(0);
        if (!ts) return std::unexpected(ts.error());
        auto available = st->int64_at(1);
        if (!available) return std::unexpected(available.error());
        const std::int64_t cur = *available;
        if (out.rows > 0) {
            // Positive when free space fell. With a capacity of 500 GB, going from 100 GB to 80 GB
            // free gives (100 - 80) / 500 * 100 = 4.0. A rise is negative and can never replace
            // largest, which starts at 0.
            const double step = (as_real(prev) - as_real(cur)) / capacity * 100.0;
            // The strict comparison keeps the earliest row when two falls are equally large.
            if (step > out.largest) out.largest = step, out.largest_at = static_cast<std::uint64_t>(*ts);
            // Compared as integers, so a fall too small to show up in the percentage still counts.
            if (cur < prev) ++out.down;
        }
        prev = cur;
    }
    return out;
}

// The volume's rows read in parts side by side, then walked in order; a failed read is read again one by one,
// which reports the row it failed at.
HistoryResult<DiskSteps> disk_steps(HistoryDb& db, const std::string& mount, std::uint64_t from, std::uint64_t to,
                                    double capacity) {
    DiskSteps out;
    if (to == 0 || to <= from) return out;
    // A window reaching the last representable time keeps its row at that time only in the plain read.
    if (to - 1 >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return disk_steps_one_by_one(db, mount, from, to, capacity);
    // The end is passed as `to` itself here, not `to - 1`, because this query stops before its
    // end.
    auto rows = query_disk_series_before(db, mount, saturate_i64(from), saturate_i64(to));
    if (!rows) return disk_steps_one_by_one(db, mount, from, to, capacity);
    std::int64_t prev = 0;
    for (const DiskPoint& row : *rows) {
        // This walk has to stay the same as the one in disk_steps_one_by_one. Which of the two
        // runs depends on the window's end and on whether the bulk read worked, and the result
        // must not depend on that.
        const std::int64_t cur = row.available_bytes;
        if (out.rows > 0) {
            const double step = (as_real(prev) - as_real(cur)) / capacity * 100.0;
            if (step > out.largest) out.largest = step, out.largest_at = static_cast<std::uint64_t>(row.ts_ms);
            if (cur < prev) ++out.down;
        }
        prev = cur;
        ++out.rows;
    }
    return out;
}

// The first and last rows of a volume in [from, to), or none.
HistoryResult<std::optional<std::pair<DiskPoint, DiskPoint>>> disk_ends_between(HistoryDb& db,
                                                                               const std::string& mount,
                                                                               std::uint64_t from, std::uint64_t to) {
    using Ends = std::optional<std::pair<DiskPoint, DiskPoint>>;
    // The same guard as in disk_steps, needed because both lookups below take the inclusive end
    // `to - 1`.
    if (to == 0 || to <= from) return Ends{};
    auto first = first_disk_row_between(db, mount, from, to - 1);
    if (!first) return std::unexpected(first.error());
    if (!*first) return Ends{};
    auto last = last_disk_row_between(db, mount, from, to - 1);
    if (!last) return std::unexpected(last.error());
    // If the second lookup finds no row, the first row stands in for the last. The two times are
    // then equal, which storage_filled takes as fewer than two rows and skips.
    return Ends{std::pair{**first, last->value_or(**first)}};
}

using AppRowsRead = ReadBeside<HistoryResult<std::vector<AppUsageRow>>>;

// Whether the window is compared with the period of the same length just before it.
bool has_earlier_period(std::uint64_t from, std::uint64_t to) { return from >= saturating_sub(to, from); }

// `window_apps`: the window's applications for that comparison, read beside the samples.
HistoryResult<void> why_slow(HistoryDb& db, std::uint64_t from, std::uint64_t to, const DetectiveConfig& config,
                             const WindowSeries& series, std::optional<AppRowsRead>& window_apps, DetectiveReport& report,
                             std::vector<ScoredHypothesis>& out) {
    const IncidentConfig ic = incident_config();
    // A long window's values and medians are worked out while the incidents are looked for. The window's own
    // values also serve the comparison with the period before it.
    const bool long_window = series.cpu.size() >= kLongSeries;
    // Returns the values in time order together with their median, since the values are used again
    // after the median is known. An empty series gives a median of 0.
    const auto values_and_median = [](const std::vector<SeriesPoint>& rows) {
        std::pair<std::vector<double>, double> out{values_of(rows), 0.0};
        out.second = median(out.first).value_or(0.0);
        return out;
    };
    auto cpu_beside = work_beside(long_window, [&] { return values_and_median(series.cpu); });
    auto memory_beside = work_beside(long_window, [&] { return values_and_median(series.memory); });
    // The swap values are needed for nothing but their median, so this copy may be reordered in
    // place.
    auto swap_beside = work_beside(long_window, [&] {
        std::vector<double> swap = values_of(series.swap);
        return median_in_place(swap).value_or(0.0);
    });
    auto incidents = detect_incidents_over(db, series.cpu, series.memory, to, ic);
    // All three results are collected before the incident error is looked at. The work beside
    // refers to `series` and to local names by reference, so it has to be finished before this
    // function can return.
    auto [cpu_values, cpu_median] = cpu_beside.get();
    auto [memory_values, memory_median] = memory_beside.get();
    const double swap_median = swap_beside.get();
    if (!incidents) return std::unexpected(incidents.error());
    std::vector<const Incident*> cpu_incidents;
    std::vector<const Incident*> memory_incidents;
    // Any metric other than "cpu" is filed under memory, so a third kind of incident would need a
    // branch of its own. The pointers refer into `incidents`, which must stay alive and unchanged
    // while the rules below use them.
    for (const Incident& i : *incidents) (i.metric == "cpu" ? cpu_incidents : memory_incidents).push_back(&i);
    // The vectors are moved out here; from now on only the two medians may be used under their own
    // names. compare_window_shifts receives these values at the end of the function.
    const WindowValues values{std::move(cpu_values), std::move(memory_values)};

    {
        std::vector<Evidence> support;
        std::vector<Evidence> against;
        double minutes = 0;
        // Adds up the length of the incidents, not of the window: one of 180,000 ms and one of
        // 300,000 ms give 3 + 5 = 8 minutes.
        for (const Incident* i : cpu_incidents) minutes += static_cast<double>(i->end_ms - i->start_ms) / 60'000.0;
        if (!cpu_incidents.empty()) {
            support.push_back(evidence_from_text("CPU incidents", periods(cpu_incidents.size()) +
                                                                      " at or above " +
                                                                      whole(ic.cpu_threshold) + "%, " + whole(minutes) +
                                                                      " minutes in total"));
        }
        // The title and summary follow the figures: a busy median, or only sustained high periods.
        const bool busy = cpu_median >= config.cpu_busy_median;
        if (busy)
            support.push_back(evidence_from_text("Median CPU use", whole(cpu_median) + "% (counts as busy at >= " +
                                                                       whole(config.cpu_busy_median) + "%)"));
        // dominant_app_share finds nothing without CPU incidents, so this evidence never stands
        // alone: it always comes on top of the incident evidence above.
        if (auto dominant = dominant_app_share(cpu_incidents, config))
            support.push_back(evidence_from_text(
                "One application dominated",
                dominant->name + " was a top consumer in " + whole(dominant->share * 100) +
                    "% of process snapshots during CPU incidents, averaging " + whole(dominant->mean_cpu) +
                    "% of one core (needs >= " + whole(config.dominant_share * 100) + "% of snapshots and >= " +
                    whole(config.dominant_cpu_percent) + "%)"));
        // Evidence against does not remove the hypothesis; it lowers the confidence by one level,
        // where there is a lower one, and takes 5 points off the score.
        if (cpu_median < config.cpu_calm_median)
            against.push_back(evidence_from_text(
                "CPU was calm for most of the window",
                "median " + whole(cpu_median) + "% (below " + whole(config.cpu_calm_median) + "%); " +
                    (cpu_incidents.empty() ? "and no sustained high period"
                                           : "any high period was short relative to the window")));
        // When the median is not busy, the only support left is the incidents and what follows
        // from them, so the second summary can rely on there having been a sustained period. The
        // median adds a tenth of itself as base score: a median of 92 with all three signals
        // scores 9 + 30 = 39 at high confidence, while a median of 20 with one signal and the calm
        // evidence scores 2 + 10 - 5 = 7 at low.
        if (auto h = make_hypothesis(
                "detective.cpu_saturation", busy ? "The processor was saturated" : "The processor was busy at times",
                busy ? "CPU use was high in this window (median " + whole(cpu_median) + "%)."
                     : "CPU use stayed at or above " + whole(ic.cpu_threshold) + "% for " + whole(minutes) +
                           " minutes in this window; the median was " + whole(cpu_median) + "%.",
                "Signals: a sustained CPU incident; window median CPU >= 60%; one application a top consumer in >= "
                "50% of incident snapshots at >= 30% of one core. Contradicted when the window's median CPU is < 30%.",
                "Shows the CPU was busy and which application was recorded as busy at those moments. It does not "
                "show the application caused the slowness, and cannot see thermal throttling.",
                std::move(support), std::move(against), real_to_i64(cpu_median) / 10))
            out.push_back(std::move(*h));
    }
    {
        std::vector<Evidence> support;
        std::vector<Evidence> against;
        if (!memory_incidents.empty())
            support.push_back(evidence_from_text("Memory incidents", periods(memory_incidents.size()) +
                                                                         " at or above " +
                                                                         whole(ic.memory_threshold) + "%"));
        const bool high = memory_median >= config.memory_high_median;
        if (high)
            support.push_back(evidence_from_text("Median memory use", whole(memory_median) + "% (high at >= " +
                                                                          whole(config.memory_high_median) + "%)"));
        // Enough on its own to produce the memory hypothesis, even with a moderate median and no
        // incident.
        if (swap_median >= config.swap_bytes)
            support.push_back(evidence_from_text("Swap in use", "median " + human_bytes(real_to_u64(swap_median)) +
                                                                    " (counts at >= " +
                                                                    human_bytes(real_to_u64(config.swap_bytes)) + ")"));
        if (memory_median < config.memory_comfortable_median)
            against.push_back(evidence_from_text(
                "Memory was comfortable for most of the window",
                "median " + whole(memory_median) + "% (below " + whole(config.memory_comfortable_median) + "%); " +
                    (memory_incidents.empty() ? "and no sustained high period"
                                              : "any high period was short relative to the window")));
        // The summaries are tried in the order high median, incidents, swap. The last one is
        // reached only when swap is the sole support, so its claim about paging always has the
        // figure behind it. A new kind of support would need a summary of its own here.
        if (auto h = make_hypothesis(
                "detective.memory_pressure",
                high ? "The computer was short of memory" : "Memory ran short at times",
                high ? "Memory use was high in this window (median " + whole(memory_median) + "%)."
                : !memory_incidents.empty()
                    ? "Memory use stayed at or above " + whole(ic.memory_threshold) +
                          "% at times in this window; the median was " + whole(memory_median) + "%."
                    : "The system kept paging to disk (median " + human_bytes(real_to_u64(swap_median)) +
                          " of swap) while the median memory use was " + whole(memory_median) + "%.",
                "Signals: a sustained memory incident; window median memory >= 85%; median swap in use >= 1 GiB. "
                "Contradicted when the window's median memory is < 60%.",
                "Shows memory was nearly full and the system was paging. Swap use alone can be normal on some "
                "systems; the recorded data cannot show which application's memory caused it.",
                std::move(support), std::move(against), real_to_i64(memory_median) / 10))
            out.push_back(std::move(*h));
    }
    {
        auto mounts = list_recorded_mounts(db);
        if (!mounts) return std::unexpected(mounts.error());
        // Only the volume with the smallest free share is judged, so at most one low-space
        // hypothesis comes out however many volumes are nearly full.
        std::optional<std::pair<std::string, double>> lowest;
        for (const std::string& mount : *mounts) {
            if (to == 0 || to <= from) continue;
            auto last = last_disk_row_between(db, mount, from, to - 1);
            if (!last) return std::unexpected(last.error());
            // Volumes that have a recorded history but no row in this window are passed over, and
            // so are rows with a capacity of 0, which would divide by zero below.
            if (!*last || (*last)->total_bytes == 0) continue;
            const double p = as_real((*last)->available_bytes) * 100.0 / as_real((*last)->total_bytes);
            // On a tie the volume listed first stays.
            if (!lowest || p < lowest->second) lowest = {mount, p};
        }
        if (lowest) {
            const auto& [mount, p] = *lowest;
            std::vector<Evidence> support;
            if (p <= config.disk_low_percent)
                support.push_back(evidence_from_text("Low free space", mount + " had " + tenth(p) +
                                                                           "% free at the end of the window (low at <= " +
                                                                           whole(config.disk_low_percent) + "%)"));
            // Adds to the evidence above instead of replacing it. With the 10% and 5% limits of
            // the rule text, 8% free gives one signal, low confidence and a score of 10; 4% free
            // gives two signals, medium confidence and a score of 20.
            if (p <= config.disk_critical_percent)
                support.push_back(evidence_from_text("Critically low free space",
                                                     mount + " at " + tenth(p) + "% (critical at <= " +
                                                         whole(config.disk_critical_percent) + "%)"));
            if (auto h = make_hypothesis(
                    "detective.low_disk_space", "A disk was nearly full", mount + " had only " + tenth(p) + "% free.",
                    "Signals: free space <= 10% of capacity; <= 5%. Contradicted when every disk has >= 25% free.",
                    "A nearly full disk can slow writes and updates, but the recorded data does not measure disk "
                    "speed, so this is a known risk factor rather than a measured slowdown.",
                    std::move(support), {}, 0))
                out.push_back(std::move(*h));
        }
    }
    {
        // The comparison period ends where the window starts and is equally long. A window from
        // 7,200,000 to 10,800,000 is compared with 3,600,000 to 7,200,000. The check that follows
        // also keeps `from - length` from wrapping below zero.
        const std::uint64_t length = saturating_sub(to, from);
        if (!has_earlier_period(from, to)) {
            report.cannot_know.push_back(
                "The window starts too close to the beginning of the history to compare with an earlier period of "
                "the same length.");
        } else {
            const CompareConfig thresholds{20, 3.5, 15.0, 10.0, 1.0, 3.0, 10.0, 524'288'000, 5};
            // window_apps has a value here because run_detective fills it under the same
            // has_earlier_period condition. If the two conditions drift apart, this dereferences
            // an empty optional.
            auto& apps = window_apps->get();
            if (!apps) return std::unexpected(apps.error());
            // The window's own values and application rows are handed in, as they have already
            // been read or worked out.
            auto shifts = compare_window_shifts(db, from - length, from, from, to, thresholds, &values, &*apps);
            if (!shifts) return std::unexpected(shifts.error());
            std::vector<Evidence> support;
            // Every behaviour change found becomes one piece of support, so three or more give
            // high confidence, and the score grows by 10 with each one.
            for (const Finding& f : shift_findings(*shifts, thresholds))
                if (is_behaviour_change(f))
                    support.push_back(evidence_from_text(f.title, f.summary));
            if (auto h = make_hypothesis(
                    "detective.behaviour_changed", "Something changed compared with the previous period",
                    "Use or an application's cost rose compared with the period just before this one.",
                    "Signals: CPU median shift, memory median shift, or an application's cost increase versus the "
                    "previous equal-length window (robust z >= 3.5 and a minimum practical change; see What "
                    "Changed?).",
                    "Shows that behaviour differs from before, not what changed on the system. Installed software "
                    "and settings are not recorded.",
                    std::move(support), {}, 0))
                out.push_back(std::move(*h));
        }
    }
    report.cannot_know.push_back(
        "Only the busiest applications at each sample are recorded; a short burst between samples, or a quieter "
        "application, can be missed.");
    return {};
}

// Judges each volume by itself and can add at most one hypothesis per volume, since the sudden and
// the gradual rule exclude each other. Volumes without a sufficient net drop cost only the two end
// lookups.
HistoryResult<void> storage_filled(HistoryDb& db, std::uint64_t from, std::uint64_t to, const DetectiveConfig& config,
                                   std::uint64_t now_ms, DetectiveReport& report, std::vector<ScoredHypothesis>& out) {
    auto mounts = list_recorded_mounts(db);
    if (!mounts) return std::unexpected(mounts.error());
    // Tells "no volume had two samples" apart from "there were samples but no rule applied"; only
    // the first counts as insufficient data.
    bool any_pair = false;
    for (const std::string& mount : *mounts) {
        // The first and last rows first: both rules need a net drop, and without one the rows between them
        // need no reading.
        auto ends = disk_ends_between(db, mount, from, to);
        if (!ends) return std::unexpected(ends.error());
        if (!*ends || (*ends)->first.ts_ms == (*ends)->second.ts_ms) continue;  // fewer than two rows
        any_pair = true;
        const DiskPoint& first = (*ends)->first;
        const DiskPoint& last = (*ends)->second;
        // The capacity of the last row is used for both ends and for every step, so net and
        // largest are on one scale and can be compared even if the volume was resized within the
        // window.
        const double capacity = last.total_bytes == 0 ? 1.0 : as_real(last.total_bytes);
        const double net = (as_real(first.available_bytes) - as_real(last.available_bytes)) / capacity * 100.0;
        if (!(net >= config.net_drop_percent)) continue;
        auto walked = disk_steps(db, mount, from, to, capacity);
        if (!walked) return std::unexpected(walked.error());
        // The names bind by position to the fields of DiskSteps. Reordering those fields would
        // still compile but would mix up the figures.
        const auto [rows, largest, largest_at, down] = *walked;
        // Makes sure the divisor below is at least 1, whatever the end lookups saw, since the rows
        // were read separately.
        if (rows < 2) continue;
        const double steps = static_cast<double>(rows - 1);
        // With the 3% and 5% limits of the rule text, a net drop of 8% with a largest step of 6%
        // passes, as 6 >= 5 and 6 >= 4. The largest step can exceed the net drop when space was
        // freed again later: a step of 6% in a net drop of 4% is reported as 150% of it.
        if (net >= config.net_drop_percent && largest >= config.large_drop_percent && largest >= net * 0.5) {
            const std::string bytes = human_bytes(real_to_u64(largest / 100.0 * capacity));
            std::vector<Evidence> support = {
                evidence_from_text("One large drop", tenth(largest) + "% of capacity (" + bytes +
                                                         ") between two consecutive samples ending at " +
                                                         local_minute_text(largest_at, now_ms) +
                                                         " (counts at >= " +
                                                         whole(config.large_drop_percent) + "%)"),
                evidence_from_text("It explains most of the loss", "the single step is " + whole(largest * 100.0 / net) +
                                                                       "% of the net drop of " + tenth(net) +
                                                                       "% (needs >= 50%)"),
            };
            // The mount in the id keeps the hypotheses of different volumes apart and settles
            // their order when confidence and score are equal. There are always two pieces of
            // support here, so confidence is medium and a largest step of 6% scores 6 + 20 = 26.
            if (auto h = make_hypothesis(
                    "detective.sudden_drop." + mount, "A large one-off write on " + mount,
                    mount + " lost " + bytes + " in a single step.",
                    "Signals: net drop >= 3% of capacity; the largest single step between samples >= 5% of capacity "
                    "and >= half of the net drop. Contradicted when free space did not fall.",
                    "Shows when free space dropped, not which files were written. Run the Storage map on this volume "
                    "to find the folders.",
                    std::move(support), {}, real_to_i64(largest)))
                out.push_back(std::move(*h));
        }
        // Requiring largest below half of net is what keeps this rule from firing together with
        // the sudden one. Some losses match neither: a net drop of 4% with a largest step of 3% is
        // too concentrated to be gradual and too small to be sudden. Level steps count in the
        // divisor, so 62 falls among 101 rows give 62 / 100 = 0.62.
        if (static_cast<double>(down) / steps >= 0.5 && net >= config.net_drop_percent && largest < net * 0.5) {
            std::vector<Evidence> support = {
                evidence_from_text("Gradual loss", "free space fell by " + tenth(net) + "% of capacity (" +
                                                       human_bytes(real_to_u64(capacity * net / 100.0)) + ") with " +
                                                       whole(static_cast<double>(down) / steps * 100.0) +
                                                       "% of steps downward and no single step over half of the loss"),
                evidence_from_text("Net change",
                                   human_bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(first.available_bytes, 0))) +
                                       " -> " +
                                       human_bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(last.available_bytes, 0))) +
                                       " free"),
            };
            if (auto h = make_hypothesis(
                    "detective.gradual_growth." + mount, "Steady growth on " + mount,
                    mount + " filled gradually over the window.",
                    "Signals: net drop >= 3% of capacity with at least half of the steps downward and no single step "
                    ">= half of the loss.",
                    "Shows a steady trend, not its source: downloads, caches, backups or logs look the same here. "
                    "Compare two Storage map scans to see which folders grew.",
                    std::move(support), {}, real_to_i64(net)))
                out.push_back(std::move(*h));
        }
    }
    // Setting this also keeps run_detective from adding the "no rule found" text.
    if (!any_pair) report.insufficient_data = "No disk with at least two samples in this window.";
    report.cannot_know.push_back(
        "The history records free space per disk, not per folder. Which folders grew needs two Storage map scans.");
    return {};
}

}  // namespace

// Support sets the level and any contradiction lowers it by one: one piece is low either way, two
// are medium or low, three or more are high or medium. A second contradiction costs score but no
// further confidence. Without support there is no hypothesis, which lets the callers pass their
// evidence on without checking it first.
std::optional<ScoredHypothesis> make_hypothesis(std::string id, std::string title, std::string summary,
                                                std::string rule, std::string limitation,
                                                std::vector<Evidence> supporting, std::vector<Evidence> contradicting,
                                                std::int64_t base_score) {
    // Counted before the vectors are moved into the hypothesis, because the score is worked out
    // after that.
    const std::size_t s = supporting.size();
    const std::size_t c = contradicting.size();
    if (s == 0) return std::nullopt;
    Confidence confidence = Confidence::low;
    if (s == 2) confidence = c == 0 ? Confidence::medium : Confidence::low;
    if (s >= 3) confidence = c == 0 ? Confidence::high : Confidence::medium;
    ScoredHypothesis out;
    out.hypothesis = Hypothesis{std::move(id),          std::move(title),         std::move(summary), confidence,
                                std::move(supporting), std::move(contradicting), std::move(rule),    std::move(limitation)};
    out.score = base_score + 10 * static_cast<std::int64_t>(s) - 5 * static_cast<std::int64_t>(c);
    return out;
}

// Pools all CPU incidents by application name. Seen in 8 of 10 snapshots at 50% in one incident
// and in 16 of 30 at 80% in another, an application has a share of 24 / 40 = 0.6 and a mean of (8
// * 50 + 16 * 80) / 24 = 70%. Among those that reach both limits the highest mean wins, not the
// highest share.
std::optional<DominantApp> dominant_app_share(const std::vector<const Incident*>& cpu_incidents,
                                              const DetectiveConfig& config) {
    std::uint64_t total = 0;
    for (const Incident* i : cpu_incidents) total += i->process_snapshots;
    // Incidents without any process snapshot leave nothing to take a share of, and the division
    // below needs a total above 0.
    if (cpu_incidents.empty() || total == 0) return std::nullopt;
    // The ordered map matters for the result: names are visited in ascending order, which makes
    // the tie between equal means come out the same on each run.
    std::map<std::string, std::pair<std::uint64_t, double>> per_name;
    for (const Incident* i : cpu_incidents)
        for (const AppUsageRow& app : i->apps) {
            auto& [count, cpu_sum] = per_name[app.name];
            // A negative count is taken as 0, as the cast to unsigned would turn it into a huge
            // one.
            const std::uint64_t seen = app.snapshots < 0 ? 0 : static_cast<std::uint64_t>(app.snapshots);
            count += seen;
            // Weighted by snapshots, so a brief appearance with a high mean does not outweigh a
            // long one.
            cpu_sum += static_cast<double>(seen) * app.mean_cpu_percent;
        }
    std::optional<DominantApp> best;
    for (const auto& [name, sums] : per_name) {
        if (sums.first == 0) continue;
        const double mean = sums.second / static_cast<double>(sums.first);
        const double share = static_cast<double>(sums.first) / static_cast<double>(total);
        if (share < config.dominant_share || mean < config.dominant_cpu_percent) continue;
        if (!best || mean >= best->mean_cpu) best = DominantApp{name, share, mean};  // later name wins a tie
    }
    return best;
}

// Confidence comes first, so a medium hypothesis never passes a high one whatever its score. The
// comparison relies on the Confidence enumerators ascending from low to high. The id as last key
// makes the order independent of the order in which the rules ran.
void rank_hypotheses(std::vector<ScoredHypothesis>& hypotheses) {
    std::stable_sort(hypotheses.begin(), hypotheses.end(), [](const ScoredHypothesis& a, const ScoredHypothesis& b) {
        if (a.hypothesis.confidence != b.hypothesis.confidence) return a.hypothesis.confidence > b.hypothesis.confidence;
        if (a.score != b.score) return a.score > b.score;
        return a.hypothesis.id < b.hypothesis.id;
    });
}

std::expected<DetectiveReport, std::string> run_detective(HistoryDb& db, bool storage_question, std::uint64_t from_ms,
                                                          std::uint64_t to_ms, const DetectiveConfig& config,
                                                          std::uint64_t now_ms) {
    // The three series are read once and shared by the rules and the incident detection; the storage rules
    // need only how many samples there are.
    WindowSeries series;
    std::size_t samples = 0;
    std::optional<AppRowsRead> window_apps;
    // Started before the series are read so that both reads can overlap in a long window. The
    // bounds are captured by value, and the query uses the reader it is given instead of `db`,
    // because it may run beside this thread.
    if (!storage_question && has_earlier_period(from_ms, to_ms))
        window_apps.emplace(db, worth_reading_beside(from_ms, to_ms), [from_ms, to_ms](HistoryDb& reader) {
            return query_app_usage(reader, saturate_i64(from_ms), saturate_i64(to_ms));
        });
    if (storage_question) {
        auto counted = count_samples_between(db, from_ms, to_ms);
        if (!counted) return std::unexpected(format_history_error(counted.error()));
        samples = *counted;
    } else {
        auto read = window_series_all(db, from_ms, to_ms);
        if (!read) return std::unexpected(format_history_error(read.error()));
        series = std::move(*read);
        samples = series.cpu.size();
    }

    DetectiveReport report;
    report.question = storage_question ? "Why did my free space shrink?" : "Why does my computer feel slow?";
    report.from_ms = from_ms;
    report.to_ms = to_ms;
    report.samples_in_window = samples;
    report.cannot_know.push_back(kHardwareText);
    // Returns a normal report, not an error: the caller gets the question, the window, the sample
    // count and the reason, with no hypotheses.
    if (samples < config.min_samples) {
        report.insufficient_data = "Needs at least " + std::to_string(config.min_samples) +
                                   " recorded samples in the chosen window (have " + std::to_string(samples) +
                                   "). Keep recording, or choose a longer window.";
        return report;
    }
    std::vector<ScoredHypothesis> found;
    auto ran = storage_question ? storage_filled(db, from_ms, to_ms, config, now_ms, report, found)
                                : why_slow(db, from_ms, to_ms, config, series, window_apps, report, found);
    if (!ran) return std::unexpected(format_history_error(ran.error()));
    rank_hypotheses(found);
    // The scores serve the ranking only and are left behind here; the order of the list is all
    // that remains of them in the report.
    for (ScoredHypothesis& h : found) report.hypotheses.push_back(std::move(h.hypothesis));
    if (report.hypotheses.empty() && !report.insufficient_data) report.cannot_know.push_back(kNoRuleText);
    return report;
}

}  // namespace vorn
