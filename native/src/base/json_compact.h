// Compact JSON text of a value built as a nlohmann::json. Pure function, safe from any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vorn {

// Members in the value's own order (byte order for nlohmann::json); reals by the number rule of json_out.h;
// ill-formed UTF-8 in a text or a name is replaced by U+FFFD, never thrown.
std::string dump_compact(const nlohmann::json& value);

}  // namespace vorn
