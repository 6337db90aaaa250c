/*
 * Turns the JSON text of a history request into one typed Request, or into a sentence saying what
 * is wrong with it. The text is read once into a tree of nodes with the operation word resolved on
 * the way; the remaining members are then checked against that operation's rules, which puts each
 * value into a slot by its declared position, and `build` moves the slots into the record. Faults
 * of syntax carry a line and column, faults of members name the member instead. The operation's
 * index links the word table, the rule lists and `build`, so these three must change together. The
 * location reader at the end uses the same parts for a single `path` member.
 */
#include "history/history_request.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/unicode_text.h"

namespace vorn {
namespace {

// A word's position is its operation number in op_members and build: `series` is 1, `prune` is 18,
// `recorder_stop` is 20. Inserting a word in the middle shifts all later case labels. Too many
// words do not compile, but too few do and leave empty entries at the end.
constexpr std::array<std::string_view, kRequestOpCount> kOpWords = {
    "status",          "series",        "mounts",           "findings",
    "compare",         "app_usage",     "rollups",          "incidents",
    "replay",          "detective",     "forecast.storage", "appcost.apps",
    "causality.investigate", "battery.drain", "battery.compare", "battery.estimate",
    "recorder.export", "clear",         "prune",            "recorder_start",
    "recorder_stop",
};

// Arrays and objects may nest this deep; one more level is refused.
constexpr std::size_t kMaxDepth = 127;

// ---------------------------------------------------------------------------------------------------------
// A parsed JSON value. Objects keep every member in the order written, repeated names included: whether a
// repeat is an error depends on who reads the object.

// A member of an object, as written: a struct of its own, defined after Node, because a std::pair of Node
// inside Node's own definition needs Node complete, which clang refuses.
struct Member;

// `kind` tells which of the other fields holds the value; the rest keep their defaults. A default
// Node is therefore a JSON null.
struct Node {
    // Numbers are sorted by how they are written. 7 is Unsigned, -7 is Negative, and 7.0 or 7e0
    // are Real, so the latter two are refused where an integer is expected. -0 counts as Negative
    // too.
    enum class Kind { Null, Bool, Unsigned, Negative, Real, String, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
    std::string text;  // string value, or a number as written
    std::vector<Node> items;
    // A vector may be declared while its element type is still incomplete, which is what lets Node
    // and Member contain each other.
    std::vector<Member> members;
};

struct Member {
    std::string name;
    Node value;
};

// Numbers are shown as the sender wrote them, so 1e3 is not reported as 1000. Strings are put in
// after their escapes are resolved and are not escaped again.
std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Bool: return n.flag ? "boolean true" : "boolean false";
        case Node::Kind::Unsigned:
        case Node::Kind::Negative: return "integer " + n.text;
        case Node::Kind::Real: return "number " + n.text;
        case Node::Kind::String: return "string \"" + n.text + "\"";
        case Node::Kind::Array: return "an array";
        case Node::Kind::Object: return "an object";
    }
    return "a value";
}

// ---------------------------------------------------------------------------------------------------------
// The text reader. Every failure records the number of bytes consumed so far, from which the position is
// counted: lines from 1, columns in bytes on the current line.

struct SyntaxFailure {
    std::string message;
    std::size_t consumed;
};

// A recursive-descent reader that moves forward over the text and stops at the first fault. It
// holds a view, so the text must outlive it. Each reading method starts on the first byte of its
// token and, on success, leaves the position just after it.
class TextReader {
public:
    explicit TextReader(std::string_view text) : s_(text) {}

    std::string_view text() const { return s_; }
    std::size_t pos() const { return p_; }

