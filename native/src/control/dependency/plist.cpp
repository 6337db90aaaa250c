/*
 * Turns the bytes of an XML property list into a value tree and picks from it the few launchd
 * settings the dependency map needs. The parser is a single forward scan over tags: containers
 * wait on a stack until their closing tag, and each finished value goes through one placing step
 * into the innermost open container or becomes the top-level value. Limits on bytes, tags and
 * depth bound the work on hostile or broken input. The file reader is separate and only delivers
 * bytes, so its failures have their own type.
 */
#include "control/dependency/plist.h"

#include <charconv>

#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "os/file_status.h"

namespace vorn {
namespace {

std::unexpected<PlistError> malformed(std::string message) {
    return std::unexpected(PlistError{PlistError::Kind::Malformed, std::move(message)});
}

std::unexpected<PlistError> too_large() { return std::unexpected(PlistError{PlistError::Kind::TooLarge, {}}); }

// One pass that does not look again at what it has inserted. `from` must not be empty, or the
// position would stop advancing and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = text.find(from, pos);
        if (at == std::string::npos) break;
        out.append(text, pos, at - pos);
        out.append(to);
        pos = at + from.size();
    }
    out.append(text, pos);
    text = std::move(out);
}

// Accepts surrounding white space and one sign, so " +42 " gives 42 and "+-5" gives nothing. A
// number outside the 64-bit range also gives nothing.
std::optional<std::int64_t> read_integer(std::string_view text) {
    text = trim_unicode_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // std::from_chars takes no "+", so the sign was removed above. The minus goes back on before
    // the conversion because -9223372036854775808 has no positive counterpart in 64 bits.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The tag's name: the first run of non-white-space characters once trailing "/" are gone.
std::string_view tag_name(std::string_view tag) {
    while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    // "dict/" gives "dict" and "plist version="1.0"" gives "plist". A closing tag keeps its
    // leading slash, which is how the parser tells "/dict" from "dict".
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < tag.size()) {
        const std::size_t at = pos;
        const bool blank = is_unicode_white_space(utf8_next(tag, pos));
        if (!blank && start == std::string_view::npos) start = at;
        if (blank && start != std::string_view::npos) return tag.substr(start, at - start);
    }
    return start == std::string_view::npos ? std::string_view() : tag.substr(start);
}

// A dict or array whose closing tag has not been reached. The key waits here until its value is
// complete, which for a nested container may be many tags later.
struct OpenContainer {
    PlistValue value;
    std::optional<std::string> pending_key;
};

class Builder {
public:
    // Returns nothing on success and the error otherwise. With no container open, the value
    // becomes the top-level one, and a second such value is refused.
    std::optional<PlistError> place(PlistValue value) {
        if (stack_.empty()) {
            if (top_) return PlistError{PlistError::Kind::Malformed, "more than one top-level value"};
            top_ = std::move(value);
            return std::nullopt;
        }
        OpenContainer& inner = stack_.back();
        if (inner.value.kind == PlistValue::Kind::Array) {
            inner.value.items.push_back(std::move(value));
            return std::nullopt;
        }
        if (!inner.pending_key) return PlistError{PlistError::Kind::Malformed, "value without a key"};
        inner.value.pairs.push_back(PlistPair{std::move(*inner.pending_key), std::move(value)});
        // Moving the string out leaves the optional engaged, so without this reset a second value
        // would be accepted without a key of its own.
        inner.pending_key.reset();
        return std::nullopt;
    }
    std::vector<OpenContainer> stack_;
    std::optional<PlistValue> top_;
};

PlistValue scalar(PlistValue::Kind kind) {
    PlistValue v;
    v.kind = kind;
    return v;
}

}  // namespace

// Pairs keep file order and duplicates, so the first of two equal keys wins. Anything but a dict
// gives null. The pointer is valid only while this value lives unchanged.
const PlistValue* PlistValue::find(std::string_view key) const {
    if (kind != Kind::Dict) return nullptr;
    for (const auto& [k, v] : pairs)
        if (k == key) return &v;
    return nullptr;
}

// Only the malformed kind carries its message, quoted and escaped; the others are a bare word.
std::string plist_error_text(const PlistError& error) {
    switch (error.kind) {
        case PlistError::Kind::Binary: return "Binary";
        case PlistError::Kind::TooLarge: return "TooLarge";
        case PlistError::Kind::Malformed: break;
    }
    std::string out = "Malformed(\"";
    // Unsigned, so bytes of 0x80 and above pass through as UTF-8 instead of comparing as negative
    // and being escaped as control characters.
    for (unsigned char c : error.message) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            const char* hex = "0123456789abcdef";
            out += "\\u{";
            if (c >= 16) out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
            out.push_back('}');
        } else out.push_back(static_cast<char>(c));
    }
    return out + "\")";
}

