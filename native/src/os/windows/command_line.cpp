/*
 * Builds the line from the program name followed by a space and the quoted form of each argument,
 * so no arguments leave the program alone.
 */
#include "os/windows/command_line.h"

namespace vorn::os {

void append_quoted_argument(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line.append(arg);
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        // Backslashes are only counted until the next character shows their meaning: one before a
        // quote is written as three (1 * 2 + 1), one before a letter stays one.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
    std::wstring line;
    if (program.empty() || program.find_first_of(L" \t") != std::wstring_view::npos) {
        line.push_back(L'"');
        line.append(program);
        line.push_back(L'"');
    } else {
        line.append(program);
    }
    for (const auto& a : args) {
        line.push_back(L' ');
        append_quoted_argument(line, a);
    }
    return line;
}

}  // namespace vorn::os
