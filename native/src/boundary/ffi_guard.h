// The steps every export of the C interface shares: reading an argument text, handing a reply text out, and
// the guard that turns an internal fault into a reply. Stateless; safe from any number of threads.
#pragma once

#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>

#include "base/heap_text.h"
#include "boundary/envelope.h"

namespace vorn {

inline constexpr const char* kPanicMessage = "internal error (panic contained)";

// "null pointer argument", "argument is not valid UTF-8", or an owned copy of the text.
std::expected<std::string, std::string> read_c_string_arg(const char* arg);

// The reply as a heap text for `vorn_string_free`, every inner NUL removed. Never null.
char* into_c_string(std::string text) noexcept;
// The same for a reply already written into its heap text: handed over without a copy.
char* into_c_string(HeapText text) noexcept;

// Runs `work` (which returns the reply text) and hands its reply out; an exception of any kind escaping it is
// answered with `on_fault` of the panic message instead. The fault's own message is dropped.
template <class Work>
char* guarded(Work&& work, std::string (*on_fault)(std::string_view) = &error_envelope) noexcept {
    try {
        return into_c_string(work());
    } catch (...) {
    }
    try {
        return into_c_string(on_fault(kPanicMessage));
    } catch (...) {
        static const char fallback[] = "{\"error\":\"internal error (panic contained)\",\"ok\":false}";
        char* out = static_cast<char*>(std::malloc(sizeof fallback));
        if (!out) std::abort();
        std::memcpy(out, fallback, sizeof fallback);
        return out;
    }
}

}  // namespace vorn
