// Natural name order: runs of ASCII digits compare by their value, everything else byte by byte, so
// "small1" < "small3" < "small10". A strict weak order over any bytes (names equal by value, such as "a1"
// and "a01", fall back to byte order), safe to use from any thread.
#pragma once

#include <string_view>

namespace vorn {

bool natural_less(std::string_view a, std::string_view b);

}  // namespace vorn
