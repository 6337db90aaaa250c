#include "os/load_average.h"

namespace vorn::os {

// Windows keeps no load average.
double load_average_one_minute() { return 0.0; }

}  // namespace vorn::os
