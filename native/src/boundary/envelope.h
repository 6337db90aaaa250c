// Reply envelopes of the C interface.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_compact.h"
#include "base/json_out.h"

namespace vorn {

// {"data":…,"ok":true}
std::string ok_envelope(const nlohmann::json& data);
// {"error":"…","ok":false}
std::string error_envelope(std::string_view message);
// The failure envelope with the word for why a file was refused: {"error":…,"ok":false,"refused":…}.
std::string refused_envelope(std::string_view message, std::string_view refused);
// {"error":"…"}
std::string bare_error_json(std::string_view message);

// Streams {"ok":true,"data": + record + }, where `write` appends the record through a JsonOut. A finished
// text that is not valid UTF-8 becomes the failure envelope "result is not valid UTF-8".
template <class Write>
std::string streamed_success(Write&& write) {
    std::string buf;
    buf.reserve(1024);
    buf += "{\"ok\":true,\"data\":";
    JsonOut out(buf);
    write(out);
    buf.push_back('}');
    if (!is_valid_utf8(buf)) return error_envelope("result is not valid UTF-8");
    return buf;
}

}  // namespace vorn
