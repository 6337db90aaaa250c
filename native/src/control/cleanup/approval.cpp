/*
 * Mints and checks tokens that tie an approval to a purpose, an id, a set of items, a byte total
 * and an expiry time. Both directions build the same text with token_message and hash it with
 * BLAKE3 under the key from load_or_create_key. The token carries the expiry, a nonce and the
 * hash, so the verifier must supply the other fields itself. The key file in the cleanup folder is
 * the shared state: once the key is replaced, earlier tokens no longer match.
 */
#include "control/cleanup/approval.h"

#include <blake3.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "os/file_status.h"
#include "os/file_system.h"

namespace vorn::cleanup {
namespace {

// Written as 32 hex digits; the nonce makes two tokens for the same selection differ.
constexpr std::size_t kNonceBytes = 16;

std::array<unsigned char, 32> keyed_hash(const ApprovalKey& key, std::string_view message) {
    blake3_hasher hasher;
    blake3_hasher_init_keyed(&hasher, key.data());
    blake3_hasher_update(&hasher, message.data(), message.size());
    std::array<unsigned char, 32> out{};
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A signed decimal with at most one leading sign and at least one digit.
std::optional<std::int64_t> parse_signed(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the smallest value.
    std::int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        // Refuses the digit before the multiplication could overflow. With an 8-bit range, "128"
        // has -12 before its last digit: (-128 + 8) / 10 is -12, so it goes on to -128, while
        // "129" compares with -11 and is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
        value = value * 10 - d;
    }
    if (!negative) {
        // The smallest value has no positive counterpart.
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace

std::expected<ApprovalKey, std::string> load_or_create_key(const CleanupPaths& paths) {
    // Read, set aside and written inside the held cleanup folder, never by path.
    if (!paths.cleanup_folder) return std::unexpected(std::string("the cleanup folder is not open"));
    const os::StateFolder& cleanup = *paths.cleanup_folder;
    auto text = cleanup.read_private("key", 64);
    // A missing key, or one of another length, leads on to a new key below.
    if (text && text->size() == 32) {
        ApprovalKey key{};
        std::memcpy(key.data(), text->data(), key.size());
        return key;
    }
    // A key someone else could read or change may have been used to mint tokens: it is kept aside for a look
    // and never used again; the tokens made with it then fail, and the user previews again.
    if (!text && text.error() == os::SecretFileProblem::NotPrivate) {
        // The random tag, 16 hex digits, keeps a file set aside earlier from sharing the name.
        auto tag = random_bytes();
        if (!tag) return std::unexpected(tag.error());
        std::string aside = "key.unsafe-" + hex_lower(reinterpret_cast<const unsigned char*>(tag->data()), 8);
        // If the old file cannot be moved away, no new key is made.
        if (!cleanup.set_aside("key", aside))
            return std::unexpected(std::string("cannot set aside a key that is not private"));
    }
    auto random = random_bytes();
    if (!random) return std::unexpected(random.error());
    ApprovalKey key{};
    std::memcpy(key.data(), random->data(), key.size());
    std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    // The key is returned only once it is stored; a token made with an unsaved key could not be
    // verified later.
    if (auto written = cleanup.write_private("key", bytes); !written) return std::unexpected(written.error().message);
    return key;
}

std::string token_message(std::string_view purpose, std::string_view id, const std::vector<std::string>& item_ids,
                          std::uint64_t total_bytes, std::int64_t expires_at, std::string_view nonce) {
    std::vector<std::string> ids = item_ids;
    // Order and repeats do not count: "b", "a", "b" and "a", "b" both give "a,b".
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // One field per line, with the nonce last. For the fields to stay distinct, `purpose` and `id`
    // must hold no newline, and item ids neither newline nor comma. Changing this layout voids the
    // tokens already issued.
    std::string out(purpose);
    out.push_back('\n');
    out += id;
    out.push_back('\n');
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out.push_back(',');
        out += ids[i];
    }
    out.push_back('\n');
    out += std::to_string(total_bytes);
    out.push_back('\n');
    out += std::to_string(expires_at);
    out.push_back('\n');
    out += nonce;
    return out;
}

std::expected<std::string, std::string> mint_token(const CleanupPaths& paths, std::string_view purpose,
                                                   std::string_view id, const std::vector<std::string>& item_ids,
                                                   std::uint64_t total_bytes, std::int64_t expires_at) {
    auto key = load_or_create_key(paths);
    if (!key) return std::unexpected(key.error());
    auto random = random_bytes();
    if (!random) return std::unexpected(random.error());
    std::string nonce = hex_lower(reinterpret_cast<const unsigned char*>(random->data()), kNonceBytes);
    // The nonce enters the message as its hex text, not as raw bytes, and verify_token relies on
    // that.
    auto mac = keyed_hash(*key, token_message(purpose, id, item_ids, total_bytes, expires_at, nonce));
    return std::to_string(expires_at) + "." + nonce + "." + hex_lower(mac.data(), mac.size());
}

std::expected<void, std::string> verify_token(const CleanupPaths& paths, std::string_view token,
                                              std::string_view purpose, std::string_view id,
                                              const std::vector<std::string>& item_ids, std::uint64_t total_bytes,
                                              std::int64_t now) {
    auto dot = token.find('.');
    if (dot == std::string_view::npos) return std::unexpected("malformed_token");
    auto expires = parse_signed(token.substr(0, dot));
    if (!expires) return std::unexpected("malformed_token");
    std::string_view rest = token.substr(dot + 1);
    auto second = rest.find('.');
    // A missing second dot gives npos, which fails this test as well.
    if (second != 2 * kNonceBytes) return std::unexpected("malformed_token");
    std::string nonce(rest.substr(0, second));
    for (char& c : nonce) {
        if (hex_value(c) < 0) return std::unexpected("malformed_token");
        // The hash was made over lower-case digits, so an upper-case copy of the nonce is lowered
        // first.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view hex = rest.substr(second + 1);
    if (hex.size() != 64) return std::unexpected("malformed_token");
    std::array<unsigned char, 32> given{};
    for (std::size_t i = 0; i < 32; ++i) {
        int hi = hex_value(hex[2 * i]);
        int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::unexpected("malformed_token");
        // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163.
        given[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    // The key is loaded after the checks on form, so a malformed token does not touch the key
    // file.
    auto key = load_or_create_key(paths);
    if (!key) return std::unexpected("no_key");
    auto expected = keyed_hash(*key, token_message(purpose, id, item_ids, total_bytes, *expires, nonce));
    unsigned char diff = 0;
    // Differences are gathered over all 32 bytes without an early exit, so the time taken does not
    // show where the first one lies.
    for (std::size_t i = 0; i < 32; ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    if (diff != 0) return std::unexpected("token_mismatch");
    // Tested after the hash, because until it matches the expiry is merely what the token claims.
    // A token is still valid in the very second it expires.
    if (now > *expires) return std::unexpected("token_expired");
    return {};
}

}  // namespace vorn::cleanup
