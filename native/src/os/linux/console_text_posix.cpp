/*
 * Passes valid UTF-8 through byte for byte and hands other bytes to utf8_lossy.
 */
#include "os/console_text.h"

#include "base/json_out.h"
#include "base/utf8_lossy.h"

namespace vorn::os {

std::string decode_tool_output(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return utf8_lossy(bytes);
}

}  // namespace vorn::os
