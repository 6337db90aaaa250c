// The path and error forms that the Windows listing and single-path queries share.
#pragma once

#include <string>
#include <string_view>

#include "os/dir_reader.h"

namespace vorn::os {

// The wide form of a WTF-8 path; a long one gets the \\?\ form, which only takes backslashes and a drive or
// UNC root (a path with "." or ".." components is left as it is, since that form does not resolve them).
std::wstring native_path(std::string_view path);

// A Win32 error code as a listing error: denied, not found or other, with the system's text.
DirError dir_error_from(unsigned long code);

}  // namespace vorn::os
