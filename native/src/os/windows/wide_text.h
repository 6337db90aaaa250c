// Conversions between the engine's UTF-8 texts and Windows' UTF-16 texts. A lone surrogate (UTF-16) or an
// ill-formed sequence (UTF-8) becomes U+FFFD, so every text converts. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vorn::os {

std::string utf8_from_wide(std::wstring_view wide);
std::wstring wide_from_utf8(std::string_view utf8);

// Lossless forms for file names, which may hold unpaired surrogates: WTF-8 is UTF-8 that also encodes a lone
// surrogate as its own three bytes, so a name converts to WTF-8 and back unchanged. Ill-formed bytes in a
// WTF-8 text still become U+FFFD.
std::string wtf8_from_wide(std::wstring_view wide);
std::wstring wide_from_wtf8(std::string_view wtf8);

// The system's message for a Win32 error code, in UTF-8, without the trailing line break; "error N" when
// the system has no text for it.
std::string windows_error_text(unsigned long code);

}  // namespace vorn::os
