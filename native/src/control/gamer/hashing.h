// BLAKE3 over length-prefixed fields, plain or keyed: every field goes in as its byte length (unsigned 64-bit,
// little-endian) followed by its bytes, so no two different field lists hash alike. One hasher per thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <blake3.h>

namespace vorn {

class FieldHasher {
public:
    FieldHasher() { blake3_hasher_init(&h_); }
    explicit FieldHasher(const std::array<std::uint8_t, 32>& key) { blake3_hasher_init_keyed(&h_, key.data()); }

    void field(std::string_view bytes) {
        put_length(bytes.size());
        blake3_hasher_update(&h_, bytes.data(), bytes.size());
    }
    void byte_field(std::uint8_t b) {
        put_length(1);
        blake3_hasher_update(&h_, &b, 1);
    }
    void u32_field(std::uint32_t v) {
        put_length(4);
        put_le(v, 4);
    }
    void u64_field(std::uint64_t v) {
        put_length(8);
        put_le(v, 8);
    }
    // 64 lower-case hexadecimal digits of the 32-byte hash.
    std::string hex() {
        std::uint8_t out[32];
        blake3_hasher_finalize(&h_, out, sizeof out);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        for (std::uint8_t b : out) {
            text.push_back(kDigits[b >> 4]);
            text.push_back(kDigits[b & 15]);
        }
        return text;
    }

private:
    void put_length(std::uint64_t n) { put_le(n, 8); }
    void put_le(std::uint64_t v, int bytes) {
        std::uint8_t b[8];
        for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        blake3_hasher_update(&h_, b, static_cast<std::size_t>(bytes));
    }
    blake3_hasher h_;
};

}  // namespace vorn
