/*
 * Builds the nested control requests, sends them through a RecommendHost and reads the replies
 * defensively. recommend_args comes first: it checks the caller's paths and yields the
 * RecommendArgs from which home_arg and action_step_request take the data folder and home.
 * Requests are passed as JSON values; RouterHost writes them as text for its route and parses the
 * text that comes back. A reply of the wrong shape counts as a failure with a default code and
 * message, so callers can quote the error text without checking the shape first.
 */
#include "control/recommend/recommend_host.h"

#include <algorithm>
#include <array>

#include "base/json_compact.h"
#include "base/json_strict.h"
#include "control/cleanup/path_policy.h"
#include "control/mod.h"
#include "control/recommend/recommendation.h"
#include "os/file_system.h"

namespace vorn::recommend {
namespace {

using json = nlohmann::json;

// Members a sub-request's extra object may not set: where it goes, whose data it touches, and approvals.
constexpr std::array<std::string_view, 5> kProtectedMembers = {"op", "dataDir", "home", "approvalToken",
                                                                "policyGrant"};

// Finds a text inside the reply's "error" object, or null when a level is missing or has another
// type. The pointer goes into `reply`, so it is valid only while that object lives unchanged.
const json* error_member(const json& reply, const char* name) {
    if (!reply.is_object()) return nullptr;
    auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return nullptr;
    auto it = error->find(name);
    if (it == error->end() || !it->is_string()) return nullptr;
    return &*it;
}

std::uint64_t clamp_arg(const json& request, const char* name, std::uint64_t fallback, std::uint64_t low,
                        std::uint64_t high) {
    auto it = request.find(name);
    // A missing, negative, fractional or non-number value gives the fallback, while a whole number
    // outside the range is pulled to its edge. For samples (3, range 1 to 20), -5 gives 3, 0 gives
    // 1 and 50 gives 20.
    if (it == request.end() || !(it->is_number_unsigned() || (it->is_number_integer() && *it >= 0)))
        return fallback;
    return std::clamp<std::uint64_t>(it->get<std::uint64_t>(), low, high);
}

}  // namespace

std::uint64_t RecommendHost::now_secs() { return now_unix_secs(); }

RouterHost::RouterHost(std::function<std::string(std::string_view)> route) : route_(std::move(route)) {}

json RouterHost::call_control_op(json request) {
    std::string reply = route_(dump_compact(request));
    auto parsed = parse_json_depth_limited(reply);
    // Unreadable text becomes an ordinary failed reply, so callers have one failure path and
    // reply_error_code sees "io".
    if (!parsed) return {{"ok", false}, {"error", {{"code", "io"}, {"message", "engine returned unparseable output"}}}};
    return std::move(*parsed);
}

std::expected<RecommendArgs, std::string> recommend_args(const json& request) {
    RecommendArgs args;
    const json* dir = nullptr;
    if (request.is_object())
        if (auto it = request.find("dataDir"); it != request.end()) dir = &*it;
    if (!dir || !dir->is_string() || dir->get_ref<const std::string&>().empty())
        return std::unexpected(std::string(R"("dataDir" (absolute directory) is required)"));
    args.data_dir = dir->get<std::string>();
    // Absolute as this platform reads paths: "/…" here, a drive or share path on Windows, where the data
    // folder never begins with "/".
    if (!os::path_from_utf8(args.data_dir).is_absolute())
        return std::unexpected(std::string(R"("dataDir" must be an absolute path)"));
    // Every nested request takes these two as they stand, so a "." or ".." name is refused here once.
    if (!cleanup::check_item_path_text(args.data_dir))
        return std::unexpected(std::string(R"("dataDir" must be an absolute path without "." or ".." names)"));
    // A home that is missing, empty or not a string counts as not given; only a non-empty string
    // can be refused. `request` is surely an object here, because `dir` was found in it.
    if (auto home = request.find("home"); home != request.end() && home->is_string() && !home->get_ref<const std::string&>().empty()) {
        if (!cleanup::check_item_path_text(home->get_ref<const std::string&>()))
            return std::unexpected(std::string(R"("home" must be an absolute path without "." or ".." names)"));
        args.home = home->get<std::string>();
    }
    args.samples = clamp_arg(request, "samples", 3, 1, 20);
    args.interval_ms = clamp_arg(request, "intervalMs", 500, 200, 3000);
    return args;
}

json home_arg(const RecommendArgs& args, std::string_view op) {
    json request = {{"op", std::string(op)}, {"dataDir", args.data_dir}};
    if (args.home) request["home"] = *args.home;
    return request;
}

json action_step_request(const RecommendArgs& args, std::string_view action_id, RecommendHost& host,
                         std::string_view op, const json& extra, const std::optional<std::string>& approval_token) {
    json request = home_arg(args, op);
    request["id"] = std::string(action_id);
    // Protected names in `extra` are skipped without an error. The token is then taken from its
    // own parameter, never from `extra`.
    if (extra.is_object())
        for (const auto& [name, value] : extra.items())
            if (std::ranges::find(kProtectedMembers, name) == kProtectedMembers.end()) request[name] = value;
    if (approval_token) request["approvalToken"] = *approval_token;
    return host.call_control_op(std::move(request));
}

bool reply_is_ok(const json& reply) {
    if (!reply.is_object()) return false;
    auto ok = reply.find("ok");
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

std::string reply_error_code(const json& reply) {
    const json* code = error_member(reply, "code");
    return code ? code->get<std::string>() : "io";
}

std::string reply_error_message(const json& reply) {
    const json* message = error_member(reply, "message");
    return message ? message->get<std::string>() : "no details";
}

std::string reply_error_text(const json& reply) {
    return reply_error_message(reply) + " (" + reply_error_code(reply) + ")";
}

std::uint64_t safe_item_bytes(const json& items) {
    std::uint64_t sum = 0;
    if (!items.is_array()) return 0;
    for (const auto& item : items) {
        if (!item.is_object()) continue;
        auto risk = item.find("risk");
        if (risk == item.end() || *risk != "safe") continue;
        auto bytes = item.find("bytes");
        if (bytes == item.end()) continue;
        // The sum stops at the largest 64-bit value instead of wrapping to a small one; the test
        // subtracts because sum + *n could itself overflow. A negative size adds 0.
        if (auto n = json_unsigned(*bytes)) sum = *n > UINT64_MAX - sum ? UINT64_MAX : sum + *n;
    }
    return sum;
}

std::optional<json> ask_check(RecommendHost& host, json request, std::string_view what,
                              std::vector<json>& unsupported, std::uint64_t& answered) {
    // `unsupported` and `answered` are added to, not reset, so one pair can collect the outcome of
    // several checks. A failed reply without details is noted as "no details (io)".
    json reply = host.call_control_op(std::move(request));
    if (reply_is_ok(reply)) {
        ++answered;
        return reply;
    }
    unsupported.push_back({{"what", std::string(what)}, {"why", reply_error_text(reply)}, {"status", "unavailable"}});
    return std::nullopt;
}

}  // namespace vorn::recommend
