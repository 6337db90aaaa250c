/*
 * Turns the process's own command line into UTF-8 strings: CollectEntrypointArguments splits it
 * and sends what follows the program's path through WideToUtf8.
 */
#include "win32/win32_args.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "win32/args_utf16.h"

namespace vorn::runner {

std::string WideToUtf8(const wchar_t* text) {
    if (!text) return {};
    const int length = int(wcsnlen(text, kMaxArgumentUnits));
    // The explicit length means no terminator is counted, so empty text also gives 0 and leaves
    // below.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (needed == 0 || std::size_t(needed) > std::string().max_size()) return {};
    std::string out(std::size_t(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), needed, nullptr, nullptr) == 0) {
        return {};
    }
    return out;
}

std::vector<std::string> CollectEntrypointArguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return {};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(WideToUtf8(argv[i]));
    // The strings are copies by now, and argv is one block freed by a single call.
    LocalFree(argv);
    return out;
}

}  // namespace vorn::runner
