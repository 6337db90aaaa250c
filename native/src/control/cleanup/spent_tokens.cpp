#include "control/cleanup/spent_tokens.h"

#include <charconv>

#include "os/dir_reader.h"

namespace vorn::cleanup {
namespace {

constexpr std::int64_t kKeepAfterExpiry = 86400;

std::string spent_dir(const std::string& cleanup_dir) { return os::join_path(cleanup_dir, "spent"); }

// "<expiresAt>-<nonce>-<hash>", in lower case, of a verified token "<expiresAt>.<nonce>.<hash>"; the expiry
// printed again so that "+5" and "05" name one token.
std::string marker_name(std::string_view token) {
    auto dot = token.find('.');
    std::string_view expiry = token.substr(0, dot);
    if (!expiry.empty() && expiry.front() == '+') expiry.remove_prefix(1);
    std::int64_t value = 0;
    std::from_chars(expiry.data(), expiry.data() + expiry.size(), value);
    std::string out = std::to_string(value) + "-";
    for (char c : token.substr(dot == std::string_view::npos ? token.size() : dot + 1))
        out.push_back(c == '.' ? '-' : c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
}

void prune(os::FileOps& ops, const std::string& dir, std::int64_t now) {
    auto names = ops.list_names(dir);
    if (!names) return;
    for (const auto& name : *names) {
        std::int64_t expiry = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), expiry);
        if (ec != std::errc() || end == name.data() + name.size() || *end != '-') continue;
        if (expiry < now - kKeepAfterExpiry) (void)ops.remove_file(os::join_path(dir, name));
    }
}

}  // namespace

bool token_spent(os::FileOps& ops, const std::string& cleanup_dir, std::string_view token) {
    return ops.status(os::join_path(spent_dir(cleanup_dir), marker_name(token))).has_value();
}

std::expected<void, os::IoError> spend_token(os::FileOps& ops, const std::string& cleanup_dir, std::string_view token,
                                             std::int64_t now) {
    std::string dir = spent_dir(cleanup_dir);
    if (auto made = ops.create_directories(dir); !made) return made;
    prune(ops, dir, now);
    return ops.append(os::join_path(dir, marker_name(token)), "", true);
}

}  // namespace vorn::cleanup
