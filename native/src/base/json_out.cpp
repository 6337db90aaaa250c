#include "base/json_out.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vorn {

void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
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
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

namespace {
template <class Real>
void append_real(std::string& out, Real value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    // to_chars writes "1e+21"; JSON readers accept it, but keep the plain exponent form.
    std::string text;
    text.reserve(s.size() + 2);
    for (char ch : s)
        if (ch != '+') text.push_back(ch);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    out += text;
}
}  // namespace

void append_json_real(std::string& out, double value) { append_real(out, value); }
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

JsonOut& JsonOut::raw(std::string_view json) {
    separate();
    out_ += json;
    need_comma_ = true;
    return *this;
}

}  // namespace vorn
