// The system's one-minute load average, for judging whether two measurements ran under a similar load.
// Thread-safe; keeps nothing.
#pragma once

namespace vorn::os {

// The one-minute load average; 0 on a platform that keeps none (Windows) or when it cannot be read.
double load_average_one_minute();

}  // namespace vorn::os
