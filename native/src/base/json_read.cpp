/*
 * Reads JSON text strictly forward through one cursor, whose position and nesting depth are shared
 * by all readers. A reader skips leading whitespace with peek(), takes one value and returns it or
 * an error text. The numeric readers share number_token(), while read_list() and read_record()
 * call back into the caller, whose callback must consume exactly one value from the same cursor.
 * skip_value() passes over unwanted values but still checks their syntax. Readers stop right
 * behind their value, so expect_end() has to be called last to refuse leftovers.
 */
#include "base/json_read.h"

#include <charconv>
#include <cmath>

#include "base/json_out.h"
#include "base/unicode_text.h"

namespace vorn {

// Moves pos_ over whitespace but not over the character it returns, so repeated calls give the
// same answer. It gives 0 once the text is used up, which callers report as an EOF error.
char JsonCursor::peek() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
        ++pos_;
    }
    return 0;
}

std::string JsonCursor::fail_at(std::string_view message, std::size_t offset) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    std::string out(message);
    out += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return out;
}

// Names the kind of value from its first character alone and consumes nothing but whitespace. An
// object met where a text is wanted gives "invalid type: map, expected a string".
std::string JsonCursor::unexpected_kind(std::string_view expected) {
    char c = peek();
    std::string met;
    if (c == 0) return fail("EOF while parsing a value");
    if (c == '"') met = "string";
    else if (c == '{') met = "map";
    else if (c == '[') met = "sequence";
    else if (c == 't' || c == 'f') met = std::string("boolean `") + (c == 't' ? "true" : "false") + "`";
    else if (c == 'n') met = "null";
    else if (c == '-' || (c >= '0' && c <= '9')) met = "number";
    else return fail("expected value");
    return fail("invalid type: " + met + ", expected " + std::string(expected));
}

// Consumes the character only when it matches; on a mismatch the cursor stays on the offending
// one.
JsonRead<void> JsonCursor::expect(char c, std::string_view what) {
    char got = peek();
    if (got == c) {
        ++pos_;
        return {};
    }
    if (got == 0) return std::unexpected(fail("EOF while parsing " + std::string(what)));
    return std::unexpected(fail("expected `" + std::string(1, c) + "` in " + std::string(what)));
}

// Call only with the cursor on an opening bracket, since it steps over one character unseen. With
// depth_ and limit_ both 2, a further bracket is refused, which bounds the recursion of nested
// values. Every successful exit of a container pairs this with leave().
JsonRead<void> JsonCursor::enter() {
    if (depth_ + 1 > limit_) return std::unexpected(fail("recursion limit exceeded"));
    ++depth_;
    ++pos_;
    return {};
}

JsonRead<std::string> JsonCursor::read_text() {
    if (peek() != '"') return std::unexpected(unexpected_kind("a string"));
    ++pos_;
    std::string out;
    // Reads four hex digits in either case and moves pos_ past them. The length is checked first,
    // so a cut-off escape fails without reading beyond the text.
    auto hex4 = [&](std::uint32_t& v) -> bool {
        if (pos_ + 4 > text_.size()) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char h = text_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return false;
        }
        return true;
    };
    for (;;) {
        if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a string"));
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c < 0x20) return std::unexpected(fail("control character found while parsing a string"));
        if (c != '\\') {
            // Copies a whole stretch of plain bytes at once. The current byte is already known to
            // be plain, so the stretch is never empty and the outer loop always advances. Bytes
            // from 0x80 up are copied unchanged.
            std::size_t run = pos_;
            while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
                   static_cast<unsigned char>(text_[pos_]) >= 0x20)
                ++pos_;
            out.append(text_.data() + run, pos_ - run);
            continue;
        }
        ++pos_;
        // A backslash may be the last byte of the text, so the end is checked again before the
        // escape letter is read.
        if (pos_ >= text_.size()) return std::unexpected(fail("EOF while parsing a string"));
        char e = text_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp;
                if (!hex4(cp)) return std::unexpected(fail("invalid escape"));
                // The second half of a surrogate pair cannot come first.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(fail("lone leading surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t lo;
                    if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                        return std::unexpected(fail("unexpected end of hex escape"));
                    pos_ += 2;
                    if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF)
                        return std::unexpected(fail("lone leading surrogate in hex escape"));
                    // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200, which is 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return std::unexpected(fail("invalid escape"));
        }
    }
}

