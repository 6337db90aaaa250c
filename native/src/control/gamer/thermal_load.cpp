#include "control/gamer/thermal_load.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "os/system_info.h"
#include "os/thread_name.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// The arithmetic one worker keeps doing; the result is stored where the optimiser cannot drop the work.
std::uint64_t burn_cpu(std::uint64_t index, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline,
                       std::atomic<double>& sink) {
    if (stop.load()) return 0;
    std::uint64_t state = ((index + 1) & ~std::uint64_t{1}) ^ 0x9e3779b97f4a7c15ull;
    double acc = 0.0;
    std::uint64_t batches = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int step = 0; step < 20000; ++step) {
            state = state * 0x5851f42d4c957f2dull + 0x14057b7ef767814full;
            acc = std::sqrt(static_cast<double>(state >> 11) + acc) + 1.0;
        }
        ++batches;
        if (stop.load(std::memory_order_relaxed)) break;
    }
    sink.store(acc, std::memory_order_relaxed);
    return batches;
}

struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> alive{0};
    std::atomic<double> sink{0};
};

struct Worker {
    std::thread thread;
    std::uint64_t batches = 0;
    bool faulted = false;
};

class ThreadLoadRun final : public LoadRun {
public:
    explicit ThreadLoadRun(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~ThreadLoadRun() override {
        if (!stopped_) (void)stop();
    }
    LoadSummary stop() override {
        stopped_ = true;
        shared_->stop.store(true);
        LoadSummary s;
        s.workers = workers_.size();
        for (auto& w : workers_) {
            if (w->thread.joinable()) w->thread.join();
            if (w->faulted) {
                ++s.panicked;
            } else {
                ++s.completed;
                s.batches = s.batches > std::numeric_limits<std::uint64_t>::max() - w->batches
                                ? std::numeric_limits<std::uint64_t>::max()
                                : s.batches + w->batches;
            }
        }
        s.still_alive = shared_->alive.load();
        return s;
    }
    std::vector<std::unique_ptr<Worker>> workers_;

private:
    std::shared_ptr<Shared> shared_;
    bool stopped_ = false;
};

// A worker's fault ends only that worker; it is counted, never taken further.
void load_worker_main(std::uint64_t index, std::shared_ptr<Shared> shared, Worker* me,
                      std::chrono::steady_clock::time_point deadline) {
    const std::string name = "vorn-thermal-load-" + std::to_string(index);
    os::set_current_thread_name(name.c_str());
    try {
        me->batches = burn_cpu(index, shared->stop, deadline, shared->sink);
    } catch (...) {
        me->faulted = true;
    }
    shared->alive.fetch_sub(1);
}

}  // namespace

std::string_view stop_reason_word(StopReason reason) {
    switch (reason) {
        case StopReason::Completed: return "completed";
        case StopReason::Cancelled: return "cancelled";
        case StopReason::LimitObserved: return "limit_observed";
        case StopReason::WallClockCap: return "wall_clock_cap";
        case StopReason::BatteryLow: return "battery_low";
        case StopReason::SensorUnreadable: break;
    }
    return "sensor_unreadable";
}

std::expected<std::unique_ptr<LoadRun>, std::string> ThreadLoadGenerator::start(std::uint64_t workers,
                                                                               std::chrono::nanoseconds duration) {
    const std::uint64_t n = std::clamp<std::uint64_t>(workers, 1, 256);
    auto shared = std::make_shared<Shared>();
    auto run = std::make_unique<ThreadLoadRun>(shared);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (std::uint64_t i = 0; i < n; ++i) {
        shared->alive.fetch_add(1);
        auto worker = std::make_unique<Worker>();
        try {
            worker->thread = std::thread(load_worker_main, i, shared, worker.get(), deadline);
        } catch (const std::exception& e) {
            shared->alive.fetch_sub(1);
            (void)run->stop();
            return std::unexpected("could not start worker thread " + std::to_string(i) + ": " + e.what());
        }
        run->workers_.push_back(std::move(worker));
    }
    return std::unique_ptr<LoadRun>(std::move(run));
}

void SteadyProbeClock::sleep(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }

struct SystemCpuSampler::State {
    std::mutex lock;
    std::unique_ptr<os::SystemInfoReader> reader = os::new_system_info_reader();
};

SystemCpuSampler::SystemCpuSampler() : state_(std::make_unique<State>()) {}
SystemCpuSampler::~SystemCpuSampler() = default;

void SystemCpuSampler::prime() {
    std::lock_guard guard(state_->lock);
    state_->reader->refresh_cpu();
}

std::optional<double> SystemCpuSampler::sample() {
    std::lock_guard guard(state_->lock);
    state_->reader->refresh_cpu();
    const double v = state_->reader->global_cpu_usage();
    if (!std::isfinite(v)) return std::nullopt;
    return std::clamp(v, 0.0, 100.0);
}

std::uint64_t logical_cores() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

std::expected<WindowResult, std::string> run_thermal_window(ThermalProbe& probe, const WindowOptions& options,
                                                            const std::atomic<bool>& cancel,
                                                            const ThermalReading& baseline) {
    std::unique_ptr<LoadRun> load;
    if (options.workers > 0) {
        auto started = probe.load.start(options.workers, options.duration + 3s);
        if (!started) return std::unexpected(std::move(started.error()));
        load = std::move(*started);
    }
    probe.sampler.prime();
    const auto t0 = probe.clock.elapsed();
    auto now = [&] {
        auto e = probe.clock.elapsed();
        return e > t0 ? e - t0 : std::chrono::nanoseconds(0);
    };
    const auto secs = [](std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); };

    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(options.duration);
    std::uint64_t samples = static_cast<std::uint64_t>(whole.count()) + (options.duration > whole ? 1 : 0);
    if (samples == 0) samples = 1;
    const auto cap = options.duration + 3s;

    WindowResult result;
    result.readings.push_back(baseline);
    result.limit_seen = baseline.limited;
    int unreadable = 0;
    bool stopped = false;
    for (std::uint64_t i = 1; i <= samples && !stopped; ++i) {
        for (;;) {
            if (cancel.load()) {
                result.stop_reason = StopReason::Cancelled;
                stopped = true;
                break;
            }
            const auto t = now();
            if (t > cap) {
                result.stop_reason = StopReason::WallClockCap;
                stopped = true;
                break;
            }
            const auto target = std::chrono::seconds(i);
            if (t >= target) break;
            probe.clock.sleep(std::min<std::chrono::nanoseconds>(target - t, 50ms));
        }
        if (stopped) break;
        const double t_sec = secs(now());
        auto cpu = probe.sampler.sample();
        auto reading = make_thermal_reading(t_sec, pmset_therm(probe.runner), cpu);
        result.readings.push_back(reading);
        unreadable = reading.readable ? 0 : unreadable + 1;
        if (reading.limited) {
            if (!result.limit_seen) result.first_limit_sec = reading.t_sec;
            result.limit_seen = true;
            if (options.stop_on_limit) {
                result.stop_reason = StopReason::LimitObserved;
                break;
            }
        }
        if (unreadable > 2) {
            result.stop_reason = StopReason::SensorUnreadable;
            break;
        }
        if (i % 5 == 0 && options.battery_guard) {
            if (auto power = pmset_batt(probe.runner)) {
                result.last_battery = *power;
                if (on_battery(*power) && (!power->percent || *power->percent < kBatteryFloorPercent)) {
                    result.stop_reason = StopReason::BatteryLow;
                    break;
                }
            }
        }
    }
    if (load) result.load = load->stop();
    result.elapsed_sec = secs(now());
    return result;
}

}  // namespace vorn
