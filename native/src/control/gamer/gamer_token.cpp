/*
 * Creates the secret key, builds and takes apart approval tokens, and keeps two in-memory tables:
 * a generation counter per folder and the tokens already spent. The expiry and fingerprint can be
 * read back out of a token, but the request words, folder text and generation enter only its hash,
 * so a check has to supply them again and recompute it. Bumping a folder's generation changes that
 * recomputed hash, which voids earlier tokens without having to list them.
 */
#include "control/gamer/gamer_token.h"

#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <span>

#include "control/gamer/hashing.h"
#include "os/random_source.h"

namespace vorn {
namespace {

constexpr std::string_view kTokenTag = "vorngtk1";  // 8 bytes
static_assert(kTokenTag.size() == 8);

struct KeySlot {
    std::mutex lock;
    std::optional<GamerApprovalKey> key;
};
KeySlot& key_slot() {
    static KeySlot slot;
    return slot;
}

struct Generations {
    std::mutex lock;
    std::map<std::string, std::uint64_t, std::less<>> table;
};
Generations& generations() {
    static Generations g;
    return g;
}

struct SpentTokens {
    std::mutex lock;
    std::map<std::string, std::int64_t, std::less<>> table;
};
SpentTokens& spent() {
    static SpentTokens s;
    return s;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Takes an optional sign and decimal digits; empty text, a lone sign, any other character or a
// value outside the 64-bit range gives nothing.
std::optional<std::int64_t> signed_decimal(std::string_view t) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    // Accumulated as a negative number, so that the smallest value fits.
    std::int64_t v = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        // Checked before multiplying, because signed overflow is undefined. With d = 8 the limit
        // is -922337203685477580, so a v of exactly that still fits; with d = 9 it is
        // -922337203685477579 and the same v is refused.
        if (v < (kMin + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so negating it would overflow.
        if (v == kMin) return std::nullopt;
        v = -v;
    }
    return v;
}

}  // namespace

std::expected<GamerApprovalKey, std::string> gamer_approval_key() {
    KeySlot& slot = key_slot();
    {
        std::lock_guard guard(slot.lock);
        if (slot.key) return *slot.key;
    }
    // Drawn with the lock released, so two first callers may both draw; the second look at the
    // slot makes them return the same key. A failed draw stores nothing.
    GamerApprovalKey fresh{};
    if (auto filled = os::fill_secure_random(std::as_writable_bytes(std::span(fresh))); !filled)
        return std::unexpected("cannot create the approval key: " + filled.error());
    std::lock_guard guard(slot.lock);
    if (!slot.key) slot.key = fresh;  // a key another thread stored first stays
    return *slot.key;
}

std::string gamer_approval_token(const GamerApprovalKey& key, const GamerRequest& request,
                                 std::string_view data_dir_text, std::int64_t expires_at, std::uint64_t generation,
                                 std::string_view fingerprint) {
    // The order of the fields is part of the hash: issuing and checking must both go through this
    // function, and reordering a field changes every token.
    FieldHasher h(key);
    h.field(kTokenTag);
    h.field(request.plan);
    h.field(request.game_mode);
    h.field(request.cooling);
    h.field(request.cpu_boost);
    h.field(request.cpu_max);
    h.field(data_dir_text);
    h.u64_field(static_cast<std::uint64_t>(expires_at));
    h.u64_field(generation);
    h.field(fingerprint);
    return h.hex();
}

std::uint64_t token_generation(const std::string& data_dir_text) {
    Generations& g = generations();
    std::lock_guard guard(g.lock);
    // An unknown folder reads as 0 and gains no entry; its first bump makes it 1.
    auto it = g.table.find(data_dir_text);
    return it == g.table.end() ? 0 : it->second;
}

void bump_token_generation(const std::string& data_dir_text) {
    Generations& g = generations();
    std::lock_guard guard(g.lock);
    ++g.table[data_dir_text];
}

std::optional<TokenParts> parse_token_shape(std::string_view token) {
    auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto second = token.find('.', first + 1);
    // Exactly two dots are required: "1700000600.ab.cd" splits into three parts, while
    // "1700000600.ab" and "1.a.b.c" are refused.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    std::string_view expiry = token.substr(0, first);
    std::string_view fingerprint = token.substr(first + 1, second - first - 1);
    std::string_view hash = token.substr(second + 1);
    if (fingerprint.size() > 64) return std::nullopt;
    for (char c : fingerprint)
        if (!is_hex(c)) return std::nullopt;
    auto expires = signed_decimal(expiry);
    if (!expires) return std::nullopt;
    return TokenParts{*expires, std::string(fingerprint), std::string(hash)};
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // A difference sets bits that later equal bytes cannot clear: 0x61 against 0x63 leaves 0x02 in
    // diff. Only unequal lengths end the comparison early.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool gamer_token_spent(const std::string& token) {
    SpentTokens& s = spent();
    std::lock_guard guard(s.lock);
    return s.table.contains(token);
}

void spend_gamer_token(const std::string& token, std::int64_t expires_at, std::int64_t now) {
    SpentTokens& s = spent();
    std::lock_guard guard(s.lock);
    // Pruning on each insertion keeps expired entries from piling up; one that expires exactly at
    // now stays.
    std::erase_if(s.table, [&](const auto& entry) { return entry.second < now; });
    s.table[token] = expires_at;
}

}  // namespace vorn
