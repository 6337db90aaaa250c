/*
 * Uses the presence of a file named after the token as the whole record of its use: one function
 * looks the name up, the other prunes old markers and then creates it. Both build the name through
 * the same helper, so a change to its form would leave markers already on disk unrecognised.
 */
#include "control/cleanup/spent_tokens.h"

#include <charconv>

#include "os/dir_reader.h"

namespace vorn::cleanup {
namespace {

constexpr std::int64_t kKeepAfterExpiry = 86400;

// "<expiresAt>-<nonce>-<hash>", in lower case, of a verified token "<expiresAt>.<nonce>.<hash>"; the expiry
// printed again so that "+5" and "05" name one token.
std::string marker_name(std::string_view token) {
    auto dot = token.find('.');
    std::string_view expiry = token.substr(0, dot);
    // Traced: "+1700000000.ab.CD" becomes "1700000000-ab-cd".
    if (!expiry.empty() && expiry.front() == '+') expiry.remove_prefix(1);
    std::int64_t value = 0;
    std::from_chars(expiry.data(), expiry.data() + expiry.size(), value);
    std::string out = std::to_string(value) + "-";
    for (char c : token.substr(dot == std::string_view::npos ? token.size() : dot + 1))
        out.push_back(c == '.' ? '-' : c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
}

// Reads the expiry from the digits before the first hyphen and leaves names of another shape
// alone. With `now` at 200000 the limit is 113600: a marker of 113599 goes, one of 113600 stays. A
// failed removal ends the loop only when the folder is no longer in place.
void prune(const os::StateFolder& spent, std::int64_t now) {
    auto names = spent.list();
    if (!names) return;
    for (const auto& name : *names) {
        std::int64_t expiry = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), expiry);
        if (ec != std::errc() || end == name.data() + name.size() || *end != '-') continue;
        if (expiry < now - kKeepAfterExpiry && !spent.remove(name) && !spent.still_in_place()) return;
    }
}

}  // namespace

bool token_spent(os::FileOps& ops, const os::StateFolder& cleanup, std::string_view token) {
    auto spent = cleanup.through(ops).open("spent", false);
    return spent && spent->status(marker_name(token)).has_value();
}

std::expected<void, os::IoError> spend_token(os::FileOps& ops, const os::StateFolder& cleanup, std::string_view token,
                                             std::int64_t now) {
    auto spent = cleanup.through(ops).open("spent", true);
    if (!spent) return std::unexpected(spent.error());
    prune(*spent, now);
    auto marked = spent->append(marker_name(token), "", true, true);
    // A marker already there records the same token.
    if (!marked && marked.error().kind == os::IoKind::AlreadyExists) return {};
    return marked;
}

}  // namespace vorn::cleanup
