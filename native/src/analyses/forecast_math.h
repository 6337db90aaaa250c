// The robust fit of the storage forecast and its helpers: even thinning by chunk medians, the Theil-Sen
// slope with Sen's 95 % rank interval, and the detection of jumps in free space. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vorn {

// `time` is only copied, never interpreted: whole milliseconds or a real, as the caller stores it.
struct TimePoint {
    std::uint64_t time = 0;
    double value = 0;
};

struct ThinnedPoint {
    std::uint64_t first_time = 0;
    std::uint64_t mid_time = 0;
    double value = 0;
};

struct FreeSpaceJump {
    std::uint64_t index = 0;  // first thinned point after the jump
    double delta_bytes = 0;   // positive when free space grew
};

struct SenFit {
    double slope = 0;
    double intercept = 0;
    double slope_low = 0;
    double slope_high = 0;
    std::uint64_t points = 0;
};

inline constexpr double kRobustJumpFactor = 8.8956;  // six robust standard deviations
inline constexpr double kSenIntervalFactor = 1.959964;

ThinnedPoint chunk_medians(std::span<const TimePoint> points, std::uint64_t chunks, std::uint64_t index);
std::vector<ThinnedPoint> thin_points(std::span<const TimePoint> points, std::uint64_t most);
std::optional<SenFit> theil_sen_with_interval(const std::vector<std::pair<double, double>>& pairs);
// 0-based positions of Sen's interval ends in `slope_count` sorted slopes of `pair_count` pairs.
std::pair<std::uint64_t, std::uint64_t> sen_interval_indices(std::uint64_t pair_count, std::uint64_t slope_count);
std::vector<FreeSpaceJump> detect_free_space_jumps(const std::vector<ThinnedPoint>& points, double total_bytes);

}  // namespace vorn
