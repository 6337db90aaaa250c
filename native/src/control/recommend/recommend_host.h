// How the recommend domain reaches the rest of the engine: the control host (nested requests through the
// control router, with its platform allow-list, on the caller's thread), the arguments every recommend
// operation reads, the builders of its sub-requests and the readers of their replies. No state; safe from any
// thread, and the router may be re-entered from inside a request it is serving.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/mod.h"

namespace vorn::recommend {

class RecommendHost {
public:
    virtual ~RecommendHost() = default;
    // The parsed reply of one control request; never throws, every outcome is a reply object.
    virtual nlohmann::json call_control_op(nlohmann::json request) = 0;
    // The control clock, whole seconds since 1970.
    virtual std::uint64_t now_secs();
};

// The engine's host: the request goes through `route_control_request` exactly as the app's would.
class RouterHost : public RecommendHost {
public:
    // `route` stands in for the router in tests.
    explicit RouterHost(std::function<std::string(std::string_view)> route = route_control_request);
    nlohmann::json call_control_op(nlohmann::json request) override;

private:
    std::function<std::string(std::string_view)> route_;
};

struct RecommendArgs {
    std::string data_dir;
    std::optional<std::string> home;
    std::uint64_t samples = 3;
    std::uint64_t interval_ms = 500;
};

// A failure of an operation, answered as a control error.
struct RecommendError {
    std::string code;
    std::string message;
};
using RecommendResult = std::expected<nlohmann::json, RecommendError>;

// Failure texts: "\"dataDir\" (absolute directory) is required", "\"dataDir\" must be an absolute path" (a
// relative path; off Windows, a drive path too).
// Nothing is created or looked at on disk.
std::expected<RecommendArgs, std::string> recommend_args(const nlohmann::json& request);
// {"op", "dataDir", "home" (only when given)}: the base of every nested request.
nlohmann::json home_arg(const RecommendArgs& args, std::string_view op);
// `home_arg` plus "id", then the members of `extra` (when it is an object), except that no extra member can
// set "op", "dataDir", "home" or an approval ("approvalToken", "policyGrant"): an approval token reaches a
// request only through `approval_token`. Sent through the host; its reply is returned unchanged.
nlohmann::json action_step_request(const RecommendArgs& args, std::string_view action_id, RecommendHost& host,
                                   std::string_view op, const nlohmann::json& extra = nullptr,
                                   const std::optional<std::string>& approval_token = std::nullopt);

bool reply_is_ok(const nlohmann::json& reply);
// "error"."code" of a reply, "io" when there is none.
std::string reply_error_code(const nlohmann::json& reply);
// "error"."message" of a reply, "no details" when there is none.
std::string reply_error_message(const nlohmann::json& reply);
// "<message> (<code>)".
std::string reply_error_text(const nlohmann::json& reply);
// The bytes of the items whose "risk" is exactly "safe".
std::uint64_t safe_item_bytes(const nlohmann::json& items);

// One check: the reply when its "ok" is true (and `answered` counts it), else nothing, with an entry
// {"what", "why": "<message> (<code>)", "status": "unavailable"} added to `unsupported`.
std::optional<nlohmann::json> ask_check(RecommendHost& host, nlohmann::json request, std::string_view what,
                                        std::vector<nlohmann::json>& unsupported, std::uint64_t& answered);

}  // namespace vorn::recommend