// Checks the JSON number grammar by hand and returns a view into the input, leaving the conversion
// to the caller. The scan runs on a local index, so pos_ moves only when the whole token is good,
// and errors point at the character where a digit was missing.
JsonRead<JsonCursor::NumberToken> JsonCursor::number_token(std::string_view expected) {
    char c = peek();
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(unexpected_kind(expected));
    NumberToken t;
    t.start = pos_;
    std::size_t p = pos_;
    auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    if (text_[p] == '-') {
        t.negative = true;
        ++p;
    }
    if (!digit(p)) return std::unexpected(fail_at("invalid number", p));
    // JSON allows no leading zeros: for 01 the token is just 0, and the 1 is left behind for the
    // next check to refuse.
    if (text_[p] == '0') {
        ++p;
    } else {
        while (digit(p)) ++p;
    }
    if (p < text_.size() && text_[p] == '.') {
        // A point or an exponent makes the token non-integral even when its value is whole, so the
        // integer readers refuse 1.0 and 1e3.
        t.integral = false;
        ++p;
        if (!digit(p)) return std::unexpected(fail_at("invalid number", p));
        while (digit(p)) ++p;
    }
    if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
        t.integral = false;
        ++p;
        if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
        if (!digit(p)) return std::unexpected(fail_at("invalid number", p));
        while (digit(p)) ++p;
    }
    t.text = text_.substr(pos_, p - pos_);
    pos_ = p;
    return t;
}

JsonRead<std::uint64_t> JsonCursor::read_u64() {
    auto t = number_token("u64");
    if (!t) return std::unexpected(t.error());
    std::string shown(t->text);
    if (!t->integral) return std::unexpected(fail("invalid type: floating point `" + shown + "`, expected u64"));
    if (t->negative) return std::unexpected(fail("invalid value: integer `" + shown + "`, expected u64"));
    std::uint64_t v = 0;
    // The token holds only digits here, so a failure means overflow: 18446744073709551616 is one
    // too large.
    auto [p, ec] = std::from_chars(t->text.data(), t->text.data() + t->text.size(), v);
    if (ec != std::errc() || p != t->text.data() + t->text.size())
        return std::unexpected(fail("invalid value: integer `" + shown + "`, expected u64"));
    return v;
}

JsonRead<std::uint32_t> JsonCursor::read_u32() {
    auto t = number_token("u32");
    if (!t) return std::unexpected(t.error());
    std::string shown(t->text);
    if (!t->integral) return std::unexpected(fail("invalid type: floating point `" + shown + "`, expected u32"));
    std::uint64_t v = 0;
    // The minus is stepped over because an unsigned conversion would not accept it; the sign is
    // then refused below, -0 included.
    auto [p, ec] = std::from_chars(t->text.data() + (t->negative ? 1 : 0), t->text.data() + t->text.size(), v);
    // Parsed in 64 bits and then compared, so 4294967296 is refused and not wrapped to 0.
    if (t->negative || ec != std::errc() || v > UINT32_MAX)
        return std::unexpected(fail("invalid value: integer `" + shown + "`, expected u32"));
    return static_cast<std::uint32_t>(v);
}

JsonRead<double> JsonCursor::read_real() {
    auto t = number_token("f64");
    if (!t) return std::unexpected(t.error());
    double v = 0;
    auto [p, ec] = std::from_chars(t->text.data(), t->text.data() + t->text.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: refused like serde refuses it.
        return std::unexpected(fail("number out of range"));
    }
    if (ec != std::errc()) return std::unexpected(fail("invalid number"));
    return v;
}

