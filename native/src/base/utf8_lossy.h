// Turns bytes that should be UTF-8 (file names, mount points, process names) into valid UTF-8, each
// ill-formed sequence replaced by U+FFFD. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Appends `bytes` to `out`, replacing every maximal ill-formed subsequence by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

}  // namespace vorn
