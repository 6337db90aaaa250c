// Approval tokens: the keyed hash that binds a preview to exactly the work it approved.
//
// Offers `load_or_create_key` (the 32-byte key in <dataDir>/cleanup/key, made on first need from the secure
// random source and written owner-only through a temporary file and a rename), `token_message`, `mint_token`
// ("<expiresAt>.<nonce: 32 hex digits>.<64 hex digits>", keyed BLAKE3 of the message) and `verify_token`, with
// the two purpose words `kExecutePurpose` (moves into the holding folder, and the apps uninstall) and
// `kPurgePurpose`.
//
// Every mint draws a fresh nonce, so two previews of the same work (even in one second) never answer the same
// token: a token that was spent can never come back from a new preview.
//
// No lock and no state in memory: the key is read from its file on every call. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "control/cleanup/cleanup_store.h"

namespace vorn::cleanup {

inline constexpr std::string_view kExecutePurpose = "execute";
inline constexpr std::string_view kPurgePurpose = "purge";

using ApprovalKey = std::array<unsigned char, 32>;

// The key, or the error text of making a new one (no random source, or the write failed).
std::expected<ApprovalKey, std::string> load_or_create_key(const CleanupPaths& paths);

// Six lines: purpose, id, the sorted distinct item ids joined by ",", total bytes, expiry, the nonce (as hex).
std::string token_message(std::string_view purpose, std::string_view id, const std::vector<std::string>& item_ids,
                          std::uint64_t total_bytes, std::int64_t expires_at, std::string_view nonce);

std::expected<std::string, std::string> mint_token(const CleanupPaths& paths, std::string_view purpose,
                                                   std::string_view id, const std::vector<std::string>& item_ids,
                                                   std::uint64_t total_bytes, std::int64_t expires_at);

// Success, or "malformed_token", "no_key", "token_mismatch", "token_expired". Valid through its expiry second.
std::expected<void, std::string> verify_token(const CleanupPaths& paths, std::string_view token,
                                              std::string_view purpose, std::string_view id,
                                              const std::vector<std::string>& item_ids, std::uint64_t total_bytes,
                                              std::int64_t now);

}  // namespace vorn::cleanup