// Goes through read_real(), so syntax and range errors are the same as for a double, and then
// narrows to the nearest precision of a float.
JsonRead<float> JsonCursor::read_f32() {
    auto v = read_real();
    if (!v) return std::unexpected(v.error());
    return static_cast<float>(*v);
}

JsonRead<bool> JsonCursor::read_bool() {
    // Needed for its effect on pos_: the comparisons below look at the exact position and would
    // miss a word that stands behind whitespace.
    char c = peek();
    if (text_.substr(pos_, 4) == "true") {
        pos_ += 4;
        return true;
    }
    if (text_.substr(pos_, 5) == "false") {
        pos_ += 5;
        return false;
    }
    (void)c;
    return std::unexpected(unexpected_kind("a boolean"));
}

// Lets a caller try for null first: on false only whitespace has been consumed, so another reader
// can take the value.
bool JsonCursor::take_null() {
    if (peek() == 'n' && text_.substr(pos_, 4) == "null") {
        pos_ += 4;
        return true;
    }
    return false;
}

// Reuses the real readers and drops their results, so a skipped value must be as well formed as a
// wanted one and counts towards the same depth limit.
JsonRead<void> JsonCursor::skip_value() {
    char c = peek();
    if (c == '"') {
        auto s = read_text();
        if (!s) return std::unexpected(s.error());
        return {};
    }
    if (c == 't' || c == 'f') {
        auto b = read_bool();
        if (!b) return std::unexpected(b.error());
        return {};
    }
    if (c == 'n') {
        if (take_null()) return {};
        return std::unexpected(fail("expected ident"));
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        auto t = number_token("a number");
        if (!t) return std::unexpected(t.error());
        return {};
    }
    if (c == '[') {
        // The element callback is this method again, which handles arrays nested in arrays.
        return read_list([](JsonCursor& cur) { return cur.skip_value(); });
    }
    if (c == '{') {
        if (auto e = enter(); !e) return e;
        if (peek() == '}') {
            ++pos_;
            leave();
            return {};
        }
        for (;;) {
            // Names are read but not compared, so a repeated name inside a skipped object is no
            // error.
            auto k = read_text();
            if (!k) return std::unexpected(k.error());
            if (auto e = expect(':', "an object"); !e) return e;
            if (auto e = skip_value(); !e) return e;
            char n = peek();
            if (n == ',') {
                ++pos_;
                // Looked at here because the next turn would report a closing brace as a wrong
                // kind of name.
                if (peek() == '}') return std::unexpected(fail("trailing comma"));
                continue;
            }
            if (n == '}') {
                ++pos_;
                leave();
                return {};
            }
            if (n == 0) return std::unexpected(fail("EOF while parsing an object"));
            return std::unexpected(fail("expected `,` or `}`"));
        }
    }
    if (c == 0) return std::unexpected(fail("EOF while parsing a value"));
    return std::unexpected(fail("expected value"));
}

// Runs the callback once per element; it stores what it reads itself. The empty list is handled
// before the loop, because inside it a value is required after the bracket and after each comma.
JsonRead<void> JsonCursor::read_list(const std::function<JsonRead<void>(JsonCursor&)>& element) {
    if (peek() != '[') return std::unexpected(unexpected_kind("a sequence"));
    if (auto e = enter(); !e) return e;
    if (peek() == ']') {
        ++pos_;
        leave();
        return {};
    }
    for (;;) {
        if (auto e = element(*this); !e) return e;
        char n = peek();
        if (n == ',') {
            ++pos_;
            if (peek() == ']') return std::unexpected(fail("trailing comma"));
            continue;
        }
        if (n == ']') {
            ++pos_;
            leave();
            return {};
        }
        if (n == 0) return std::unexpected(fail("EOF while parsing a list"));
        return std::unexpected(fail("expected `,` or `]`"));
    }
}

