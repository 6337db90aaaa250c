/*
 * Samples the machine on a thread of its own and writes the samples to the history database until
 * told to stop. A start moves the samplers, clock and settings into the thread, then waits on a
 * promise until the database is open and the recorder lock is held, or until that has failed. From
 * then on the handle and the thread meet in RecorderShared: the status under `status_lock`, the
 * stop flag under its own lock. Each pass samples, writes, prunes when due, works out the next
 * wait and sleeps on the stop flag.
 */
#include "history/recorder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <system_error>

#include "base/clock.h"
#include "history/write_journal.h"
#include "os/battery.h"
#include "os/file_lock.h"
#include "os/file_ops.h"
#include "os/file_system.h"
#include "os/thread_name.h"

namespace vorn {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // Tests by division, since the product itself could already have wrapped; the test for 0 keeps
    // the division defined.
    if (a != 0 && b > kU64Max / a) return kU64Max;
    return a * b;
}

// Brings a setting into 1 to 20: 0 becomes 1, 7 stays and 35 becomes 20.
template <class T>
T clamp_1_20(T v) {
    return v == 0 ? 1 : (v > 20 ? 20 : v);
}

class SystemRecorderClock : public RecorderClock {
public:
    std::uint64_t wall_ms() override { return now_unix_ms(); }
    std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
    bool wait_for_stop(RecorderStop& stop, std::uint64_t secs) override {
        std::unique_lock lock(stop.lock);
        // Seconds beyond what the clock can add to now are a wait without end, ended only by the flag.
        constexpr std::uint64_t kLongest = 100ull * 365 * 24 * 3600;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::min(secs, kLongest));
        // The flag is tested before sleeping, so a stop requested during the sampling ends the
        // wait at once. Answers true when stopped and false when the time ran out.
        return stop.wake.wait_until(lock, deadline, [&] { return stop.stop; });
    }
};

// Everything the thread works with, moved into it as one value, so that nothing points back into
// start_recorder's stack. `shared` is owned jointly with the handle and outlives whichever of the
// two goes first.
struct LoopArgs {
    std::string path;
    HistoryFolder folder;
    RecorderConfig config;
    std::unique_ptr<HistorySampler> metrics;
    std::unique_ptr<BatterySampler> battery;
    std::shared_ptr<RecorderClock> clock;
    DbOpenOptions db_options;
    std::shared_ptr<RecorderShared> shared;
    std::shared_ptr<WriteJournal> journal;
};

// The journal holds the connection only while it records.
class JournalAttached {
public:
    JournalAttached(const std::shared_ptr<WriteJournal>& journal, HistoryDb& db) : journal_(journal) {
        if (!journal_) return;
        journal_->attach(db);
        db.note_writes_into(journal_);
    }
    ~JournalAttached() {
        if (journal_) journal_->detach();
    }
    JournalAttached(const JournalAttached&) = delete;
    JournalAttached& operator=(const JournalAttached&) = delete;

private:
    std::shared_ptr<WriteJournal> journal_;
};

// Each write of the recorder's connection, inside the journal's look when there is one.
template <class F>
auto journal_write(const std::shared_ptr<WriteJournal>& journal, F&& write) {
    // Lives until the write has returned, so the journal's entry spans the whole write; without a
    // journal the write just runs.
    std::optional<WriteJournal::Write> noted;
    if (journal) noted.emplace(*journal);
    return write();
}

double memory_percent(const Snapshot& s) {
    // Without a known total the use counts as 0, which never divides by zero.
    if (s.memory.total_bytes == 0) return 0.0;
    return static_cast<double>(s.memory.used_bytes) * 100.0 / static_cast<double>(s.memory.total_bytes);
}

