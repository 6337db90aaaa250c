// Text that a console tool printed into a pipe, as UTF-8.
//
// Windows console tools write to a pipe in the console's code page unless they write UTF-8; a localised
// Windows or a user-named power plan then holds bytes that are not UTF-8. Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vorn::os {

// The bytes themselves when they are well-formed UTF-8. Otherwise, on Windows, the bytes read in the OEM
// code page (the console's default); elsewhere, every ill-formed sequence replaced by U+FFFD.
std::string decode_tool_output(std::string_view bytes);

}  // namespace vorn::os