// Accepts a record in two forms: an array with the values in the order of fields, or an object
// with names in any order. In both, read_field receives the index into fields, so that order is
// part of the contract with the caller. may_be_absent applies to the object form only; an array
// must hold every field.
JsonRead<void> JsonCursor::read_record(std::string_view record_name, std::initializer_list<const char*> fields,
                                       const std::function<JsonRead<void>(std::size_t, JsonCursor&)>& read_field,
                                       const std::function<bool(std::size_t)>& may_be_absent) {
    const std::size_t count = fields.size();
    const char* const* names = fields.begin();
    char c = peek();
    if (c == '[') {
        if (auto e = enter(); !e) return e;
        // With two fields, [1] fails with "invalid length 1", [1,] with "trailing comma", and
        // [1,2,3] after the loop with "trailing characters".
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                char n = peek();
                if (n == ']')
                    return std::unexpected(fail("invalid length " + std::to_string(i) + ", expected struct " +
                                                std::string(record_name) + " with " + std::to_string(count) +
                                                " elements"));
                if (auto e = expect(',', "a list"); !e) return e;
                if (peek() == ']') return std::unexpected(fail("trailing comma"));
            } else if (peek() == ']') {
                return std::unexpected(fail("invalid length 0, expected struct " + std::string(record_name) +
                                            " with " + std::to_string(count) + " elements"));
            }
            if (auto e = read_field(i, *this); !e) return e;
        }
        char n = peek();
        if (n == ']') {
            ++pos_;
            leave();
            return {};
        }
        if (n == ',') {
            ++pos_;
            if (peek() == ']') return std::unexpected(fail("trailing comma"));
            return std::unexpected(fail("trailing characters"));
        }
        if (n == 0) return std::unexpected(fail("EOF while parsing a list"));
        return std::unexpected(fail("trailing characters"));
    }
    if (c != '{') return std::unexpected(unexpected_kind("struct " + std::string(record_name)));
    if (auto e = enter(); !e) return e;
    std::vector<bool> seen(count, false);
    if (peek() != '}') {
        for (;;) {
            // Tested before read_text() so that the error speaks of a key and not of a wrong value
            // type.
            if (peek() != '"') {
                if (peek() == 0) return std::unexpected(fail("EOF while parsing an object"));
                return std::unexpected(fail("key must be a string"));
            }
            auto key = read_text();
            if (!key) return std::unexpected(key.error());
            // An index equal to count marks a name that is not in the list.
            std::size_t index = count;
            for (std::size_t i = 0; i < count; ++i)
                if (*key == names[i]) {
                    index = i;
                    break;
                }
            // Checked before the value is read, so read_field never runs twice for one field and
            // cannot overwrite the first value.
            if (index < count && seen[index]) return std::unexpected(fail("duplicate field `" + *key + "`"));
            if (auto e = expect(':', "an object"); !e) return e;
            // Unknown names are tolerated: the value is checked and dropped, and seen stays
            // untouched.
            if (index == count) {
                if (auto e = skip_value(); !e) return e;
            } else {
                seen[index] = true;
                if (auto e = read_field(index, *this); !e) return e;
            }
            char n = peek();
            if (n == ',') {
                ++pos_;
                if (peek() == '}') return std::unexpected(fail("trailing comma"));
                continue;
            }
            if (n == '}') break;
            if (n == 0) return std::unexpected(fail("EOF while parsing an object"));
            return std::unexpected(fail("expected `,` or `}`"));
        }
    }
    // Reached from the empty object as well as from the loop, both with the cursor on the brace.
    ++pos_;  // the closing brace
    leave();
    // Presence can only be judged after the whole object, as names come in any order. The first
    // missing field in declared order is reported. An empty may_be_absent function makes every
    // field required.
    for (std::size_t i = 0; i < count; ++i)
        if (!seen[i] && !(may_be_absent && may_be_absent(i)))
            return std::unexpected(fail("missing field `" + std::string(names[i]) + "`"));
    return {};
}

// Whitespace after the value is fine, since peek() skips it; anything else is refused.
JsonRead<void> JsonCursor::expect_end() {
    if (peek() != 0) return std::unexpected(fail("trailing characters"));
    return {};
}

}  // namespace vorn
