// The Windows command line of an argument vector, quoted so that CommandLineToArgvW and the C runtime's
// parser give back exactly the same vector. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::os {

// One argument after the program name: bare when it holds no blank, tab, line break or quote and is not
// empty; otherwise in quotes, with each quote preceded by a backslash and every run of backslashes before a
// quote or the closing quote doubled.
void append_quoted_argument(std::wstring& line, std::wstring_view arg);

// The program name is read by other rules (quotes only group, backslashes are literal): it is quoted when
// it holds a blank or a tab. Paths cannot hold quotes.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace vorn::os
