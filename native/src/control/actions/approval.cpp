/*
 * Derives and checks the approval of an action. A key is read from the actions folder or created
 * there, then keys a BLAKE3 hash over the record's previewed contents to give the token. The
 * record is not changed here, and the same key, record and id give the same token, so an approval
 * can be checked by computing it again. A second keyed hash turns the token into the binding text.
 * The remaining helpers supply random bytes, hex text, the expiry and the comparison of a typed
 * token.
 */
#include "control/actions/approval.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <span>

#include <blake3.h>

#include "base/json_compact.h"
#include "os/file_status.h"
#include "os/random_source.h"

#if defined(_WIN32)
#include <process.h>
#define VORN_GETPID _getpid
#else
#include <unistd.h>
#define VORN_GETPID getpid
#endif

namespace vorn::actions {
namespace {

// Each keyed hash starts with its own domain text, so a token and a binding made with one key
// cannot stand in for each other.
constexpr std::string_view kTokenDomain = "vorn.actions.approval.v1";  // 24 bytes
constexpr std::string_view kBindingDomain = "vorn action binding v1";

ActionError no_key() { return ActionError{"io", "cannot create the approval key"}; }

constexpr const char* kKeyFile = "key";

// Only a key no one else can read or change counts; anything else at its place is set aside by the caller.
std::optional<Key> read_key(const os::StateFolder& actions) {
    auto bytes = actions.read_private(kKeyFile, 64);
    // The length must be exactly 32: a file of 31 or 33 bytes is refused like a missing one.
    if (!bytes || bytes->size() != 32) return std::nullopt;
    Key key{};
    std::memcpy(key.data(), bytes->data(), 32);
    return key;
}

// Puts an 8-byte little-endian length before the bytes, so field borders count: "ab" then "c"
// hashes differently from "a" then "bc". For 24 bytes the prefix is 24 followed by seven zeros.
void feed(blake3_hasher& hasher, std::string_view bytes) {
    unsigned char length[8];
    std::uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(n >> (8 * i));
    blake3_hasher_update(&hasher, length, 8);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
}

// An absent member and an explicit JSON null both give "null", so the token does not tell them
// apart.
std::string member_text(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return "null";
    auto it = object.find(name);
    return it == object.end() ? std::string("null") : dump_compact(*it);
}

}  // namespace

Result<Key> load_or_create_approval_key(const std::filesystem::path& data_dir) {
    auto dir = open_actions_dir(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return load_or_create_approval_key(*dir);
}

Result<Key> load_or_create_approval_key(const ActionsDir& dir) {
    const os::StateFolder& actions = dir.actions;
    if (auto key = read_key(actions)) return *key;
    // Something holds the name though read_key refused it. The name must be freed, because the
    // final rename does not replace; if that fails, the call ends in an error.
    if (actions.status(kKeyFile)) {
        // Written whole or not at all and owner-only, so a key of another length, or one that others can reach,
        // is damage: keep it aside, make a new one.
        const std::string aside =
            std::string(kKeyFile) + ".bad-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
        (void)actions.set_aside(kKeyFile, aside);
    }
    Key key{};
    // The key has no weaker fallback, unlike random_bytes_32: without secure bytes there is no
    // key.
    if (!os::fill_secure_random(std::as_writable_bytes(std::span(key)))) return std::unexpected(no_key());
    Digest tag = random_bytes_32();
    // A random suffix of 16 hex digits keeps concurrent creators off each other's temporary file.
    const std::string tmp = std::string(kKeyFile) + ".new-" + hash_to_hex(tag).substr(0, 16);
    std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    if (auto written = actions.write_private(tmp, bytes); !written) {
        (void)actions.remove(tmp);
        return std::unexpected(ActionError{"io", "key: " + written.error().message});
    }
    if (actions.set_aside(tmp, kKeyFile)) return key;
    (void)actions.remove(tmp);
    // Another caller placed its key first: that one counts.
    if (auto theirs = read_key(actions)) return *theirs;
    return std::unexpected(no_key());
}

Digest random_bytes_32() {
    Digest out{};
    if (os::fill_secure_random(std::as_writable_bytes(std::span(out)))) return out;
    static std::atomic<std::uint64_t> counter{0};
    unsigned char material[28] = {};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // 128 bits wide because the loop shifts by up to 120, which would be undefined on a 64-bit
    // value. A clock before 1970 counts as 0.
    auto nanos = static_cast<unsigned __int128>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    for (int i = 0; i < 16; ++i) material[i] = static_cast<unsigned char>(nanos >> (8 * i));
    auto pid = static_cast<std::uint32_t>(VORN_GETPID());
    for (int i = 0; i < 4; ++i) material[16 + i] = static_cast<unsigned char>(pid >> (8 * i));
    // Separates calls of one process that read the same clock value; the process id does so
    // between processes.
    std::uint64_t count = counter.fetch_add(1);
    for (int i = 0; i < 8; ++i) material[20 + i] = static_cast<unsigned char>(count >> (8 * i));
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, material, sizeof material);
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return out;
}

// Field order and the compact JSON text are part of the token: changing either makes tokens
// already handed out stop matching. Missing members enter as null rather than failing.
Digest compute_approval_token(const Key& key, const nlohmann::json& record, std::string_view id) {
    const nlohmann::json preview = record.is_object() && record.contains("preview") ? record["preview"] : nlohmann::json();
    nlohmann::json payload = nlohmann::json::object();
    for (const char* name : {"args", "class", "kind"})
        payload[name] = record.is_object() && record.contains(name) ? record[name] : nlohmann::json();
    blake3_hasher hasher;
    blake3_hasher_init_keyed(&hasher, key.data());
    feed(hasher, kTokenDomain);
    feed(hasher, id);
    feed(hasher, member_text(preview, "expiresAt"));
    feed(hasher, dump_compact(payload));
    feed(hasher, member_text(preview, "targets"));
    feed(hasher, member_text(preview, "nonce"));
    Digest out{};
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return out;
}

std::string approval_binding(const Key& key, const Digest& token) {
    blake3_hasher hasher;
    blake3_hasher_init_keyed(&hasher, key.data());
    feed(hasher, kBindingDomain);
    // Needs no length prefix, being last and always 32 bytes.
    blake3_hasher_update(&hasher, token.data(), token.size());
    Digest out{};
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return hash_to_hex(out);
}

std::string hash_to_hex(const Digest& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::int64_t preview_expires_at(const nlohmann::json& record) {
    if (!record.is_object()) return 0;
    auto p = record.find("preview");
    if (p == record.end() || !p->is_object()) return 0;
    auto e = p->find("expiresAt");
    if (e == p->end() || !e->is_number_integer()) return 0;
    // A larger unsigned value would turn negative in the cast, so it counts as no expiry, as do
    // fractions and strings.
    if (e->is_number_unsigned() && e->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return e->get<std::int64_t>();
}

bool token_text_matches(std::string_view text, const Digest& token) {
    if (text.size() != 64) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    unsigned diff = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Differences are collected instead of returning at the first one, so the time taken does
        // not show how many leading bytes were right. "aF" gives 10 << 4 | 15 = 175.
        diff |= static_cast<unsigned>((hi << 4 | lo) ^ token[i]);
    }
    return diff == 0;
}

}  // namespace vorn::actions