// Needs a normalized config: `process_every` is a divisor here and must not be 0. Failures to
// write or prune go into the status and the loop carries on; it ends on the stop flag or an
// exception.
void recorder_loop(LoopArgs& a, HistoryDb& db) {
    const RecorderConfig& c = a.config;
    RecorderShared& shared = *a.shared;
    // Counted from the start of the loop, so the first prune comes a full `prune_every_secs`
    // later, and on the steady clock, so that setting the wall clock neither hastens nor delays
    // it.
    auto last_prune = a.clock->steady_now();
    std::uint64_t pass = 0;
    std::uint32_t failures = 0;
    std::uint32_t burst = 0;
    for (;;) {
        // With a `process_every` of 3, passes 0, 3 and 6 include the processes. A failed write
        // still uses up its pass, so processes missed that way wait for the next such pass.
        const bool include_processes = pass % c.process_every == 0;
        Snapshot snapshot = a.metrics->sample_metrics(include_processes, c.top_processes);
        BatteryReading reading = a.battery->read_battery();
        auto written =
            journal_write(a.journal, [&] { return record_sample(db, snapshot, include_processes, reading.row); });
        if (written) {
            double cpu = static_cast<double>(snapshot.cpu.usage_percent);
            // Each high sample refills the count and each calm one takes one off. With
            // `burst_samples` at 3, a single high sample followed by calm ones leaves 3, 2, 1 and
            // 0, which gives three short waits before the normal interval returns. A failed write
            // leaves the count as it is.
            if (cpu >= c.burst_threshold_pct || memory_percent(snapshot) >= c.burst_threshold_pct)
                burst = c.burst_samples;
            else if (burst > 0)
                --burst;
            std::lock_guard guard(shared.status_lock);
            // A moment that was already stored is not counted: only samples that were written.
            if (*written) {
                ++shared.status.samples_written;
                shared.status.last_sample_ms = snapshot.taken_at_unix_ms;
            }
            // A moment already stored is still a success: it clears the error, including one left
            // by an earlier prune, and ends the back-off.
            shared.status.last_error.reset();
            failures = 0;
        } else {
            std::lock_guard guard(shared.status_lock);
            shared.status.last_error = format_history_error(written.error());
            // Stops at the highest value, because wrapping to 0 would drop the back-off in the
            // midst of a long failure.
            if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
        }

        auto now = a.clock->steady_now();
        if (now - last_prune >= std::chrono::seconds(c.prune_every_secs)) {
            // Set before the outcome is known, so a failed prune is tried again only after another
            // full period, not on every pass.
            last_prune = now;
            auto pruned =
                journal_write(a.journal, [&] { return prune_history(db, a.clock->wall_ms(), c.max_rows, c.keep_days); });
            std::lock_guard guard(shared.status_lock);
            if (pruned) shared.status.pruned_total += *pruned;
            else shared.status.last_error = format_history_error(pruned.error());
        }

        std::uint64_t interval = next_sample_interval(c, reading, burst > 0, failures);
        {
            std::lock_guard guard(shared.status_lock);
            shared.status.interval_secs = interval;
            shared.status.battery = reading;
            shared.status.in_burst = burst > 0;
        }
        // The one place where the loop looks at the stop flag: a pass already under way finishes
        // its sample, write and any prune first, and whoever joins the thread waits that long.
        if (a.clock->wait_for_stop(shared.stop, interval)) break;
        ++pass;
    }
}

