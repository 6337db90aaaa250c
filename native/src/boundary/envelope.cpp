/*
 * Assembles small reply objects from fixed text, so the key order is set here, and leaves the
 * variable parts to the JSON writers.
 */
#include "boundary/envelope.h"

namespace vorn {

std::string ok_envelope(const nlohmann::json& data) {
    std::string out = "{\"data\":";
    out += dump_compact(data);
    out += ",\"ok\":true}";
    return out;
}

std::string error_envelope(std::string_view message) {
    std::string out = "{\"error\":";
    append_json_string(out, message);
    out += ",\"ok\":false}";
    return out;
}

// `refused` is a separate member, so a caller can branch on it without reading the message.
std::string refused_envelope(std::string_view message, std::string_view refused) {
    std::string out = "{\"error\":";
    append_json_string(out, message);
    out += ",\"ok\":false,\"refused\":";
    append_json_string(out, refused);
    out += "}";
    return out;
}

std::string bare_error_json(std::string_view message) {
    std::string out = "{\"error\":";
    append_json_string(out, message);
    out += "}";
    return out;
}

}  // namespace vorn
