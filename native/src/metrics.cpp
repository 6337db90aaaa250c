/*
 * Hands out an empty sampler, fails every reading with one fixed message and writes any snapshot
 * as an empty object.
 */
#include "metrics.h"

namespace vorn {

// Must be complete before make_shared can build it.
class MetricsSampler {};

std::shared_ptr<MetricsSampler> new_metrics_sampler() { return std::make_shared<MetricsSampler>(); }

std::expected<Snapshot, std::string> collect_snapshot(MetricsSampler&, std::uint32_t, bool) {
    return std::unexpected(std::string("system readings are not available in this build"));
}

void write_snapshot(JsonOut& out, const Snapshot&) { out.begin_object().end_object(); }

}  // namespace vorn
