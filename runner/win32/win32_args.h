// The runner's command line as UTF-8 texts for the app's entry point.
#pragma once

#include <string>
#include <vector>

namespace vorn::runner {

// UTF-8 of a NUL-terminated UTF-16 text (null allowed) through WideCharToMultiByte with
// WC_ERR_INVALID_CHARS; at most 32,767 units are looked at; any failure gives the empty text.
std::string WideToUtf8(const wchar_t* text);

// The process command line split by CommandLineToArgvW, without the program's path; an argument that
// cannot be converted keeps its place as an empty text; a line that cannot be split gives no arguments.
std::vector<std::string> CollectEntrypointArguments();

}  // namespace vorn::runner