// Runs the whole life of one recorder. The promise is answered once: with an error when the start
// fails, or with nothing once recording can begin. Errors after that reach the caller only through
// the status.
void recorder_thread(LoopArgs args, std::promise<std::optional<HistoryError>> report) {
    os::set_current_thread_name("vorn-recorder");
    RecorderShared& shared = *args.shared;
    bool reported = false;
    try {
        // Its own connection, opened without the set-aside path: a damaged file is reported, never moved away
        // from under the handle's open connection.
        auto fail = [&](HistoryError e) {
            // Marked before the promise is set, so the outer handler can tell an answered start
            // from one that broke off.
            reported = true;
            report.set_value(std::move(e));
        };
        // An empty folder comes from the overload that has only a path; a handle passes the folder
        // it has held since its own open.
        if (!args.folder.dir) {
            auto held = open_history_folder(args.path);
            if (!held)
                return fail(HistoryError::io("the recorder is not started: its folder could not be opened (" +
                                             held.error().message + ")"));
            args.folder = std::move(*held);
        }
        // Every file of its connection is opened through the held folder, the one whose lock it takes below.
        auto db = open_history_db(args.path, args.folder, args.db_options);
        if (!db) return fail(db.error());
        // One recorder per database, whichever process or handle started it: the lock beside the database is
        // held for as long as this thread records, and goes with the thread (or the process) however it ends.
        // Taken through the held folder, so a folder swapped for a link never leads it elsewhere.
        auto lock =
            os::default_file_ops().lock_at(*args.folder.dir, args.folder.leaf + std::string(kRecorderLockSuffix));
        if (!lock)
            return fail(HistoryError::io(lock.error().held_elsewhere ? std::string(kAnotherRecorder)
                                                                     : lock.error().message));
        {
            // Set before the start is reported, so a status read right after a successful
            // start_recorder does not still say that nothing runs.
            std::lock_guard guard(shared.status_lock);
            shared.status.running = true;
        }
        reported = true;
        report.set_value(std::nullopt);
        try {
            // Declared after the connection and therefore destroyed before it: the journal lets go
            // while the connection still exists, also when the loop throws.
            JournalAttached attached(args.journal, *db);
            recorder_loop(args, *db);
        } catch (...) {
            std::lock_guard guard(shared.status_lock);
            shared.status.last_error = "the recorder stopped after an internal error";
        }
    } catch (...) {
        // An unreported start ends with the broken promise; a started one keeps its error text.
        if (reported) {
            std::lock_guard guard(shared.status_lock);
            if (!shared.status.last_error) shared.status.last_error = "the recorder stopped after an internal error";
        }
    }
    // The locals of the block above are gone by now, so `running` turns false only after the
    // connection and the lock have been given up. A start that failed returns earlier and never
    // set it.
    std::lock_guard guard(shared.status_lock);
    shared.status.running = false;
}

class MetricsHistorySampler : public HistorySampler {
public:
    MetricsHistorySampler() : sampler_(new_metrics_sampler()) {}
    Snapshot sample_metrics(bool include_processes, std::uint64_t top_n) override {
        return collect_snapshot(*sampler_, top_n, include_processes);
    }

private:
    decltype(new_metrics_sampler()) sampler_;
};

class OsBatterySampler : public BatterySampler {
public:
    explicit OsBatterySampler(std::unique_ptr<os::BatteryReader> reader) : reader_(std::move(reader)) {}
    BatteryReading read_battery() override { return battery_reading_from(*reader_); }

private:
    std::unique_ptr<os::BatteryReader> reader_;
};

// The shortest decimal form of a 32-bit real, as a JSON number (80.3f shows as 80.3, not 80.30000305…).
nlohmann::json float_json(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    double d = static_cast<double>(v);
    // Reading the short text back as a 64-bit real is what drops the extra digits; if the text
    // could not be made, the plain widened value stands.
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

}  // namespace

std::shared_ptr<RecorderClock> system_recorder_clock() {
    static auto clock = std::make_shared<SystemRecorderClock>();
    return clock;
}

// The order matters: the minimum is fixed first, then the maximum is raised to it, because
// std::clamp is undefined when its lower bound exceeds its upper. With a minimum and maximum of 0
// and a base of 30, all three become 1.
RecorderConfig normalize_recorder_config(RecorderConfig c) {
    if (c.min_interval_secs == 0) c.min_interval_secs = 1;
    if (c.max_interval_secs < c.min_interval_secs) c.max_interval_secs = c.min_interval_secs;
    c.base_interval_secs = std::clamp(c.base_interval_secs, c.min_interval_secs, c.max_interval_secs);
    c.on_battery_multiplier = clamp_1_20(c.on_battery_multiplier);
    c.low_battery_multiplier = clamp_1_20(c.low_battery_multiplier);
    c.burst_divisor = clamp_1_20(c.burst_divisor);
    c.top_processes = clamp_1_20(c.top_processes);
    if (c.process_every == 0) c.process_every = 1;
    if (c.keep_days == 0) c.keep_days = 1;
    if (c.max_rows < 1000) c.max_rows = 1000;
    if (c.prune_every_secs < 60) c.prune_every_secs = 60;
    return c;
}

