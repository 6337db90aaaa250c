/*
 * Moves a file between UTF-8 paths without overwriting, reporting failure as a system error code.
 */
#include "os/rename_no_replace.h"

#include <windows.h>

#include <string>

namespace vorn::os {
namespace {

std::wstring widen(const std::string& text) {
    // MultiByteToWideChar rejects a zero length, so empty text returns early.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

// With no flags set, a file is not moved to another volume either.
std::error_code rename_no_replace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0)) return {};
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace vorn::os
