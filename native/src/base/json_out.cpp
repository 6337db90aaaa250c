/*
 * Writes JSON text piece by piece onto a string owned by the caller. Free functions format single
 * strings and numbers; JsonOut adds the punctuation between them, using two flags that separate()
 * consults before each name or value. Callers must follow each key with one value and close what
 * they open, since the writer keeps no stack of open containers.
 */
#include "base/json_out.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8_lossy.h"

namespace vorn {

namespace {

// The shortest digits of `value` and its decimal exponent, from the scientific form "d.ddde±x".
template <class Real>
void append_real_digits(std::string& out, Real value) {
    // The shortest scientific form of a double has at most 24 characters, so the conversion cannot
    // run out of room.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t pos = 0;
    if (s[pos] == '-') {
        out.push_back('-');
        ++pos;
    }
    // The exponent mark is present in the scientific form of any finite value; append_real has
    // already turned the others away.
    const std::size_t e = s.find('e', pos);
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (s[i] != '.') digits.push_back(s[i]);
    // std::from_chars refuses a leading plus, so it is stepped over, while a minus is left in
    // place to be parsed.
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    // The sign was written above, so negative zero comes out as -0.0.
    if (digits == "0") {
        out += "0.0";
        return;
    }
    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    // Three plain layouts, by where the point falls. 0.00015 has digits 15 and point -3: "0.",
    // three zeros, 15. 123.45 has digits 12345 and point 3, so the digits are split. 1200 has
    // digits 12 and point 4: two zeros are added, then ".0".
    if (exponent >= -5 && exponent < 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point < n) {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(point));
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(point - n), '0');
            out += ".0";
        }
        return;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    // Going through an int drops the plus sign and the leading zero of the library's form: 1.5e-07
    // becomes 1.5e-7.
    out.push_back('e');
    out += std::to_string(exponent);
}

template <class Real>
void append_real(std::string& out, Real value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_real_digits(out, value);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    out.push_back('"');
    // Plain bytes are not copied one by one: they collect between run and i and are flushed when a
    // byte needs replacing, and once more at the end.
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            std::size_t bad = 0;
            // A non-zero length leaves the sequence in the current run. Otherwise the run is
            // flushed, one replacement character stands for the bad bytes, and the next run starts
            // after them.
            if (std::size_t len = utf8_sequence(p, n, i, bad)) {
                i += len;
                continue;
            }
            out.append(text.data() + run, i - run);
            out += "\xEF\xBF\xBD";
            i += bad;
            run = i;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        run = ++i;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(text.data() + run, n - run);
    out.push_back('"');
}

void append_json_real(std::string& out, double value) { append_real(out, value); }
// The value stays a float down to the digit conversion; widened first, 0.1f would print as
// 0.10000000149011612.
void append_json_real32(std::string& out, float value) { append_real(out, value); }

void append_json_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_json_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Here n counts the continuation bytes after the lead byte, and cp gathers the payload
        // bits: E2 82 AC gives 2, then 0x82, then 0x20AC. A continuation byte in lead position
        // matches no pattern and is refused.
        int n;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the loop so that a sequence cut off by the end of the text is not read
        // past it.
        if (end - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += n + 1;
    }
    return true;
}

// A value right after its key takes no comma, even though need_comma_ may still be set from the
// member before. Key a, value 1, key b, value 2 thus gives "a":1,"b":2.
void JsonOut::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (need_comma_) out_.push_back(',');
}

JsonOut& JsonOut::begin_object() {
    separate();
    out_.push_back('{');
    need_comma_ = false;
    return *this;
}

JsonOut& JsonOut::end_object() {
    out_.push_back('}');
    // The closed container is itself a finished value of its parent, so whatever follows there
    // needs a comma.
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::begin_array() {
    separate();
    out_.push_back('[');
    need_comma_ = false;
    return *this;
}

JsonOut& JsonOut::end_array() {
    out_.push_back(']');
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

JsonOut& JsonOut::value(std::string_view text) {
    separate();
    append_json_string(out_, text);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::value(double real) {
    separate();
    append_json_real(out_, real);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::value(float real) {
    separate();
    append_json_real32(out_, real);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::value(std::uint64_t n) {
    separate();
    append_json_uint(out_, n);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::value(std::int64_t n) {
    separate();
    append_json_int(out_, n);
    need_comma_ = true;
    return *this;
}

JsonOut& JsonOut::null() {
    separate();
    out_ += "null";
    need_comma_ = true;
    return *this;
}

// The text is appended as it stands, so it must be exactly one complete JSON value.
JsonOut& JsonOut::raw(std::string_view json) {
    separate();
    out_ += json;
    need_comma_ = true;
    return *this;
}

}  // namespace vorn