// Picks a wait by power state and burst, stretches it after failures, then holds it within the
// limits. With base 60, battery multiplier 2, low multiplier 4, divisor 6, minimum 5 and maximum
// 900: 60 on mains, 10 in a burst, 120 on battery and 240 when low. Three failures in a row turn
// 120 into 960, held to 900.
std::uint64_t next_sample_interval(const RecorderConfig& c, const BatteryReading& battery, bool in_burst,
                                   std::uint32_t consecutive_failures) {
    const std::uint64_t divisor = c.burst_divisor == 0 ? 1 : c.burst_divisor;
    const std::uint64_t burst_wait = std::max(c.min_interval_secs, c.base_interval_secs / divisor);
    std::uint64_t wait;
    // An unknown power state counts as mains.
    if (battery.on_battery.value_or(false)) {
        // A missing or NaN charge is not taken as low. A low battery is tested before the burst,
        // so high use does not shorten the wait then.
        const bool low = battery.percent && !std::isnan(*battery.percent) && *battery.percent <= c.low_battery_pct;
        if (low) wait = saturating_mul(c.base_interval_secs, c.low_battery_multiplier);
        else if (in_burst) wait = burst_wait;
        else wait = saturating_mul(c.base_interval_secs, c.on_battery_multiplier);
    } else {
        wait = in_burst ? burst_wait : c.base_interval_secs;
    }
    // Doubles per failure in a row, from 1 up to 16 times; the cap also keeps the shift within the
    // width of the type.
    wait = saturating_mul(wait, 1ull << std::min<std::uint32_t>(consecutive_failures, 4));
    // The inner maximum keeps the bounds in order even for a config that was not normalized.
    return std::clamp(wait, c.min_interval_secs, std::max(c.min_interval_secs, c.max_interval_secs));
}