std::string decode_xml_entities(std::string_view text) {
    std::string out(text);
    replace_all(out, "&lt;", "<");
    replace_all(out, "&gt;", ">");
    replace_all(out, "&quot;", "\"");
    replace_all(out, "&apos;", "'");
    // The ampersand must come last. "&amp;lt;" then decodes once to "&lt;"; done first, it would
    // decode twice and end as "<".
    replace_all(out, "&amp;", "&");
    return out;
}

std::expected<PlistValue, PlistError> parse_xml_plist(std::string_view bytes) {
    // Tested before the size, so a binary list of any length is reported as binary.
    if (bytes.starts_with("bplist")) return std::unexpected(PlistError{PlistError::Kind::Binary, {}});
    if (bytes.size() > kPlistByteLimit) return too_large();
    const std::string text = utf8_lossy(bytes);
    if (text.find("<plist") == std::string::npos) return malformed("no <plist> element");

    Builder b;
    std::size_t pos = 0, tags = 0;
    for (;;) {
        const std::size_t lt = text.find('<', pos);
        if (lt == std::string::npos) break;
        // Comments are handled before ordinary tags because they may contain ">", as in "<!-- a >
        // b -->", where the tag search would stop too early.
        if (text.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", lt);
            if (end == std::string::npos) return malformed("unterminated comment");
            pos = end + 3;
            continue;
        }
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string::npos) return malformed("unterminated tag");
        const std::string_view tag = std::string_view(text).substr(lt + 1, gt - lt - 1);
        pos = gt + 1;
        // The XML declaration and the document type are skipped and do not count towards the tag
        // limit.
        if (!tag.empty() && (tag.front() == '?' || tag.front() == '!')) continue;
        const bool self_closing = !tag.empty() && tag.back() == '/';
        const std::string_view name = tag_name(tag);
        if (tags == kPlistTagLimit) return too_large();
        ++tags;

        if (name == "dict" || name == "array") {
            const auto kind = name == "dict" ? PlistValue::Kind::Dict : PlistValue::Kind::Array;
            if (self_closing) {
                if (auto e = b.place(scalar(kind))) return std::unexpected(*e);
            } else {
                // Bounds how deeply the resulting value can nest, since copying or destroying such
                // a value recurses once per level. A self-closing container is placed at once and
                // never enters the stack.
                if (b.stack_.size() >= kPlistDepthLimit) return malformed("nested too deeply");
                b.stack_.push_back({scalar(kind), std::nullopt});
            }
        } else if (name == "/dict" || name == "/array") {
            const auto kind = name == "/dict" ? PlistValue::Kind::Dict : PlistValue::Kind::Array;
            if (b.stack_.empty()) return malformed("unbalanced closing tag");
            // The container is taken off the stack before it is placed, so that it lands in its
            // parent and not in itself.
            OpenContainer closed = std::move(b.stack_.back());
            b.stack_.pop_back();
            if (closed.value.kind != kind) return malformed("unbalanced closing tag");
            if (auto e = b.place(std::move(closed.value))) return std::unexpected(*e);
        } else if (name == "true" || name == "false") {
            PlistValue v = scalar(PlistValue::Kind::Bool);
            v.flag = name == "true";
            if (auto e = b.place(std::move(v))) return std::unexpected(*e);
        } else if (name == "key" || name == "string" || name == "integer" || name == "real" || name == "date" ||
                   name == "data") {
            std::optional<std::string> body;
            if (!self_closing) {
                const std::string close = "</" + std::string(name) + ">";
                // The body runs to the first exact closing tag and is taken as text, so markup
                // inside it is not parsed. Moving the position past that tag also keeps it out of
                // the tag count.
                const std::size_t end = text.find(close, pos);
                if (end == std::string::npos) return malformed("unterminated element");
                body = decode_xml_entities(std::string_view(text).substr(pos, end - pos));
                pos = end + close.size();
            }
            if (name == "key") {
                if (!body) return malformed("empty key");
                if (b.stack_.empty() || b.stack_.back().value.kind != PlistValue::Kind::Dict)
                    return malformed("key outside a dict");
                // The key only waits here; the next value placed in this dict takes it.
                b.stack_.back().pending_key = std::move(*body);
                continue;
            }
            // Reals, dates, data and integers that cannot be read are placed with the default kind
            // and no content. They must still be placed, because they use up the waiting key;
            // otherwise the next key and value would no longer line up with the file.
            PlistValue v;
            if (name == "string") {
                v.kind = PlistValue::Kind::String;
                v.text = body.value_or("");
            } else if (name == "integer" && body) {
                if (auto n = read_integer(*body)) {
                    v.kind = PlistValue::Kind::Integer;
                    v.number = *n;
                }
            }
            if (auto e = b.place(std::move(v))) return std::unexpected(*e);
        }
        // Any other name (the plist element itself, unknown elements) is counted and ignored.
    }
    // Reaching the end of the text with a container still open means its closing tag is missing,
    // as in a truncated file.
    if (!b.stack_.empty()) return malformed("unbalanced dict/array");
    if (!b.top_) return malformed("no value");
    return std::move(*b.top_);
}

