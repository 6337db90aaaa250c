/*
 * Turns path text into typed components and answers questions about paths from those, without
 * touching the disk. Text goes through one parser per flavour, which yields an optional prefix, an
 * optional root and then the names; comparisons work on these lists, and `text_of` turns a list
 * back into text. Separators, drive letters and trailing dots are settled while parsing, so the
 * functions built on components agree on them. `path_within` and `has_name_win32_strips` read the
 * raw text instead.
 */
#include "control/cleanup/path_text.h"

#include "base/unicode_text.h"
#include "base/utf8_lossy.h"

namespace vorn::cleanup {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Drive letters are stored in upper case, so "c:\x" and "C:\x" give equal components although
// names compare with their case.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The text up to the next separator (or the end), and the position after it.
std::string_view next_piece(std::string_view s, std::size_t& pos) {
    // Splits at backslashes only, so slashes must be converted beforehand. `pos` ends on the
    // separator, not behind it: from 0 in "ab\cd" it returns "ab" and leaves `pos` at 2, and the
    // caller has to step over it.
    std::size_t end = s.find('\\', pos);
    if (end == std::string_view::npos) end = s.size();
    std::string_view piece = s.substr(pos, end - pos);
    pos = end;
    return piece;
}

struct Parsed {
    std::vector<PathComponent> comps;
    bool verbatim = false;
};

void add_name(Parsed& p, std::string_view piece, bool verbatim, bool win32_names) {
    if (piece.empty()) return;
    if (piece == ".") {
        if (verbatim) p.comps.push_back({ComponentKind::CurDir, ".", {}});
        return;
    }
    if (piece == "..") {
        // Kept as a component and never folded into the name before it, since with links "a\.."
        // need not lead back to where "a" lies.
        p.comps.push_back({ComponentKind::ParentDir, "..", {}});
        return;
    }
    std::string name(piece);
    if (win32_names) {
        // Win32 drops trailing dots and spaces of every name: "AppData." and "AppData " open "AppData".
        while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        // A name of dots and spaces only climbs or stays in an unclear way; it counts as a parent step so
        // that the text check refuses it.
        if (name.empty()) {
            // "..." and ". ." end up here, while "a..." has already become the name "a".
            p.comps.push_back({ComponentKind::ParentDir, "..", {}});
            return;
        }
    }
    p.comps.push_back({ComponentKind::Name, std::move(name), {}});
}

Parsed parse_windows(std::string_view raw) {
    Parsed p;
    std::string s(raw);
    // Tested before slashes are converted: in a verbatim path "/" is an ordinary character and
    // must stay in its name.
    bool verbatim = s.rfind("\\\\?\\", 0) == 0;
    if (!verbatim)
        for (char& c : s)
            if (c == '/') c = '\\';
    std::string_view v(s);
    std::size_t pos = 0;
    bool implicit_root = false;
    if (verbatim) {
        p.verbatim = true;
        pos = 4;
        std::string_view rest = v.substr(4);
        if (rest.rfind("UNC\\", 0) == 0) {
            // Skips the four characters of "\\?\" and the four of "UNC\". Server and share both go
            // into the prefix, so "\\?\UNC\s\h\x" has "x" as its first name.
            pos = 8;
            std::string_view server = next_piece(v, pos);
            if (pos < v.size()) ++pos;
            std::string_view share = next_piece(v, pos);
            p.comps.push_back({ComponentKind::Prefix,
                               "\\\\?\\UNC\\" + std::string(server) + "\\" + std::string(share),
                               PrefixKind::VerbatimUnc});
        } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
                   (rest.size() == 2 || rest[2] == '\\')) {
            // Only a colon followed by a backslash or the end makes a drive; "\\?\C:foo" falls
            // through to the branch below and gets "C:foo" as its verbatim name.
            pos = 6;
            p.comps.push_back({ComponentKind::Prefix, std::string("\\\\?\\") + ascii_upper(rest[0]) + ":",
                               PrefixKind::VerbatimDisk});
        } else {
            std::string_view name = next_piece(v, pos);
            p.comps.push_back({ComponentKind::Prefix, "\\\\?\\" + std::string(name), PrefixKind::Verbatim});
        }
    } else if (v.rfind("\\\\.\\", 0) == 0) {
        pos = 4;
        std::string_view name = next_piece(v, pos);
        p.comps.push_back({ComponentKind::Prefix, "\\\\.\\" + std::string(name), PrefixKind::Device});
        // A device path counts as rooted even when nothing follows its name, as in "\\.\COM1".
        implicit_root = true;
    } else if (v.rfind("\\\\", 0) == 0) {
        std::size_t at = 2;
        std::string_view server = next_piece(v, at);
        bool unc = false;
        // Without both a server and a share there is no prefix and `pos` stays at 0. "\\server" is
        // then read as a root and the name "server", which `path_is_absolute` rejects.
        if (at < v.size() && !server.empty()) {
            std::size_t share_at = at + 1;
            std::string_view share = next_piece(v, share_at);
            if (!share.empty()) {
                p.comps.push_back({ComponentKind::Prefix, "\\\\" + std::string(server) + "\\" + std::string(share),
                                   PrefixKind::Unc});
                pos = share_at;
                unc = true;
                implicit_root = true;
            }
        }
        (void)unc;
    } else if (v.size() >= 2 && is_ascii_letter(v[0]) && v[1] == ':') {
        // No root is implied here: "C:x" becomes a prefix and a name, a path relative to the
        // current folder of that drive.
        p.comps.push_back({ComponentKind::Prefix, std::string(1, ascii_upper(v[0])) + ":", PrefixKind::Drive});
        pos = 2;
    }
    bool physical_root = pos < v.size() && v[pos] == '\\';
    // Adds one root, whether it is written out or implied: "\\s\h" and "\\s\h\" give the same
    // components.
    if (physical_root || (implicit_root && !verbatim)) p.comps.push_back({ComponentKind::Root, "\\", {}});
    while (pos < v.size()) {
        if (v[pos] == '\\') {
            ++pos;
            continue;
        }
        // Win32 does not trim names in verbatim paths, so trimming is switched off for them and
        // "." is kept.
        add_name(p, next_piece(v, pos), verbatim, !verbatim);
    }
    return p;
}

