// Strict JSON reading: one value from a whole text, refusing duplicate member names, nesting deeper than a
// limit and anything after the value. Built on nlohmann-json's SAX interface so a refused text never builds a
// partial value. Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn {

inline constexpr std::size_t kDefaultJsonDepthLimit = 128;

// Members keep the order of the text (nlohmann::ordered_json), for readers with positional forms.
std::expected<nlohmann::ordered_json, std::string> parse_json_strict_ordered(
    std::string_view text, std::size_t depth_limit = kDefaultJsonDepthLimit);
// Members in byte order of their names.
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                             std::size_t depth_limit = kDefaultJsonDepthLimit);

// The standard reading of requests and state files: a later duplicate member replaces an earlier one, but the
// depth limit and the refusal of trailing text and of numbers out of range still hold.
std::expected<nlohmann::json, std::string> parse_json_depth_limited(std::string_view text,
                                                                    std::size_t depth_limit = kDefaultJsonDepthLimit);

}  // namespace vorn
