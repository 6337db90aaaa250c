// The history request: one JSON value naming one of 21 operations by "op", with that operation's members
// beside the tag (object form) or after it by position (array form).
//
// The reader is strict in what it refuses and lax in what it skips: members it does not declare are skipped
// whatever they hold, a declared member given twice is refused, and every value is tested against its kind.
// Failures of the JSON text itself and of the tag carry " at line L column C"; failures of the members of a
// known operation carry no position. The reader keeps no state and may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn {

// One period of the newer operations: [fromMs, toMs] or {"fromMs", "toMs"}.
struct PeriodArg {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
};

// The [start, end] window pair of "compare".
struct WindowPair {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Recorder settings of "recorder_start"; a member not given is empty and the dispatcher puts the recorder's
// default in its place.
struct RecorderOpts {
    std::optional<std::uint64_t> base_interval_secs;
    std::optional<std::uint64_t> on_battery_multiplier;
    std::optional<std::uint32_t> process_every;
    std::optional<std::uint32_t> keep_days;
    std::optional<std::uint64_t> max_rows;
};

inline constexpr std::uint64_t kDefaultMaxBuckets = 240;
inline constexpr std::uint64_t kDefaultReplayPadMs = 600'000;

namespace req {

struct Status {};
struct Series {
    std::string metric;
    std::optional<std::string> mount;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t max_buckets = kDefaultMaxBuckets;
};
struct Mounts {};
struct Findings {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
struct Compare {
    WindowPair before;
    WindowPair after;
};
struct AppUsage {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
struct Rollups {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
struct Incidents {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
struct Replay {
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    std::uint64_t pad_ms = kDefaultReplayPadMs;
    std::uint64_t max_buckets = kDefaultMaxBuckets;
};
struct Detective {
    std::string question;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
struct ForecastStorage {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
    std::optional<std::string> volume;
};
struct AppCostApps {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
    std::optional<std::uint64_t> top;
};
struct CausalityInvestigate {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
    std::optional<std::string> metric;
};
struct BatteryDrain {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
};
struct BatteryCompare {
    PeriodArg a;
    PeriodArg b;
};
struct BatteryEstimate {
    std::string profile;
    std::optional<double> percent;
    std::optional<std::uint32_t> lookback_days;
};
struct RecorderExport {
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
};
struct Clear {};
struct Prune {
    std::uint32_t keep_days = 0;
    std::uint64_t max_rows = 0;
};
struct RecorderStart {
    std::optional<RecorderOpts> config;
};
struct RecorderStop {};

}  // namespace req

// The alternatives stand in the protocol's declared order; the index of an alternative is its position in
// the list of op words.
using Request = std::variant<req::Status, req::Series, req::Mounts, req::Findings, req::Compare, req::AppUsage,
                             req::Rollups, req::Incidents, req::Replay, req::Detective, req::ForecastStorage,
                             req::AppCostApps, req::CausalityInvestigate, req::BatteryDrain, req::BatteryCompare,
                             req::BatteryEstimate, req::RecorderExport, req::Clear, req::Prune,
                             req::RecorderStart, req::RecorderStop>;

inline constexpr std::size_t kRequestOpCount = std::variant_size_v<Request>;

// The op word of each alternative, in declared order.
std::string_view request_op_word(std::size_t index);
inline std::string_view request_op_word(const Request& request) { return request_op_word(request.index()); }

// Reads one request text. On failure the text is the reader's message; the dispatcher puts
// "invalid request: " in front of it.
std::expected<Request, std::string> read_history_request(std::string_view text);

// Reads the options of a history open, {"path": text} or [path], with the same kinds and refusals; answers
// the path.
std::expected<std::string, std::string> read_history_location(std::string_view text);

}  // namespace vorn
