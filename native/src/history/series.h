// Reduction of a (time, value) series to equal-width buckets with the recording's gaps, for the "series"
// and "replay" answers. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn {

struct TimedValue {
    std::uint64_t ts_ms = 0;
    double value = 0;
};

struct Bucket {
    std::uint64_t start = 0;  // covers [start, end)
    std::uint64_t end = 0;
    double min = 0;
    double mean = 0;
    double max = 0;
    std::uint64_t samples = 0;
};

struct Gap {
    std::uint64_t from = 0;  // the recorded samples on either side of the hole
    std::uint64_t to = 0;
};

struct BucketedSeries {
    std::vector<Bucket> buckets;
    std::vector<Gap> gaps;
    std::optional<std::uint64_t> typical_interval_ms;
    std::uint64_t raw_samples = 0;
};

inline constexpr double kSeriesGapFactor = 3.0;
inline constexpr std::uint64_t kMaxSeriesBuckets = 2000;

// max_buckets bounded to 1..2000, 0 counting as 1.
inline std::uint64_t clamp_max_buckets(std::uint64_t requested) {
    return requested == 0 ? 1 : (requested > kMaxSeriesBuckets ? kMaxSeriesBuckets : requested);
}

// Keeps the finite points with from <= t < to (points in ascending time order) and reduces them to at most
// max_buckets buckets of equal width; a hole longer than gap_factor × the median interval is a gap.
BucketedSeries bucket_series(std::span<const TimedValue> points, std::uint64_t from, std::uint64_t to,
                             std::uint64_t max_buckets, double gap_factor);

// {"buckets": [...], "gaps": [...], "raw_samples": n, "typical_interval_ms": n or null}
nlohmann::json series_json(const BucketedSeries& series);

}  // namespace vorn
