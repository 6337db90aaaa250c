/*
 * Builds a JSON tree while the library parses, so depth and repeated names are checked as each
 * token arrives. The three public functions go through parse_with, which hands a StrictSax to the
 * parser; its handlers pass scalars to put and containers to open, and both store through place.
 * The stack of open containers and the pending member name decide where the next value goes. A
 * handler that returns false stops the parse, and its message becomes the error.
 */
#include "base/json_strict.h"

#include <cmath>
#include <vector>

namespace vorn {
namespace {

// The library's message without its "[json.exception…] " tag and without the "; last read: '…'" part, which
// quotes raw input bytes (and so may end in the middle of a character). What stays names the place and the
// kind of failure in the library's own words.
std::string without_input_bytes(std::string_view message) {
    if (message.starts_with("[json.exception.")) {
        auto close = message.find("] ");
        if (close != std::string_view::npos) message.remove_prefix(close + 2);
    }
    constexpr std::string_view kLastRead = "; last read: '";
    auto quoted = message.find(kLastRead);
    if (quoted == std::string_view::npos) return std::string(message);
    std::string out(message.substr(0, quoted));
    // The quote is followed by the end of the message or by "; expected …", which the library adds after it.
    constexpr std::string_view kExpected = "'; expected ";
    // The last match counts, since the quoted input may hold the same words before the library's
    // own. The position test rejects a match that begins on the opening quote, as when the quoted
    // input starts with "; expected ". Adding one drops the closing quote and keeps the semicolon.
    auto expected = message.rfind(kExpected);
    if (expected != std::string_view::npos && expected >= quoted + kLastRead.size())
        out += message.substr(expected + 1);
    return out;
}

template <class Json>
class StrictSax {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    StrictSax(std::size_t depth_limit, bool refuse_duplicates)
        : depth_limit_(depth_limit), refuse_duplicates_(refuse_duplicates) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t& text) {
        if (!std::isfinite(v)) return fail("number overflow parsing '" + text + "'");
        return put(Json(v));
    }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& name) {
        Json& obj = *stack_.back();
        if (refuse_duplicates_ && obj.contains(name)) return fail("duplicate member \"" + name + "\"");
        pending_key_ = std::move(name);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        if (error_.empty()) error_ = without_input_bytes(ex.what());
        return false;
    }

    Json result;
    std::string error_;

private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    Json* place(Json value) {
        if (stack_.empty()) {
            result = std::move(value);
            return &result;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated name finds the earlier slot, and the new value replaces the old one whole:
        // {"a":{"x":1},"a":{"y":2}} leaves a with only y.
        Json& slot = parent[pending_key_];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    bool open(Json container) {
        // With a limit of 2, [[1]] passes and [[[1]]] fails at the third bracket; a limit of 0
        // admits only scalars.
        if (stack_.size() >= depth_limit_)
            return fail("nesting deeper than " + std::to_string(depth_limit_) + " levels");
        stack_.push_back(place(std::move(container)));
        return true;
    }

    std::size_t depth_limit_;
    bool refuse_duplicates_;
    // Open containers, outermost first. The pointers stay valid because a container gains an
    // element only after its inner containers are closed. The first points at result inside this
    // object, which therefore must not move during a parse.
    std::vector<Json*> stack_;
    string_t pending_key_;
};

template <class Json>
std::expected<Json, std::string> parse_with(std::string_view text, std::size_t depth_limit, bool refuse_duplicates) {
    StrictSax<Json> sax(depth_limit, refuse_duplicates);
    // The final true makes text after the value an error.
    bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
    if (!ok) {
        if (sax.error_.empty()) sax.error_ = "invalid JSON";
        return std::unexpected(std::move(sax.error_));
    }
    return std::move(sax.result);
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_json_strict_ordered(std::string_view text,
                                                                             std::size_t depth_limit) {
    return parse_with<nlohmann::ordered_json>(text, depth_limit, true);
}

std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text, std::size_t depth_limit) {
    return parse_with<nlohmann::json>(text, depth_limit, true);
}

std::expected<nlohmann::json, std::string> parse_json_depth_limited(std::string_view text, std::size_t depth_limit) {
    return parse_with<nlohmann::json>(text, depth_limit, false);
}

}  // namespace vorn
