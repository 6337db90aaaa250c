// A strict pull reader of JSON text for records with a fixed field list: each record in its object form
// (members in any order, unknown members skipped, repeated or missing fields refused) or its positional
// form (an array of the field values in declared order). Every failure names its place in the text as
// " at line L column C". Numbers are read by the kind the field wants, so a real never passes for an
// integer and an integer outside its width is refused.
//
// A JsonCursor is used by one thread; it keeps a view of the text, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

template <class T>
using JsonRead = std::expected<T, std::string>;

class JsonCursor {
public:
    // At most `depth_limit` arrays and objects may be open at once.
    explicit JsonCursor(std::string_view text, std::size_t depth_limit = 127) : text_(text), limit_(depth_limit) {}

    // Skips blanks, tabs, line feeds and carriage returns; then the next byte, or 0 at the end.
    char peek();
    std::size_t offset() const { return pos_; }

    // A failure text at the current place (or at `offset`).
    std::string fail(std::string_view message) const { return fail_at(message, pos_); }
    std::string fail_at(std::string_view message, std::size_t offset) const;

    // Scalars. `expected` names the wanted kind in messages ("u64", "a string", …).
    JsonRead<std::string> read_text();
    JsonRead<std::uint64_t> read_u64();
    JsonRead<std::uint32_t> read_u32();
    JsonRead<double> read_real();
    JsonRead<float> read_f32();
    JsonRead<bool> read_bool();
    // True (and consumed) when the next value is null.
    bool take_null();
    // Any well-formed JSON value, counted against the depth limit.
    JsonRead<void> skip_value();

    // A JSON array whose every element is read by `element`.
    JsonRead<void> read_list(const std::function<JsonRead<void>(JsonCursor&)>& element);

    // One record: `fields` in declared order; `read_field(i)` reads the value of field i. A field for
    // which `may_be_absent(i)` is true may be left out of the object form.
    JsonRead<void> read_record(std::string_view record_name, std::initializer_list<const char*> fields,
                               const std::function<JsonRead<void>(std::size_t, JsonCursor&)>& read_field,
                               const std::function<bool(std::size_t)>& may_be_absent = nullptr);

    // Only blanks may follow the top-level value.
    JsonRead<void> expect_end();

private:
    struct NumberToken {
        std::string_view text;
        bool negative = false;
        bool integral = true;
        std::size_t start = 0;
    };
    JsonRead<NumberToken> number_token(std::string_view expected);
    std::string unexpected_kind(std::string_view expected);
    JsonRead<void> enter();
    void leave() { --depth_; }
    JsonRead<void> expect(char c, std::string_view what);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t limit_;
};

}  // namespace vorn
