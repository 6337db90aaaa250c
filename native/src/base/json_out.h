// Streaming JSON writer for records written in their declared field order, straight into a text buffer.
//
// Number rules shared by every reply: integers without a point; reals in the shortest form that reads back as
// the same value, in plain decimal with a digit after the point (3.0, 0.00001) for magnitudes from 0.00001 up
// to but not including 10^16 and for zero, in exponent form beyond (1e16, 1.5e-7); non-finite reals as null.
// Strings are escaped as JSON requires, and every ill-formed UTF-8 sequence in them is written as U+FFFD, so a
// text from outside (a path, a parse error) can never make a reply that is not UTF-8.
//
// A JsonOut is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// Appends `text` as a quoted, escaped JSON string.
void append_json_string(std::string& out, std::string_view text);
// Appends a real by the number rules above.
void append_json_real(std::string& out, double value);
// The same for a 32-bit real: its shortest text that reads back as the same 32-bit value (0.1f as 0.1).
void append_json_real32(std::string& out, float value);
void append_json_uint(std::string& out, std::uint64_t value);
void append_json_int(std::string& out, std::int64_t value);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

class JsonOut {
public:
    explicit JsonOut(std::string& out) : out_(out) {}

    JsonOut& begin_object();
    JsonOut& end_object();
    JsonOut& begin_array();
    JsonOut& end_array();
    // Writes a member name; the next value call writes its value.
    JsonOut& key(std::string_view name);

    JsonOut& value(std::string_view text);
    JsonOut& value(const char* text) { return value(std::string_view(text)); }
    JsonOut& value(const std::string& text) { return value(std::string_view(text)); }
    JsonOut& value(bool flag);
    JsonOut& value(double real);
    JsonOut& value(float real);
    JsonOut& value(std::uint64_t n);
    JsonOut& value(std::uint32_t n) { return value(static_cast<std::uint64_t>(n)); }
    JsonOut& value(std::int64_t n);
    JsonOut& value(std::int32_t n) { return value(static_cast<std::int64_t>(n)); }
    JsonOut& null();
    // Appends already-written JSON text as one value.
    JsonOut& raw(std::string_view json);

    template <class T>
    JsonOut& member(std::string_view name, const T& v) { key(name); return value(v); }

private:
    void separate();
    std::string& out_;
    bool need_comma_ = false;
    bool after_key_ = false;
};

}  // namespace vorn
