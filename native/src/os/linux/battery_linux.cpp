/*
 * Supplies the system battery reader, bound to sysfs's power supply folder.
 */
#include "os/battery.h"

namespace vorn::os {

std::unique_ptr<BatteryReader> new_system_battery_reader() {
    return new_sysfs_battery_reader("/sys/class/power_supply");
}

}  // namespace vorn::os