RecorderHandle& RecorderHandle::operator=(RecorderHandle&& other) noexcept {
    if (this != &other) {
        // The thread held so far must be joined first: assigning over a joinable std::thread ends
        // the program.
        stop();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

RecorderHandle::~RecorderHandle() { stop(); }

// May be called again, or on a moved-from handle: without shared state there is no flag to set,
// and a joined thread is not joinable.
void RecorderHandle::stop() {
    if (shared_) {
        {
            // Set under the lock, so the change cannot fall between the waiter's test of the flag
            // and its sleep, where the wake-up would be lost.
            std::lock_guard guard(shared_->stop.lock);
            shared_->stop.stop = true;
        }
        shared_->stop.wake.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

HistoryResult<RecorderHandle> start_recorder(const std::string& path, const RecorderConfig& config,
                                             std::unique_ptr<HistorySampler> metrics,
                                             std::unique_ptr<BatterySampler> battery,
                                             std::shared_ptr<RecorderClock> clock, const DbOpenOptions& db_options) {
    return start_recorder(path, HistoryFolder{}, config, std::move(metrics), std::move(battery), std::move(clock),
                          db_options);
}

HistoryResult<RecorderHandle> start_recorder(const std::string& path, const HistoryFolder& folder,
                                             const RecorderConfig& config, std::unique_ptr<HistorySampler> metrics,
                                             std::unique_ptr<BatterySampler> battery,
                                             std::shared_ptr<RecorderClock> clock, const DbOpenOptions& db_options,
                                             std::shared_ptr<WriteJournal> journal) {
    auto shared = std::make_shared<RecorderShared>();
    std::promise<std::optional<HistoryError>> report;
    // Taken here because the promise moves into the thread below.
    auto reported = report.get_future();
    LoopArgs args{path,      folder, normalize_recorder_config(config), std::move(metrics), std::move(battery),
                  std::move(clock), db_options, shared, std::move(journal)};
    std::thread thread;
    try {
        thread = std::thread(recorder_thread, std::move(args), std::move(report));
    } catch (const std::system_error& e) {
        return std::unexpected(HistoryError::io(e.code().message()));
    }
    std::optional<HistoryError> failure;
    try {
        // Blocks until the thread has reported, so a returned handle means the database is open
        // and the recorder lock is held.
        failure = reported.get();
    } catch (const std::future_error&) {
        thread.join();
        return std::unexpected(HistoryError::io("recorder thread ended before opening the database"));
    }
    if (failure) {
        // On failure the thread is already on its way out; it must be joined, since destroying a
        // joinable std::thread ends the program.
        thread.join();
        return std::unexpected(std::move(*failure));
    }
    return RecorderHandle(std::move(shared), std::move(thread));
}

void stop_recorder(RecorderHandle& recorder) { recorder.stop(); }

RecorderStatus recorder_status_snapshot(const RecorderHandle& recorder) {
    // The copy is made under the lock, so its figures belong together and the caller can read them
    // without it.
    std::lock_guard guard(recorder.shared().status_lock);
    return recorder.shared().status;
}

// No recorder gives JSON null as a whole. Inside the object, null means not known, which keeps it
// apart from 0 or false.
nlohmann::json recorder_status_json(const std::optional<RecorderStatus>& status) {
    if (!status) return nullptr;
    const RecorderStatus& s = *status;
    nlohmann::json j = nlohmann::json::object();
    j["running"] = s.running;
    j["samples_written"] = s.samples_written;
    j["last_sample_ms"] = s.last_sample_ms ? nlohmann::json(*s.last_sample_ms) : nlohmann::json(nullptr);
    j["interval_secs"] = s.interval_secs;
    j["on_battery"] = s.battery.on_battery ? nlohmann::json(*s.battery.on_battery) : nlohmann::json(nullptr);
    // JSON has no NaN or infinity, so such a charge is written as null.
    j["battery_percent"] = s.battery.percent && std::isfinite(*s.battery.percent)
                               ? float_json(*s.battery.percent)
                               : nlohmann::json(nullptr);
    j["in_burst"] = s.in_burst;
    j["last_error"] = s.last_error ? nlohmann::json(*s.last_error) : nlohmann::json(nullptr);
    j["pruned_total"] = s.pruned_total;
    return j;
}

std::unique_ptr<HistorySampler> new_metrics_history_sampler() { return std::make_unique<MetricsHistorySampler>(); }

// Uses the first battery in the list only. A failed read, an empty list or a first entry that
// could not be read gives a reading with nothing filled in.
BatteryReading battery_reading_from(os::BatteryReader& reader) {
    BatteryReading out;
    auto list = reader.batteries();
    if (!list || list->empty() || !list->front()) return out;
    const os::BatteryInfo& b = *list->front();
    auto ratio = [](double part, double whole) {
        // Without a positive whole the ratio is NaN, not 0, so an unknown charge is not mistaken
        // for an empty battery. Otherwise it is held to 0 to 1: 45 of 50 gives 0.9, and 52 of 50
        // gives 1.
        double r = whole > 0.0 ? part / whole : std::nan("");
        return std::isnan(r) ? r : std::clamp(r, 0.0, 1.0);
    };
    const float percent = static_cast<float>(ratio(b.energy_now, b.energy_full) * 100.0);
    std::uint8_t state = 0;
    switch (b.state) {
        case os::BatteryState::Discharging:
        case os::BatteryState::Empty: state = 1; break;
        case os::BatteryState::Charging: state = 2; break;
        case os::BatteryState::Full: state = 3; break;
        default: state = 0; break;
    }
    BatteryRow row;
    // Widened from the 32-bit value, so the stored row and the status show the same charge.
    row.percent = static_cast<double>(percent);
    row.state = state;
    row.cycle_count = b.cycle_count;
    // Left unset when the design capacity is not known.
    if (b.energy_full_design > 0.0) row.capacity_pct = ratio(b.energy_full, b.energy_full_design) * 100.0;
    out.row = row;
    out.percent = percent;
    // State 0 leaves `on_battery` empty, which next_sample_interval treats as mains.
    if (state == 1) out.on_battery = true;
    else if (state == 2 || state == 3) out.on_battery = false;
    return out;
}

std::unique_ptr<BatterySampler> new_battery_sampler(std::unique_ptr<os::BatteryReader> reader) {
    return std::make_unique<OsBatterySampler>(std::move(reader));
}

std::unique_ptr<BatterySampler> new_system_battery_sampler() {
    return new_battery_sampler(os::new_system_battery_reader());
}

}  // namespace vorn
