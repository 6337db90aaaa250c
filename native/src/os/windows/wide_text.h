// Conversions between the engine's UTF-8 texts and Windows' UTF-16 texts. A lone surrogate (UTF-16) or an
// ill-formed sequence (UTF-8) becomes U+FFFD, so every text converts. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vorn::os {

std::string utf8_from_wide(std::wstring_view wide);
std::wstring wide_from_utf8(std::string_view utf8);

// The system's message for a Win32 error code, in UTF-8, without the trailing line break; "error N" when
// the system has no text for it.
std::string windows_error_text(unsigned long code);

}  // namespace vorn::os
