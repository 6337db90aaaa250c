// The path grammar of the cleanup's safety policy, as pure functions over path texts: parsing into
// components (prefix, root, names), component equality and containment, the lowered text and its "within"
// rule, joining "/"-separated relative paths, and a normal form with one separator.
//
// Two flavours: the Windows grammar (drive, UNC, verbatim "\\?\" and device "\\.\" prefixes, "\" and "/" as
// separators outside verbatim paths, trailing dots and spaces of names dropped as Win32 drops them) and the
// POSIX one ("/" only, no prefixes). The build's own flavour is `kNativeFlavour`; the other is compiled and
// tested everywhere. Nothing here touches the file system; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::cleanup {

enum class PathFlavour { Windows, Posix };
#ifdef _WIN32
inline constexpr PathFlavour kNativeFlavour = PathFlavour::Windows;
#else
inline constexpr PathFlavour kNativeFlavour = PathFlavour::Posix;
#endif

inline char path_separator(PathFlavour f) { return f == PathFlavour::Windows ? '\\' : '/'; }

enum class ComponentKind { Prefix, Root, CurDir, ParentDir, Name };
enum class PrefixKind { Drive, Unc, VerbatimDisk, VerbatimUnc, Verbatim, Device };

struct PathComponent {
    ComponentKind kind = ComponentKind::Name;
    // Names: the name. Prefixes: the prefix as written (a drive letter held in upper case). Root: the
    // separator. CurDir and ParentDir: "." and "..".
    std::string text;
    PrefixKind prefix = PrefixKind::Drive;  // only for ComponentKind::Prefix

    bool operator==(const PathComponent& o) const {
        return kind == o.kind && text == o.text && (kind != ComponentKind::Prefix || prefix == o.prefix);
    }
};

std::vector<PathComponent> path_components(PathFlavour flavour, std::string_view path);

// A prefix and a root (Windows: a drive needs the separator after it, other prefixes always count); a
// leading "/" (POSIX).
bool path_is_absolute(PathFlavour flavour, std::string_view path);
bool components_equal(PathFlavour flavour, std::string_view a, std::string_view b);
// `base`'s components are a leading part of `path`'s (a path starts with itself).
bool component_starts_with(PathFlavour flavour, std::string_view path, std::string_view base);
bool strictly_below(PathFlavour flavour, std::string_view path, std::string_view base);

// The text with ill-formed UTF-8 replaced by U+FFFD and fully lower-cased.
std::string lowered_text(std::string_view text);
// The text rule: the lowered path equals the lowered root (trailing separators removed) or begins with it
// followed by the flavour's separator.
bool path_within(PathFlavour flavour, std::string_view path, std::string_view root);
// The lowered text of the prefix component, or none (always none in the POSIX flavour).
std::optional<std::string> path_prefix(PathFlavour flavour, std::string_view path);
// `base` with each "/"-separated piece of `relative` appended as a component.
std::string join_relative(PathFlavour flavour, std::string_view base, std::string_view relative);
// The path rebuilt from its components with one separator: "/" spellings, repeated and trailing separators,
// dropped "." names and (Windows) trailing dots and spaces of names all give the same text.
std::string normalized_path_text(PathFlavour flavour, std::string_view path);
// Windows: some name of the text (as written, "\"-separated) ends in a dot or a space. Such a name exists on a
// disk only through the literal "\\?\" form, which the grammar above reads as the name without them, so a
// canonical path holding one names another place than its components say. Always false for POSIX.
bool has_name_win32_strips(PathFlavour flavour, std::string_view path);
// The last name component, or none.
std::optional<std::string> last_name(PathFlavour flavour, std::string_view path);
// The path without its last component; none when it has no name to drop.
std::optional<std::string> parent_path_text(PathFlavour flavour, std::string_view path);

}  // namespace vorn::cleanup
