// Approval of actions: the 32-byte key in <dataDir>/actions/key, fresh random bytes, and the keyed token
// that binds an approval to exactly the action's kind, arguments, class, previewed targets, nonce and expiry.
// The key is made once, owner-only, through a temporary file and a rename that never replaces, so two first
// uses agree on one key and a crash never leaves a short key in place; a key file of another length is set
// aside and replaced. No state in memory; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/actions/journal.h"

namespace vorn::actions {

using Key = std::array<unsigned char, 32>;
using Digest = std::array<unsigned char, 32>;

Result<Key> load_or_create_approval_key(const ActionsDir& dir);
Result<Key> load_or_create_approval_key(const std::filesystem::path& data_dir);
// 32 bytes from the secure source, else a hash of time, process id and a counter (ids and nonces only).
Digest random_bytes_32();
Digest compute_approval_token(const Key& key, const nlohmann::json& record, std::string_view id);
// What the record keeps of an approval: a keyed hash of the token, never the token itself.
std::string approval_binding(const Key& key, const Digest& token);
std::string hash_to_hex(const Digest& digest);
// The record's preview.expiresAt, 0 without one.
std::int64_t preview_expires_at(const nlohmann::json& record);
// 64 hexadecimal digits of either case equal to `token`, compared over all 32 bytes.
bool token_text_matches(std::string_view text, const Digest& token);

}  // namespace vorn::actions
