/*
 * Turns a JSON value into text without spaces by walking it depth first and appending to one
 * string. Each container writes its brackets and commas and calls the walk again for its children,
 * while texts and numbers go to the shared append functions. The recursion is as deep as the value
 * is nested.
 */
#include "base/json_compact.h"

#include "base/json_out.h"

namespace vorn {
namespace {

// Our own walk rather than the library's dump: reals follow the engine's number rule and texts go through the
// one string writer, which replaces ill-formed UTF-8.
void write_value(std::string& out, const nlohmann::json& v) {
    using Type = nlohmann::json::value_t;
    switch (v.type()) {
        case Type::object: {
            out.push_back('{');
            // Local to this container, so a nested one cannot disturb the comma state of its
            // parent.
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, it.key());
                out.push_back(':');
                write_value(out, it.value());
            }
            out.push_back('}');
            return;
        }
        case Type::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, item);
            }
            out.push_back(']');
            return;
        }
        case Type::string: append_json_string(out, v.get_ref<const std::string&>()); return;
        case Type::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Type::number_integer: append_json_int(out, v.get<std::int64_t>()); return;
        case Type::number_unsigned: append_json_uint(out, v.get<std::uint64_t>()); return;
        case Type::number_float: append_json_real(out, v.get<double>()); return;
        // Kinds without a JSON text of their own still write a value, which keeps the member or
        // array slot around them well formed.
        case Type::null:
        case Type::discarded:
        case Type::binary: out += "null"; return;
    }
    out += "null";
}

}  // namespace

std::string dump_compact(const nlohmann::json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace vorn
