/*
 * Turns a tool's output into UTF-8: valid UTF-8 passes unchanged, other bytes are read in the OEM
 * code page, and a lossy UTF-8 reading is the fallback.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "os/console_text.h"
#include "base/json_out.h"
#include "base/utf8_lossy.h"
#include "os/windows/wide_text.h"

namespace vorn::os {

std::string decode_tool_output(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    // The conversion takes its length as an int, so larger input cannot be passed to it.
    if (bytes.size() > 0x7fffffff) return utf8_lossy(bytes);
    const int n = static_cast<int>(bytes.size());
    // With no output buffer, the call only counts the wide characters needed.
    int wide_len = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), n, nullptr, 0);
    if (wide_len <= 0) return utf8_lossy(bytes);
    std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
    MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), n, wide.data(), wide_len);
    return utf8_from_wide(wide);
}

}  // namespace vorn::os