    void skip_ws() {
        while (p_ < s_.size()) {
            char c = s_[p_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++p_;
        }
    }
    bool at_end() const { return p_ >= s_.size(); }
    // Needs a byte to be there: callers test at_end() first.
    char peek() const { return s_[p_]; }
    void advance() { ++p_; }

    // A failure at the current byte (counted as consumed), or at the end of the text.
    std::unexpected<SyntaxFailure> fail_here(std::string message) const {
        // A wrong byte at offset 4 of the first line gives 5 consumed bytes and so column 5.
        return std::unexpected(SyntaxFailure{std::move(message), at_end() ? s_.size() : p_ + 1});
    }
    // For tokens that were read to their end before being refused; the position then points behind
    // the token, not at its start.
    std::unexpected<SyntaxFailure> fail_at(std::string message, std::size_t consumed) const {
        return std::unexpected(SyntaxFailure{std::move(message), consumed});
    }

    // `depth` is the number of containers already open around this value. What follows the value
    // is left to the caller: of `truex` this reads `true`, and the `x` is refused by whoever
    // called.
    std::expected<Node, SyntaxFailure> value(std::size_t depth) {
        skip_ws();
        if (at_end()) return fail_here("end of text while reading a value");
        char c = peek();
        if (c == '{') return object(depth + 1);
        if (c == '[') return array(depth + 1);
        if (c == '"') {
            auto str = string();
            if (!str) return std::unexpected(std::move(str.error()));
            Node n;
            n.kind = Node::Kind::String;
            n.text = std::move(*str);
            return n;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (literal("true")) {
            Node n;
            n.kind = Node::Kind::Bool;
            n.flag = true;
            return n;
        }
        if (literal("false")) {
            Node n;
            n.kind = Node::Kind::Bool;
            return n;
        }
        if (literal("null")) return Node{};
        return fail_here("expected a value");
    }

    // Reads a string token starting at the opening quote; leaves the position after the closing quote.
    std::expected<std::string, SyntaxFailure> string() {
        ++p_;  // opening quote
        std::string out;
        for (;;) {
            if (at_end()) return fail_here("end of text while reading a string");
            // Where char is signed, bytes of multi-byte UTF-8 characters would be negative and
            // would fall under the control character test below. As unsigned they pass and are
            // copied unchanged.
            unsigned char c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c < 0x20) return fail_here("control character in a string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++p_;
                continue;
            }
            ++p_;
            if (at_end()) return fail_here("end of text while reading a string");
            char e = s_[p_];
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
                    // Leaves the position on the last hex digit, so that the shared ++p_ after the
                    // switch fits this escape as well as the one-letter ones.
                    auto cp = hex4();
                    if (!cp) return std::unexpected(std::move(cp.error()));
                    std::uint32_t code = *cp;
                    // The second half of a surrogate pair cannot come first.
                    if (code >= 0xDC00 && code <= 0xDFFF) return fail_here("unpaired surrogate in a \\u escape");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (p_ + 2 >= s_.size() || s_[p_ + 1] != '\\' || s_[p_ + 2] != 'u') {
                            ++p_;
                            return fail_here("unpaired surrogate in a \\u escape");
                        }
                        p_ += 2;
                        auto low = hex4();
                        if (!low) return std::unexpected(std::move(low.error()));
                        if (*low < 0xDC00 || *low > 0xDFFF) return fail_here("unpaired surrogate in a \\u escape");
                        // Each half carries ten bits. For D83D followed by DE00: 0x3D shifted by
                        // ten is 0xF400, plus 0x200 and 0x10000 gives 0x1F600. A code reaching
                        // append_utf8 is thus never a surrogate.
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default: return fail_here("invalid escape in a string");
            }
            ++p_;
        }
    }

private:
    // At the 'u' of an escape: reads four hex digits and leaves the position on the last one.
    std::expected<std::uint32_t, SyntaxFailure> hex4() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            ++p_;
            if (at_end()) return fail_here("end of text while reading a string");
            char h = s_[p_];
            // Makes room for the next four bits: the digits 0, 0, e, 9 build up 0x0, 0x0, 0xE and
            // 0xE9.
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return fail_here("invalid \\u escape in a string");
        }
        return v;
    }

    bool literal(std::string_view word) {
        // Near the end of the text substr gives a shorter piece, which simply compares unequal.
        // The position stays put on a mismatch, so value() can try one word after the other.
        if (s_.substr(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    std::expected<Node, SyntaxFailure> number() {
        std::size_t start = p_;
        bool negative = false;
        bool integral = true;
        if (peek() == '-') {
            negative = true;
            ++p_;
        }
        if (at_end() || !digit(peek())) return fail_here("invalid number");
        // A leading zero stands alone. Of `012` just the 0 is read, and the caller then refuses
        // the 1 as an unexpected byte.
        if (peek() == '0') {
            ++p_;
        } else {
            while (!at_end() && digit(peek())) ++p_;
        }
        if (!at_end() && peek() == '.') {
            integral = false;
            ++p_;
            if (at_end() || !digit(peek())) return fail_here("invalid number");
            while (!at_end() && digit(peek())) ++p_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++p_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++p_;
            if (at_end() || !digit(peek())) return fail_here("invalid number");
            while (!at_end() && digit(peek())) ++p_;
        }
        Node n;
        n.text = std::string(s_.substr(start, p_ - start));
        const char* b = n.text.data();
        const char* e = b + n.text.size();
        if (integral && !negative) {
            // If the digits do not fit 64 bits, this falls through to the real below:
            // 18446744073709551615 is still Unsigned, while one more becomes a Real and so no
            // longer passes for an integer member.
            auto r = std::from_chars(b, e, n.u);
            if (r.ec == std::errc()) {
                n.kind = Node::Kind::Unsigned;
                return n;
            }
        } else if (integral) {
            // The text includes its minus sign, so the lowest signed value, -9223372036854775808,
            // is still read exactly.
            auto r = std::from_chars(b, e, n.i);
            if (r.ec == std::errc()) {
                n.kind = Node::Kind::Negative;
                return n;
            }
        }
        // Fractions, exponents and integers beyond the 64-bit ranges are reals.
        auto r = std::from_chars(b, e, n.d);
        // A number too large for a double, such as 1e400, is refused rather than turned into
        // infinity.
        if (r.ec != std::errc() || !std::isfinite(n.d)) return fail_at("number out of range", p_);
        n.kind = Node::Kind::Real;
        return n;
    }

    std::expected<Node, SyntaxFailure> object(std::size_t depth) {
        // `depth` counts this container too, so 127 levels are read and the 128th is refused. The
        // limit bounds the recursion between value(), object() and array().
        if (depth > kMaxDepth) return fail_here("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        ++p_;
        Node n;
        n.kind = Node::Kind::Object;
        skip_ws();
        if (!at_end() && peek() == '}') {
            ++p_;
            return n;
        }
        for (;;) {
            skip_ws();
            if (at_end()) return fail_here("end of text while reading an object");
            // This is also where a comma before the closing brace ends up: `{"a":1,}` is refused
            // because a name must follow the comma.
            if (peek() != '"') return fail_here("expected a member name in double quotes");
            auto name = string();
            if (!name) return std::unexpected(std::move(name.error()));
            skip_ws();
            if (at_end()) return fail_here("end of text while reading an object");
            if (peek() != ':') return fail_here("expected `:` after a member name");
            ++p_;
            // Passes its own level on; value() adds one if another container starts.
            auto v = value(depth);
            if (!v) return std::unexpected(std::move(v.error()));
            n.members.push_back(Member{std::move(*name), std::move(*v)});
            skip_ws();
            if (at_end()) return fail_here("end of text while reading an object");
            char c = peek();
            ++p_;
            if (c == '}') return n;
            if (c != ',') {
                // Steps back onto the unexpected byte, since fail_here counts the current byte as
                // consumed.
                --p_;
                return fail_here("expected `,` or `}` after an object member");
            }
        }
    }

    std::expected<Node, SyntaxFailure> array(std::size_t depth) {
        if (depth > kMaxDepth) return fail_here("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        ++p_;
        Node n;
        n.kind = Node::Kind::Array;
        skip_ws();
        if (!at_end() && peek() == ']') {
            ++p_;
            return n;
        }
        for (;;) {
            // After a comma a value must follow, so `[1,]` fails here with "expected a value".
            auto v = value(depth);
            if (!v) return std::unexpected(std::move(v.error()));
            n.items.push_back(std::move(*v));
            skip_ws();
            if (at_end()) return fail_here("end of text while reading an array");
            char c = peek();
            ++p_;
            if (c == ']') return n;
            if (c != ',') {
                --p_;
                return fail_here("expected `,` or `]` after an array element");
            }
        }
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

std::string with_position(std::string_view text, const SyntaxFailure& f) {
    // The limit keeps the loop inside the text whatever count a failure carries.
    std::size_t consumed = std::min(f.consumed, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < consumed; ++k) {
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return f.message + " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

// ---------------------------------------------------------------------------------------------------------
// The top level: an object or array carrying the op word, read in one pass so that the word is tested as
// soon as it is met.

struct Held {
    // An index into kOpWords. Its starting value 0 is also the number of `status`, so it means
    // nothing until the reader has returned successfully.
    std::size_t op = 0;
    bool array_form = false;
    // Object form: the other members in the order met. Array form: the elements after the op word.
    std::vector<Member> members;
    // One of the two lists is filled, depending on array_form; the other stays empty.
    std::vector<Node> items;
};

std::string op_list() {
    std::string out;
    for (std::size_t k = 0; k < kOpWords.size(); ++k) {
        if (k) out += ", ";
        out += "`";
        out += kOpWords[k];
        out += "`";
    }
    return out;
}

// Walks the outermost container itself and leaves the values inside it to TextReader. An unknown
// operation is thus reported even when the text after it is malformed. Members standing before
// `op` are merely held, because the rules for them are not known yet.
class RequestTextReader {
public:
    explicit RequestTextReader(std::string_view text) : r_(text) {}

    std::expected<Held, SyntaxFailure> read() {
        r_.skip_ws();
        if (r_.at_end()) return r_.fail_here("end of text while reading a value");
        Held held;
        char c = r_.peek();
        std::expected<void, SyntaxFailure> body;
        if (c == '{') {
            body = object(held);
        } else if (c == '[') {
            body = array(held);
        } else {
            // The value is read in full so that the message can describe it; a malformed one gives
            // its own syntax error instead. Braces and brackets were handled above, so no nesting
            // starts here.
            auto v = r_.value(0);
            if (!v) return std::unexpected(std::move(v.error()));
            return r_.fail_at("invalid type: " + describe(*v) + ", expected a request object or array", r_.pos());
        }
        if (!body) return std::unexpected(std::move(body.error()));
        r_.skip_ws();
        // One value makes up the whole text; white space may follow, anything else is refused.
        if (!r_.at_end()) return r_.fail_here("trailing characters after the value");
        return held;
    }

private:
    // At the op value: reads it and tests it as an op word.
    std::expected<std::size_t, SyntaxFailure> op_word() {
        r_.skip_ws();
        if (!r_.at_end() && r_.peek() == '"') {
            auto word = r_.string();
            if (!word) return std::unexpected(std::move(word.error()));
            // The word is compared after its escapes are resolved, byte for byte and with case.
            // The index found is what the rest of the reading works with.
            for (std::size_t k = 0; k < kOpWords.size(); ++k)
                if (kOpWords[k] == *word) return k;
            return r_.fail_at("unknown operation `" + *word + "`, expected one of " + op_list(), r_.pos());
        }
        // Something other than a string stands here, or the text has ended, in which case value()
        // reports that. The 1 counts the request's own object or array as the first open level.
        auto v = r_.value(1);
        if (!v) return std::unexpected(std::move(v.error()));
        return r_.fail_at("invalid type for `op`: " + describe(*v) + ", expected an operation word", r_.pos());
    }

    std::expected<void, SyntaxFailure> object(Held& held) {
        advance();  // '{'
        bool have_op = false;
        r_.skip_ws();
        if (!r_.at_end() && r_.peek() == '}') {
            advance();
            return r_.fail_at("missing member `op`", r_.pos());
        }
        for (;;) {
            r_.skip_ws();
            if (r_.at_end()) return r_.fail_here("end of text while reading an object");
            if (r_.peek() != '"') return r_.fail_here("expected a member name in double quotes");
            auto name = r_.string();
            if (!name) return std::unexpected(std::move(name.error()));
            // Refused once the second name is read, before its value is looked at. Repeats of
            // other names are kept and judged in read_members, which knows whether the name is
            // declared.
            if (*name == "op" && have_op) return r_.fail_at("repeated member `op`", r_.pos());
            r_.skip_ws();
            if (r_.at_end()) return r_.fail_here("end of text while reading an object");
            if (r_.peek() != ':') return r_.fail_here("expected `:` after a member name");
            advance();
            if (*name == "op") {
                auto op = op_word();
                if (!op) return std::unexpected(std::move(op.error()));
                held.op = *op;
                have_op = true;
            } else {
                auto v = r_.value(1);
                if (!v) return std::unexpected(std::move(v.error()));
                held.members.push_back(Member{std::move(*name), std::move(*v)});
            }
            r_.skip_ws();
            if (r_.at_end()) return r_.fail_here("end of text while reading an object");
            char c = r_.peek();
            if (c == '}') {
                advance();
                // The operation may stand anywhere in the object, so its absence is certain only
                // at the closing brace.
                if (!have_op) return r_.fail_at("missing member `op`", r_.pos());
                return {};
            }
            if (c != ',') return r_.fail_here("expected `,` or `}` after an object member");
            advance();
        }
    }

    std::expected<void, SyntaxFailure> array(Held& held) {
        held.array_form = true;
        advance();  // '['
        r_.skip_ws();
        if (!r_.at_end() && r_.peek() == ']') {
            advance();
            return r_.fail_at("missing member `op`", r_.pos());
        }
        // In the array form the operation word comes first and the members follow in declared
        // order: ["findings", 10, 20] is the same request as {"op":"findings","from":10,"to":20}.
        auto op = op_word();
        if (!op) return std::unexpected(std::move(op.error()));
        held.op = *op;
        for (;;) {
            r_.skip_ws();
            if (r_.at_end()) return r_.fail_here("end of text while reading an array");
            char c = r_.peek();
            if (c == ']') {
                advance();
                return {};
            }
            if (c != ',') return r_.fail_here("expected `,` or `]` after an array element");
            advance();
            auto v = r_.value(1);
            if (!v) return std::unexpected(std::move(v.error()));
            held.items.push_back(std::move(*v));
        }
    }

    void advance() { r_.advance(); }

    TextReader r_;
};

// ---------------------------------------------------------------------------------------------------------
// Members of a known operation (and of its nested records), tested one by one in the order held.

enum class Kind { U64, U32, Real, Text, Window, Period, Recorder };
// Null is judged in read_value, absence in read_members. Optional and Trailing differ only when an
// array ends early; Default and Trailing differ only in how they take a null.
enum class Presence {
    Required,  // must be given; null refused
    Optional,  // missing or null: not given; in the array form its element must stand (null)
    Default,   // missing: the default; null refused; may be left off the end of an array
    Trailing,  // optional, and may be left off the end of an array
};

struct MemberRule {
    std::string_view name;
    Kind kind;
    Presence presence;
};

using Value = std::variant<std::monostate, std::uint64_t, std::uint32_t, double, std::string, WindowPair,
                           PeriodArg, RecorderOpts>;
// One slot per declared member: empty when not met, std::monostate when met as a null that means "not given".
using Slots = std::vector<std::optional<Value>>;

std::string_view expected_text(Kind kind) {
    switch (kind) {
        case Kind::U64: return "an unsigned 64-bit integer";
        case Kind::U32: return "an unsigned 32-bit integer";
        case Kind::Real: return "a number";
        case Kind::Text: return "a string";
        case Kind::Window: return "a window [start, end] of two unsigned 64-bit integers";
        case Kind::Period: return "a period {\"fromMs\", \"toMs\"} or [fromMs, toMs]";
        case Kind::Recorder: return "recorder settings as an object or an array";
    }
    return "a value";
}

// Where a member stands, for messages: "`from`" or "`fromMs` in `a`".
std::string label(std::string_view name, std::string_view owner) {
    std::string out = "`" + std::string(name) + "`";
    if (!owner.empty()) out += " in `" + std::string(owner) + "`";
    return out;
}

std::unexpected<std::string> wrong_type(const MemberRule& rule, std::string_view owner, const Node& n) {
    return std::unexpected("invalid type for " + label(rule.name, owner) + ": " + describe(n) + ", expected " +
                           std::string(expected_text(rule.kind)));
}

// For a value of the right JSON type outside the member's range, such as a negative integer or one
// beyond 32 bits; wrong_type is for everything else.
std::unexpected<std::string> invalid_value(const MemberRule& rule, std::string_view owner, const Node& n) {
    return std::unexpected("invalid value for " + label(rule.name, owner) + ": " + describe(n) + ", expected " +
                           std::string(expected_text(rule.kind)));
}

// Borrows the lists it points to, so their owner must outlive the read_members call. Only the list
// chosen by array_form is looked at; the other pointer may be null.
struct Container {
    bool array_form = false;
    const std::vector<Member>* members = nullptr;
    const std::vector<Node>* items = nullptr;
    // For messages: how the array is named ("the array form of `findings`", "`before`") and whose members
    // these are (empty at the top level).
    std::string array_name;
    std::string owner;
};

// Declared ahead because it and read_value call each other: a window, period or recorder member is
// itself a container with rules of its own.
std::expected<Slots, std::string> read_members(const std::vector<MemberRule>& rules, const Container& c);

std::expected<Value, std::string> read_value(const MemberRule& rule, std::string_view owner, const Node& n) {
    if (n.kind == Node::Kind::Null) {
        // The empty Value is a monostate. It still fills the slot, so a member given as null and
        // then once more counts as repeated.
        if (rule.presence == Presence::Optional || rule.presence == Presence::Trailing) return Value{};
        return wrong_type(rule, owner, n);
    }
    switch (rule.kind) {
        case Kind::U64:
        case Kind::U32:
            // A negative integer has the right type but not the right range, while 5.0 fails the
            // next test as a wrong type because it was read as a Real.
            if (n.kind == Node::Kind::Negative) return invalid_value(rule, owner, n);
            if (n.kind != Node::Kind::Unsigned) return wrong_type(rule, owner, n);
            if (rule.kind == Kind::U64) return Value{n.u};
            // 4294967295 is the largest value accepted; without this test the cast below would
            // wrap 4294967296 to 0.
            if (n.u > std::numeric_limits<std::uint32_t>::max()) return invalid_value(rule, owner, n);
            return Value{static_cast<std::uint32_t>(n.u)};
        case Kind::Real:
            // Integers are accepted where a real is expected. Above 2^53 the conversion may round
            // to the nearest double.
            if (n.kind == Node::Kind::Unsigned) return Value{static_cast<double>(n.u)};
            if (n.kind == Node::Kind::Negative) return Value{static_cast<double>(n.i)};
            if (n.kind == Node::Kind::Real) return Value{n.d};
            return wrong_type(rule, owner, n);
        case Kind::Text:
            if (n.kind != Node::Kind::String) return wrong_type(rule, owner, n);
            return Value{n.text};
        case Kind::Window: {
            if (n.kind != Node::Kind::Array) return wrong_type(rule, owner, n);
            static const std::vector<MemberRule> kWindow = {{"start", Kind::U64, Presence::Required},
                                                            {"end", Kind::U64, Presence::Required}};
            // A window has an array form only, so no member list is passed. The rule's name
            // becomes the owner, which makes messages read "`start` in `before`".
            auto slots = read_members(kWindow, {true, nullptr, &n.items, label(rule.name, {}), std::string(rule.name)});
            if (!slots) return std::unexpected(std::move(slots.error()));
            // Both rules are Required, so once read_members succeeds both slots hold an unsigned
            // 64-bit value and neither access can fail. The start is not compared with the end
            // here.
            return Value{WindowPair{std::get<std::uint64_t>(*(*slots)[0]), std::get<std::uint64_t>(*(*slots)[1])}};
        }
        case Kind::Period: {
            if (n.kind != Node::Kind::Array && n.kind != Node::Kind::Object) return wrong_type(rule, owner, n);
            static const std::vector<MemberRule> kPeriod = {{"fromMs", Kind::U64, Presence::Required},
                                                            {"toMs", Kind::U64, Presence::Required}};
            // Both lists are passed and array_form chooses between them, so [1, 2] and
            // {"fromMs":1,"toMs":2} give the same period.
            auto slots = read_members(kPeriod, {n.kind == Node::Kind::Array, &n.members, &n.items,
                                                label(rule.name, {}), std::string(rule.name)});
            if (!slots) return std::unexpected(std::move(slots.error()));
            return Value{PeriodArg{std::get<std::uint64_t>(*(*slots)[0]), std::get<std::uint64_t>(*(*slots)[1])}};
        }
        case Kind::Recorder: {
            if (n.kind != Node::Kind::Array && n.kind != Node::Kind::Object) return wrong_type(rule, owner, n);
            // Each setting may be missing, null or left off the end, so {} and [] are valid and
            // set nothing. In the array form [60] sets the base interval alone; to reach a later
            // setting the earlier ones must be given, if only as null.
            static const std::vector<MemberRule> kOpts = {
                {"base_interval_secs", Kind::U64, Presence::Trailing},
                {"on_battery_multiplier", Kind::U64, Presence::Trailing},
                {"process_every", Kind::U32, Presence::Trailing},
                {"keep_days", Kind::U32, Presence::Trailing},
                {"max_rows", Kind::U64, Presence::Trailing},
            };
            auto slots = read_members(kOpts, {n.kind == Node::Kind::Array, &n.members, &n.items,
                                              label(rule.name, {}), std::string(rule.name)});
            if (!slots) return std::unexpected(std::move(slots.error()));
            // An unmet slot and a null both come out as "not given". The index must agree with the
            // order and kind in kOpts: 0, 1 and 4 are 64-bit, 2 and 3 are 32-bit. A mismatch would
            // not fail but quietly drop the setting.
            auto u64 = [&](std::size_t k) -> std::optional<std::uint64_t> {
                const auto& v = (*slots)[k];
                if (!v || !std::holds_alternative<std::uint64_t>(*v)) return std::nullopt;
                return std::get<std::uint64_t>(*v);
            };
            auto u32 = [&](std::size_t k) -> std::optional<std::uint32_t> {
                const auto& v = (*slots)[k];
                if (!v || !std::holds_alternative<std::uint32_t>(*v)) return std::nullopt;
                return std::get<std::uint32_t>(*v);
            };
            return Value{RecorderOpts{u64(0), u64(1), u32(2), u32(3), u64(4)}};
        }
    }
    return wrong_type(rule, owner, n);
}

// Slot k belongs to rules[k] in both forms, so code after this no longer needs to know how the
// request was written.
std::expected<Slots, std::string> read_members(const std::vector<MemberRule>& rules, const Container& c) {
    Slots slots(rules.size());
    if (c.array_form) {
        const auto& items = *c.items;
        for (std::size_t k = 0; k < rules.size(); ++k) {
            if (k >= items.size()) {
                // Default and Trailing members may be cut off the end; the other two need an
                // element. For `series` that means at least four elements after the word, with
                // null for a mount not given.
                if (rules[k].presence == Presence::Required || rules[k].presence == Presence::Optional)
                    return std::unexpected(c.array_name + " is too short: no element for `" +
                                           std::string(rules[k].name) + "`");
                continue;
            }
            auto v = read_value(rules[k], c.owner, items[k]);
            if (!v) return std::unexpected(std::move(v.error()));
            slots[k] = std::move(*v);
        }
        // Tested after the elements, so a bad element is reported ahead of a surplus one.
        if (items.size() > rules.size())
            return std::unexpected(c.array_name + " is too long: at most " + std::to_string(rules.size()) +
                                   (rules.size() == 1 ? " element" : " elements") + " expected, got " +
                                   std::to_string(items.size()));
        return slots;
    }
    // Members are judged in the order written, so the first fault in the text is the one reported.
    // Missing members are looked for after that, in declared order.
    for (const auto& [name, node] : *c.members) {
        std::size_t k = 0;
        while (k < rules.size() && rules[k].name != name) ++k;
        if (k == rules.size()) continue;  // not declared: skipped whatever it holds
        // A slot is filled by a null as well, so the test is whether the name was met, not whether
        // it had a value. Undeclared names never get here and may repeat.
        if (slots[k]) return std::unexpected("repeated member " + label(name, c.owner));
        auto v = read_value(rules[k], c.owner, node);
        if (!v) return std::unexpected(std::move(v.error()));
        slots[k] = std::move(*v);
    }
    for (std::size_t k = 0; k < rules.size(); ++k)
        if (!slots[k] && rules[k].presence == Presence::Required)
            return std::unexpected("missing member " + label(rules[k].name, c.owner));
    return slots;
}

// ---------------------------------------------------------------------------------------------------------
// The operations' members in declared order, and the records built from them.

constexpr MemberRule req_u64(std::string_view name) { return {name, Kind::U64, Presence::Required}; }

// The order within a list serves twice: as the element order of the array form and as the slot
// index used in build. Moving or inserting a rule changes both. The lists are static, built once
// and handed out by reference.
const std::vector<MemberRule>& op_members(std::size_t op) {
    static const std::vector<MemberRule> kNone;
    static const std::vector<MemberRule> kFromTo = {req_u64("from"), req_u64("to")};
    // Same kinds as kFromTo but other names. In the object form the two cannot stand in for each
    // other: `from` sent to an operation that declares `fromMs` is skipped as undeclared, and
    // `fromMs` is then reported missing.
    static const std::vector<MemberRule> kFromToMs = {req_u64("fromMs"), req_u64("toMs")};
    static const std::vector<MemberRule> kSeries = {
        {"metric", Kind::Text, Presence::Required}, {"mount", Kind::Text, Presence::Optional},
        req_u64("from"), req_u64("to"), {"max_buckets", Kind::U64, Presence::Default}};
    static const std::vector<MemberRule> kCompare = {{"before", Kind::Window, Presence::Required},
                                                     {"after", Kind::Window, Presence::Required}};
    static const std::vector<MemberRule> kReplay = {req_u64("start_ms"), req_u64("end_ms"),
                                                    {"pad_ms", Kind::U64, Presence::Default},
                                                    {"max_buckets", Kind::U64, Presence::Default}};
    static const std::vector<MemberRule> kDetective = {{"question", Kind::Text, Presence::Required},
                                                       req_u64("from"), req_u64("to")};
    static const std::vector<MemberRule> kForecast = {req_u64("fromMs"), req_u64("toMs"),
                                                      {"volume", Kind::Text, Presence::Optional}};
    static const std::vector<MemberRule> kAppCost = {req_u64("fromMs"), req_u64("toMs"),
                                                     {"top", Kind::U64, Presence::Optional}};
    static const std::vector<MemberRule> kCausality = {req_u64("fromMs"), req_u64("toMs"),
                                                       {"metric", Kind::Text, Presence::Optional}};
    static const std::vector<MemberRule> kBatteryCompare = {{"a", Kind::Period, Presence::Required},
                                                            {"b", Kind::Period, Presence::Required}};
    static const std::vector<MemberRule> kEstimate = {{"profile", Kind::Text, Presence::Required},
                                                      {"percent", Kind::Real, Presence::Optional},
                                                      {"lookbackDays", Kind::U32, Presence::Optional}};
    static const std::vector<MemberRule> kPrune = {{"keep_days", Kind::U32, Presence::Required},
                                                   {"max_rows", Kind::U64, Presence::Required}};
    static const std::vector<MemberRule> kStart = {{"config", Kind::Recorder, Presence::Trailing}};
    // The labels are positions in kOpWords. Operations without members end in the default: in the
    // object form extra members are ignored, but in the array form a single extra element is too
    // long.
    switch (op) {
        case 1: return kSeries;
        case 3: case 5: case 6: case 7: return kFromTo;
        case 4: return kCompare;
        case 8: return kReplay;
        case 9: return kDetective;
        case 10: return kForecast;
        case 11: return kAppCost;
        case 12: return kCausality;
        case 13: case 16: return kFromToMs;
        case 14: return kBatteryCompare;
        case 15: return kEstimate;
        case 18: return kPrune;
        case 19: return kStart;
        default: return kNone;
    }
}

// For Required members, whose slot read_members guarantees to be filled with the rule's kind. An
// empty slot must not be read this way. The value is moved out, so each slot is taken once.
template <class T>
T take(Slots& s, std::size_t k) {
    return std::get<T>(std::move(*s[k]));
}

template <class T>
std::optional<T> take_opt(Slots& s, std::size_t k) {
    // Missing and null look the same from here on.
    if (!s[k] || std::holds_alternative<std::monostate>(*s[k])) return std::nullopt;
    return std::get<T>(std::move(*s[k]));
}

template <class T>
T take_or(Slots& s, std::size_t k, T fallback) {
    // Used for Default members. A null was already refused in read_value, so the fallback stands
    // for a member that was left out.
    return take_opt<T>(s, k).value_or(fallback);
}

// The slot numbers and types must match the lists in op_members. For `series`, slot 0 is the
// metric, 1 the mount, 2 and 3 the bounds and 4 the bucket limit. Operation 20 comes through the
// default, so a word added to kOpWords needs a case of its own or it would be built as
// RecorderStop.
Request build(std::size_t op, Slots& s) {
    switch (op) {
        case 0: return req::Status{};
        case 1:
            return req::Series{take<std::string>(s, 0), take_opt<std::string>(s, 1), take<std::uint64_t>(s, 2),
                               take<std::uint64_t>(s, 3), take_or<std::uint64_t>(s, 4, kDefaultMaxBuckets)};
        case 2: return req::Mounts{};
        case 3: return req::Findings{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1)};
        case 4: return req::Compare{take<WindowPair>(s, 0), take<WindowPair>(s, 1)};
        case 5: return req::AppUsage{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1)};
        case 6: return req::Rollups{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1)};
        case 7: return req::Incidents{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1)};
        case 8:
            return req::Replay{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1),
                               take_or<std::uint64_t>(s, 2, kDefaultReplayPadMs),
                               take_or<std::uint64_t>(s, 3, kDefaultMaxBuckets)};
        case 9: return req::Detective{take<std::string>(s, 0), take<std::uint64_t>(s, 1), take<std::uint64_t>(s, 2)};
        case 10:
            return req::ForecastStorage{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1),
                                        take_opt<std::string>(s, 2)};
        case 11:
            return req::AppCostApps{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1),
                                    take_opt<std::uint64_t>(s, 2)};
        case 12:
            return req::CausalityInvestigate{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1),
                                             take_opt<std::string>(s, 2)};
        case 13: return req::BatteryDrain{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1)};
        case 14: return req::BatteryCompare{take<PeriodArg>(s, 0), take<PeriodArg>(s, 1)};
        case 15:
            return req::BatteryEstimate{take<std::string>(s, 0), take_opt<double>(s, 1),
                                        take_opt<std::uint32_t>(s, 2)};
        case 16: return req::RecorderExport{take<std::uint64_t>(s, 0), take<std::uint64_t>(s, 1)};
        case 17: return req::Clear{};
        case 18: return req::Prune{take<std::uint32_t>(s, 0), take<std::uint64_t>(s, 1)};
        // A config that is missing or null gives no options at all, whereas an empty object gives
        // options with each setting unset.
        case 19: return req::RecorderStart{take_opt<RecorderOpts>(s, 0)};
        default: return req::RecorderStop{};
    }
}

}  // namespace