Parsed parse_posix(std::string_view v) {
    Parsed p;
    std::size_t pos = 0;
    if (!v.empty() && v[0] == '/') p.comps.push_back({ComponentKind::Root, "/", {}});
    while (pos < v.size()) {
        if (v[pos] == '/') {
            ++pos;
            continue;
        }
        std::size_t end = v.find('/', pos);
        if (end == std::string_view::npos) end = v.size();
        // With both flags off, "." is dropped but trailing dots and spaces stay, as they are part
        // of a POSIX name. "//home/./ann/" gives the root, "home" and "ann".
        add_name(p, v.substr(pos, end - pos), false, false);
        pos = end;
    }
    return p;
}

Parsed parse(PathFlavour f, std::string_view path) {
    return f == PathFlavour::Windows ? parse_windows(path) : parse_posix(path);
}

std::string text_of(PathFlavour f, const std::vector<PathComponent>& comps) {
    char sep = path_separator(f);
    std::string out;
    bool need_sep = false;
    for (const auto& c : comps) {
        if (c.kind == ComponentKind::Prefix) {
            out += c.text;
            need_sep = false;
        } else if (c.kind == ComponentKind::Root) {
            out.push_back(sep);
            need_sep = false;
        } else {
            // A separator goes only between two names, since a root brings its own. "C:", root,
            // "a", "b" gives "C:\a\b", and without the root "C:a\b", which keeps its relative
            // meaning.
            if (need_sep) out.push_back(sep);
            out += c.text;
            need_sep = true;
        }
    }
    return out;
}

}  // namespace

std::vector<PathComponent> path_components(PathFlavour flavour, std::string_view path) {
    return parse(flavour, path).comps;
}

bool path_is_absolute(PathFlavour flavour, std::string_view path) {
    auto comps = path_components(flavour, path);
    if (flavour == PathFlavour::Posix) return !comps.empty() && comps[0].kind == ComponentKind::Root;
    if (comps.empty() || comps[0].kind != ComponentKind::Prefix) return false;
    // Every Windows prefix other than a drive is absolute by itself; a drive needs the root as
    // well, so "C:\x" passes and "C:x" does not. "\x" has no prefix and is relative to the current
    // drive.
    if (comps[0].prefix != PrefixKind::Drive) return true;
    return comps.size() > 1 && comps[1].kind == ComponentKind::Root;
}

// Names are compared with their case, so callers that want to ignore case must lower both texts
// first.
bool components_equal(PathFlavour flavour, std::string_view a, std::string_view b) {
    return path_components(flavour, a) == path_components(flavour, b);
}

// Compares whole components, so "/a/bc" does not start with "/a/b". Equal paths pass, unlike in
// `strictly_below`.
bool component_starts_with(PathFlavour flavour, std::string_view path, std::string_view base) {
    auto p = path_components(flavour, path);
    auto b = path_components(flavour, base);
    if (b.size() > p.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!(p[i] == b[i])) return false;
    return true;
}

