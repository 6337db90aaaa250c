// Approval tokens of game mode: the process's secret key, the keyed hash that binds a token to the request
// words, the data folder, its expiry, the folder's generation and the previewed plan's fingerprint; the
// per-folder generations that void every older token after a change; and the table of spent tokens.
//
// The key, the generations and the spent tokens live in the process only (a restart voids every token). Each
// table has a lock of its own held for one lookup or update; the operations hold the gamer lock around the
// whole check. Safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "control/gamer/gamer_plan.h"

namespace vorn {

using GamerApprovalKey = std::array<std::uint8_t, 32>;

// Made once from the system's secure random source; failure text "cannot create the approval key: …", after
// which the next call tries again.
std::expected<GamerApprovalKey, std::string> gamer_approval_key();

std::string gamer_approval_token(const GamerApprovalKey& key, const GamerRequest& request,
                                 std::string_view data_dir_text, std::int64_t expires_at, std::uint64_t generation,
                                 std::string_view fingerprint);

std::uint64_t token_generation(const std::string& data_dir_text);
void bump_token_generation(const std::string& data_dir_text);

// The three parts of a token text with a valid shape: a signed 64-bit decimal, at most 64 hexadecimal digits,
// and the rest.
struct TokenParts {
    std::int64_t expires_at = 0;
    std::string fingerprint;
    std::string hash;
};
std::optional<TokenParts> parse_token_shape(std::string_view token);

// Compares every byte, whatever the first difference.
bool equal_in_constant_time(std::string_view a, std::string_view b);

bool gamer_token_spent(const std::string& token);
// Forgets every spent token whose expiry is earlier than `now`, then records this one.
void spend_gamer_token(const std::string& token, std::int64_t expires_at, std::int64_t now);

}  // namespace vorn
