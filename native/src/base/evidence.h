// Pairs of texts: an analysis' evidence row and a control step's failure share this one shape, so that the
// same helpers build both. Plain values, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// The one pair-of-texts shape shared by a control step's failure and an analysis' evidence row.
struct ControlError {
    std::string code;
    std::string message;
};

struct Evidence {
    std::string label;
    std::string value;
};

// Both constructors copy the first text; `evidence_from_text` takes the second over as it is. `Pair` is
// `Evidence` unless a control step builds a `ControlError` the same way.
template <class Pair = Evidence>
Pair evidence_from_text(std::string_view first, std::string second) {
    return Pair{std::string(first), std::move(second)};
}
template <class Pair = Evidence>
Pair evidence_from_str(std::string_view first, std::string_view second) {
    return Pair{std::string(first), std::string(second)};
}

}  // namespace vorn
