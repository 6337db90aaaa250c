// Approval tokens are single use: execute and purge record each token they act on, and refuse one that was
// recorded before, so a retried or repeated request (or one sent again after an undo) cannot move or delete
// without a fresh approval.
//
// Each spent token is an empty file "<expiresAt>-<nonce>-<hash>" in the folder "spent" of the cleanup folder, made
// durable before the change it approves begins; markers of tokens that expired more than a day ago are
// removed when a new one is recorded. The folder is reached through the held cleanup folder and every marker
// through it (os/state_folder.h). Callers hold the cleanup lock, which orders the check and the record.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "os/file_ops.h"
#include "os/state_folder.h"

namespace vorn::cleanup {

inline constexpr std::string_view kTokenSpent = "token_spent";

// True when the token (already verified) was recorded as spent in the held cleanup folder.
bool token_spent(os::FileOps& ops, const os::StateFolder& cleanup, std::string_view token);

// Records the token as spent. Failure: the file system's error.
std::expected<void, os::IoError> spend_token(os::FileOps& ops, const os::StateFolder& cleanup, std::string_view token,
                                             std::int64_t now);

}  // namespace vorn::cleanup
