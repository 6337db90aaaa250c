// What the labs pages share besides their QML frame: the duration text of their estimates.
#pragma once

#include <QString>

namespace vorn {

// Whole minutes, halves away from zero: "30 min", "1 h", "2 h 15 min", "26 h 30 min".
QString hoursText(double hours);

}  // namespace vorn
