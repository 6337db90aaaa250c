// Number texts of the history answers' findings: rounded to a fixed number of places, signed, or in the
// shortest exact form. No locale; the decimal point is always ".". Thread-safe.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

#include "base/text_format.h"

namespace vorn {

// Rounded to `decimals` places ("12", "12.5").
inline std::string places(double x, int decimals) { return fixed_text(x, decimals); }
// The sign always shown, + or -, then the magnitude rounded to `decimals` places.
inline std::string signed_places(double x, int decimals) {
    return (x < 0 ? "-" : "+") + fixed_text(std::fabs(x), decimals);
}
// The shortest exact form, without a point when whole (3.0 as "3", 3.5 as "3.5").
inline std::string plain_number(double x) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

}  // namespace vorn
