// Live system reading: the process-wide sampler and the Snapshot record it produces.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "json_out.h"

namespace vorn {

struct Snapshot {};

class MetricsSampler;
std::shared_ptr<MetricsSampler> new_metrics_sampler();

// Reads the machine through the sampler; `top_n` processes per list when `with_processes`.
std::expected<Snapshot, std::string> collect_snapshot(MetricsSampler& sampler, std::uint32_t top_n,
                                                      bool with_processes);
// Writes the record in its declared field order.
void write_snapshot(JsonOut& out, const Snapshot& snapshot);

}  // namespace vorn
