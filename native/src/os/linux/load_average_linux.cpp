/*
 * Answers the one-minute load average, or 0 when getloadavg fails.
 */
#include <cstdlib>

#include "os/load_average.h"

namespace vorn::os {

double load_average_one_minute() {
    double loads[1] = {0.0};
    return ::getloadavg(loads, 1) == 1 ? loads[0] : 0.0;
}

}  // namespace vorn::os
