/*
 * Reads environment variables as UTF-8, telling an unset variable (no value) from an empty one,
 * and derives the home folder from one of them.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "os/environment.h"
#include "os/file_system.h"
#include "os/windows/wide_text.h"

namespace vorn::os {

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wname = wide_from_utf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        // A return of 0 can also mean an empty value, so the error is cleared first to keep an old
        // code from deciding.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // On success n excludes the terminator, so it is smaller than the buffer; otherwise the
        // loop retries with the size asked for.
        if (n < value.size()) {
            value.resize(n);
            return utf8_from_wide(value);
        }
        value.resize(n);  // n is the size needed, terminator included
    }
}

const char* home_variable() { return "USERPROFILE"; }

std::optional<std::filesystem::path> home_folder() {
    auto v = environment_variable(home_variable());
    if (!v || v->empty()) return std::nullopt;
    return path_from_utf8(*v);
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace vorn::os