bool strictly_below(PathFlavour flavour, std::string_view path, std::string_view base) {
    auto p = path_components(flavour, path);
    auto b = path_components(flavour, base);
    // Equal length is ruled out as well, so a path is never below itself. An empty base has no
    // components, and every path with at least one counts as below it.
    if (b.size() >= p.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!(p[i] == b[i])) return false;
    return true;
}

std::string lowered_text(std::string_view text) { return unicode_lower(utf8_lossy(text)); }

// Ignores case but does not normalise: other separators or "." names in either text prevent a
// match. A trailing separator on the root does no harm, so "C:\Data\" holds "c:\data\x".
bool path_within(PathFlavour flavour, std::string_view path, std::string_view root) {
    char sep = path_separator(flavour);
    std::string p = lowered_text(path);
    std::string r = lowered_text(root);
    while (!r.empty() && r.back() == sep) r.pop_back();
    if (p == r) return true;
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == sep;
}

std::optional<std::string> path_prefix(PathFlavour flavour, std::string_view path) {
    // Two POSIX paths both give nothing and so compare as equal, which leaves the decision to the
    // volume check.
    if (flavour == PathFlavour::Posix) return std::nullopt;
    auto comps = path_components(flavour, path);
    if (comps.empty() || comps[0].kind != ComponentKind::Prefix) return std::nullopt;
    return lowered_text(comps[0].text);
}

// `relative` is split at "/" in either flavour. The test of the last character avoids doubled
// separators: "C:\" with "a/b" gives "C:\a\b". An empty `relative` leaves a separator at the end.
std::string join_relative(PathFlavour flavour, std::string_view base, std::string_view relative) {
    char sep = path_separator(flavour);
    std::string out(base);
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = relative.find('/', pos);
        std::string_view piece = relative.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (out.empty() || out.back() != sep) out.push_back(sep);
        out += piece;
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return out;
}

std::string normalized_path_text(PathFlavour flavour, std::string_view path) {
    auto comps = path_components(flavour, path);
    if (flavour == PathFlavour::Windows && !comps.empty() && comps[0].kind == ComponentKind::Prefix) {
        // "\\?\C:\x", "\\.\C:\x" and "C:\x" open one file, as do "\\?\UNC\s\h\x" and "\\s\h\x".
        PathComponent& p = comps[0];
        // Cutting the four characters of "\\?\" from "\\?\C:" leaves "C:".
        if (p.prefix == PrefixKind::VerbatimDisk) {
            p = {ComponentKind::Prefix, p.text.substr(4), PrefixKind::Drive};
        } else if (p.prefix == PrefixKind::VerbatimUnc) {
            // Cutting eight characters from "\\?\UNC\s\h" leaves "s\h", which then gets the two
            // leading backslashes of a plain share.
            p = {ComponentKind::Prefix, "\\\\" + p.text.substr(8), PrefixKind::Unc};
        } else if (p.prefix == PrefixKind::Device && p.text.size() == 6 && is_ascii_letter(p.text[4]) &&
                   p.text[5] == ':') {
            p = {ComponentKind::Prefix, std::string(1, ascii_upper(p.text[4])) + ":", PrefixKind::Drive};
        }
        // Kept "." names of verbatim paths mean nothing in the plain form.
        std::erase_if(comps, [](const PathComponent& c) { return c.kind == ComponentKind::CurDir; });
    }
    return text_of(flavour, comps);
}

// Must scan the raw text, because the parser removes these endings from plain paths before they
// could be seen. "C:\a.\b" is split into "C:", "a." and "b", and the second piece makes it true.
bool has_name_win32_strips(PathFlavour f, std::string_view canonical) {
    if (f != PathFlavour::Windows) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= canonical.size(); ++i) {
        if (i < canonical.size() && canonical[i] != '\\') continue;
        std::string_view name = canonical.substr(start, i - start);
        if (!name.empty() && name != "." && name != ".." && (name.back() == '.' || name.back() == ' ')) return true;
        start = i + 1;
    }
    return false;
}

std::optional<std::string> last_name(PathFlavour flavour, std::string_view path) {
    auto comps = path_components(flavour, path);
    // A root, a bare prefix or a final ".." has no name to give, and callers that climb take this
    // as the end of the way.
    if (comps.empty() || comps.back().kind != ComponentKind::Name) return std::nullopt;
    return comps.back().text;
}

// "/a" gives "/" and "C:\x" gives "C:\", but "/" and a lone "a" give nothing. Loops that climb
// towards the root depend on this to stop.
std::optional<std::string> parent_path_text(PathFlavour flavour, std::string_view path) {
    auto comps = path_components(flavour, path);
    if (comps.empty() || comps.back().kind != ComponentKind::Name) return std::nullopt;
    comps.pop_back();
    if (comps.empty()) return std::nullopt;
    return text_of(flavour, comps);
}

}  // namespace vorn::cleanup