// An index past the table gives an empty view rather than an error.
std::string_view request_op_word(std::size_t index) {
    return index < kOpWords.size() ? kOpWords[index] : std::string_view();
}

std::expected<Request, std::string> read_history_request(std::string_view text) {
    auto held = RequestTextReader(text).read();
    // The reader reports a byte count; line and column are worked out here, once a failure is
    // certain. Errors from read_members below are passed on without a position.
    if (!held) return std::unexpected(with_position(text, held.error()));
    // `owner` stays empty, so messages name a top-level member without an "in" part. The pointers
    // lead into `held`, which lives until the function returns.
    Container c;
    c.array_form = held->array_form;
    c.members = &held->members;
    c.items = &held->items;
    c.array_name = "the array form of `" + std::string(kOpWords[held->op]) + "`";
    auto slots = read_members(op_members(held->op), c);
    if (!slots) return std::unexpected(std::move(slots.error()));
    return build(held->op, *slots);
}

// Reads the whole value first and judges its type afterwards, so a syntax fault anywhere in the
// text is reported ahead of a wrong outer type.
std::expected<std::string, std::string> read_history_location(std::string_view text) {
    TextReader r(text);
    auto v = r.value(0);
    if (!v) return std::unexpected(with_position(text, v.error()));
    r.skip_ws();
    // The added 1 counts the surplus byte as consumed, as fail_here does.
    if (!r.at_end()) return std::unexpected(with_position(text, {"trailing characters after the value", r.pos() + 1}));
    if (v->kind != Node::Kind::Object && v->kind != Node::Kind::Array)
        return std::unexpected(with_position(
            text, {"invalid type: " + describe(*v) + ", expected an options object or array", r.pos()}));
    // The array form must have exactly one element and an object may carry undeclared members. A
    // null path is refused, but an empty string passes this check.
    static const std::vector<MemberRule> kLocation = {{"path", Kind::Text, Presence::Required}};
    Container c;
    c.array_form = v->kind == Node::Kind::Array;
    c.members = &v->members;
    c.items = &v->items;
    c.array_name = "the options array";
    auto slots = read_members(kLocation, c);
    if (!slots) return std::unexpected(std::move(slots.error()));
    return take<std::string>(*slots, 0);
}

}  // namespace vorn
