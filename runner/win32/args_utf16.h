// UTF-16 arguments to UTF-8, as plain functions (no Win32) so they are tested on every build. The Windows
// runner makes the same conversion with WideCharToMultiByte and WC_ERR_INVALID_CHARS.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn::runner {

inline constexpr std::size_t kMaxArgumentUnits = 32767;

// At most the first 32,767 units are looked at; invalid UTF-16 (an unpaired surrogate, also one left by
// that cut) gives the empty text, as does a null pointer.
std::string utf16ToUtf8Strict(const char16_t* text);

// The arguments after the program's own path, each converted; a failed conversion keeps its place as an
// empty text.
std::vector<std::string> entrypointArguments(const std::vector<std::u16string>& argv);

}  // namespace vorn::runner