// Only a failed parse or a top level that is not a dict is an error. A setting that is absent or
// of an unexpected kind leaves its field at the default, so one odd entry does not cost the rest
// of the job.
std::expected<LaunchJob, PlistError> read_launchd_plist(std::string_view bytes) {
    auto top = parse_xml_plist(bytes);
    if (!top) return std::unexpected(top.error());
    if (top->kind != PlistValue::Kind::Dict) return malformed("top level is not a dict");
    LaunchJob job;
    // A string under Program wins; otherwise the first element of ProgramArguments is used, so
    // ["/usr/local/bin/tool", "--serve"] gives "/usr/local/bin/tool".
    if (const PlistValue* program = top->find("Program"); program && program->kind == PlistValue::Kind::String) {
        job.program = program->text;
    } else if (const PlistValue* args = top->find("ProgramArguments");
               args && args->kind == PlistValue::Kind::Array && !args->items.empty() &&
               args->items.front().kind == PlistValue::Kind::String) {
        job.program = args->items.front().text;
    }
    // A plain false leaves the default. For a dict only the condition names are kept:
    // {"SuccessfulExit": false} gives Conditional with "SuccessfulExit", without its value.
    if (const PlistValue* keep = top->find("KeepAlive")) {
        if (keep->kind == PlistValue::Kind::Bool && keep->flag) {
            job.keep_alive = LaunchJob::KeepAlive::Always;
        } else if (keep->kind == PlistValue::Kind::Dict) {
            job.keep_alive = LaunchJob::KeepAlive::Conditional;
            for (const auto& [key, value] : keep->pairs) job.keep_alive_conditions.push_back(key);
        }
    }
    if (const PlistValue* label = top->find("Label"); label && label->kind == PlistValue::Kind::String)
        job.label = label->text;
    if (const PlistValue* load = top->find("RunAtLoad"); load && load->kind == PlistValue::Kind::Bool)
        job.run_at_load = load->flag;
    return job;
}

// Kind and size are taken from the open handle, so they describe the same file that is then read,
// even if the path is replaced meanwhile.
std::expected<std::string, PlistFileFailure> read_plist_file(const std::string& path, std::size_t limit) {
    auto file = os::open_for_reading(path);
    if (!file) return std::unexpected(PlistFileFailure{false, file.error().message});
    auto status = (*file)->status();
    if (!status) return std::unexpected(PlistFileFailure{false, status.error().message});
    if (status->kind != os::StatusKind::File) return std::unexpected(PlistFileFailure{false, "not a regular file"});
    if (status->size > limit) return std::unexpected(PlistFileFailure{true, {}});
    // The file may grow after the size was read: never take more than one byte past the limit.
    std::string bytes(static_cast<std::size_t>(status->size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        // The spare byte lets an unchanged file reach its end without growing the buffer. If it
        // did grow, the buffer doubles up to one byte past the limit: with a limit of 1000 and a
        // first size of 600, it goes from 601 to 1001.
        if (have == bytes.size()) {
            if (bytes.size() > limit) break;
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        }
        auto n = (*file)->read_at(have, bytes.data() + have, bytes.size() - have);
        if (!n) return std::unexpected(PlistFileFailure{false, n.error().message});
        if (*n == 0) break;
        // A read may deliver less than was asked for, so only a count of zero ends the loop as end
        // of file.
        have += *n;
    }
    // Filling the one byte beyond the limit proves the file is too large, so it is refused instead
    // of being cut short.
    if (have > limit) return std::unexpected(PlistFileFailure{true, {}});
    bytes.resize(have);
    return bytes;
}

}  // namespace vorn
