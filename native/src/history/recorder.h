// The background recorder of one history handle: the thread "vorn-recorder" samples the machine at an
// adaptive pace, writes each reading through a connection of its own and prunes old samples once an hour.
//
// Threads: start_recorder and stop_recorder are called by one thread at a time (the caller holds the handle's
// `recorder` lock); recorder_status_snapshot may be called from any thread. The recorder thread touches only
// its own connection, its two sources, the shared state below and the handle's journal of its writes (whose
// reader looks at the connection's data version under the journal's lock, write_journal.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "history/history_db.h"
#include "history/history_queries.h"
#include "readings/metrics.h"

namespace vorn {
namespace os {
class BatteryReader;
}

struct RecorderConfig {
    std::uint64_t base_interval_secs = 60;
    std::uint64_t min_interval_secs = 10;
    std::uint64_t max_interval_secs = 900;
    std::uint64_t on_battery_multiplier = 2;
    std::uint64_t low_battery_multiplier = 5;
    double burst_threshold_pct = 90.0;
    std::uint64_t burst_divisor = 4;
    std::uint64_t top_processes = 5;
    std::uint64_t max_rows = 100'000;
    std::uint64_t prune_every_secs = 3'600;
    float low_battery_pct = 20.0f;
    std::uint32_t burst_samples = 20;
    std::uint32_t process_every = 5;
    std::uint32_t keep_days = 30;
    bool operator==(const RecorderConfig&) const = default;
};

// What the battery source gives each pass; every field absent without a readable battery.
struct BatteryReading {
    std::optional<BatteryRow> row;
    std::optional<float> percent;
    std::optional<bool> on_battery;
};

// The metrics source of the loop. Never fails.
class HistorySampler {
public:
    virtual ~HistorySampler() = default;
    virtual Snapshot sample_metrics(bool include_processes, std::uint64_t top_n) = 0;
};

// The battery source of the loop. Never fails; keeps no state.
class BatterySampler {
public:
    virtual ~BatterySampler() = default;
    virtual BatteryReading read_battery() = 0;
};

// The stop flag with the condition variable the thread waits on between passes.
struct RecorderStop {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

// The clocks of the loop: the wall clock for sample pruning and the open, the monotonic clock for the prune
// cadence, and the wait between passes. Tests inject their own.
class RecorderClock {
public:
    virtual ~RecorderClock() = default;
    virtual std::uint64_t wall_ms() = 0;
    virtual std::chrono::steady_clock::time_point steady_now() = 0;
    // Waits until the stop flag is set or `secs` have passed; true when the flag is set. Tests the flag before
    // waiting; a wake-up without the flag waits on for the rest of the time.
    virtual bool wait_for_stop(RecorderStop& stop, std::uint64_t secs) = 0;
};
std::shared_ptr<RecorderClock> system_recorder_clock();

struct RecorderStatus {
    bool running = false;
    std::uint64_t samples_written = 0;
    std::optional<std::uint64_t> last_sample_ms;
    std::uint64_t interval_secs = 0;
    BatteryReading battery;
    bool in_burst = false;
    std::optional<std::string> last_error;
    std::uint64_t pruned_total = 0;
};

struct RecorderShared {
    std::mutex status_lock;
    RecorderStatus status;
    RecorderStop stop;
};

// A running (or ended) recorder: its shared state and its thread. Destroying it stops the thread.
class RecorderHandle {
public:
    RecorderHandle(std::shared_ptr<RecorderShared> shared, std::thread thread)
        : shared_(std::move(shared)), thread_(std::move(thread)) {}
    RecorderHandle(RecorderHandle&&) noexcept = default;
    RecorderHandle& operator=(RecorderHandle&&) noexcept;
    RecorderHandle(const RecorderHandle&) = delete;
    RecorderHandle& operator=(const RecorderHandle&) = delete;
    ~RecorderHandle();

    RecorderShared& shared() const { return *shared_; }
    // Sets the stop flag, wakes the thread and waits for it to end.
    void stop();

private:
    std::shared_ptr<RecorderShared> shared_;
    std::thread thread_;
};

// The limits applied to a configuration before it is used.
RecorderConfig normalize_recorder_config(RecorderConfig config);

// The wait after a pass in whole seconds: slower on battery and much slower when low, faster in a burst,
// doubling per consecutive failed write (up to 16 times), always within [min, max].
std::uint64_t next_sample_interval(const RecorderConfig& config, const BatteryReading& battery, bool in_burst,
                                   std::uint32_t consecutive_failures);

// What a start answers while another recorder, of this process or another, writes into the same database.
inline constexpr std::string_view kAnotherRecorder = "another Vorn is recording into this history";
// The lock file beside the database that the running recorder holds (os/file_lock.h): the database's name
// and this.
inline constexpr std::string_view kRecorderLockSuffix = ".recorder-lock";

// Starts the thread and returns once it has opened its own connection (never setting a file aside: a damaged
// file is the handle's to recover) and taken the database's recorder lock, or the open's error (or
// kAnotherRecorder) after the thread has ended. The lock is taken through `folder`, the database's folder as
// the handle's open held it (opened by the path here when it holds none), and only while that folder still
// stands at the path.
// `journal`: the handle's, into which the connection notes its writes while it records (write_journal.h).
HistoryResult<RecorderHandle> start_recorder(const std::string& path, const HistoryFolder& folder,
                                             const RecorderConfig& config, std::unique_ptr<HistorySampler> metrics,
                                             std::unique_ptr<BatterySampler> battery,
                                             std::shared_ptr<RecorderClock> clock = system_recorder_clock(),
                                             const DbOpenOptions& db_options = {},
                                             std::shared_ptr<WriteJournal> journal = nullptr);
// The same with the folder opened by the path.
HistoryResult<RecorderHandle> start_recorder(const std::string& path, const RecorderConfig& config,
                                             std::unique_ptr<HistorySampler> metrics,
                                             std::unique_ptr<BatterySampler> battery,
                                             std::shared_ptr<RecorderClock> clock = system_recorder_clock(),
                                             const DbOpenOptions& db_options = {});

void stop_recorder(RecorderHandle& recorder);
RecorderStatus recorder_status_snapshot(const RecorderHandle& recorder);
// The status object (keys in byte order), or null when there is no status.
nlohmann::json recorder_status_json(const std::optional<RecorderStatus>& status);

// The metrics source over a MetricsSampler of the recorder's own.
std::unique_ptr<HistorySampler> new_metrics_history_sampler();
// The battery source over this machine's battery reader.
std::unique_ptr<BatterySampler> new_system_battery_sampler();
// The battery source over a given reader.
std::unique_ptr<BatterySampler> new_battery_sampler(std::unique_ptr<os::BatteryReader> reader);
// One reading from the reader's first battery: charge, state code, health; every field absent without one.
BatteryReading battery_reading_from(os::BatteryReader& reader);

}  // namespace vorn
