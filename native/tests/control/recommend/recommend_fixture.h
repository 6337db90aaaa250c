// Hosts for the recommend domain's tests: a scripted host that answers each op from a table (every other op
// is refused as this build's allow-list refuses it) and records every request, and a host that reaches the
// engine's real domains directly, past the allow-list, with an injected clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/actions/actions.h"
#include "control/actions/engine_bridge.h"
#include "control/actions/journal.h"
#include "control/capabilities/capabilities.h"
#include "control/cleanup/cleanup.h"
#include "control/guardian/guardian.h"
#include "control/mod.h"
#include "control/recommend/recommend.h"
#include "control/report/report.h"

namespace vorn::recommend::test {

using nlohmann::json;

inline json refusal(const std::string& code, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}}}, {"ok", false}};
}

inline std::string op_of(const json& request) { return request.value("op", std::string()); }

class ScriptedHost : public RecommendHost {
public:
    json call_control_op(json request) override {
        requests.push_back(request);
        const std::string op = op_of(request);
        if (auto s = script.find(op); s != script.end()) return s->second(request);
        if (auto r = replies.find(op); r != replies.end()) return r->second;
        return refusal("unsupported_platform", op + " is not available on Windows.");
    }
    std::uint64_t now_secs() override { return 1'800'000'000; }

    std::vector<json> sent(const std::string& op) const {
        std::vector<json> out;
        for (const auto& r : requests)
            if (op_of(r) == op) out.push_back(r);
        return out;
    }

    std::map<std::string, json> replies;
    std::map<std::string, std::function<json(const json&)>> script;
    std::vector<json> requests;
};

// The real engines, each reached as the router would reach it but without the platform allow-list.
class DirectHost : public RecommendHost {
public:
    explicit DirectHost(std::int64_t now) : now_(now) {}

    json call_control_op(json request) override {
        requests.push_back(request);
        const std::string op = op_of(request);
        if (auto r = replies.find(op); r != replies.end()) return r->second;
        const auto point = op.find('.');
        const std::string domain = op.substr(0, point), action = point == std::string::npos ? "" : op.substr(point + 1);
        std::string reply;
        if (domain == "cleanup") reply = cleanup_request(action, request, static_cast<std::uint64_t>(now_));
        else if (domain == "actions")
            reply = actions::dispatch_action_op(action, request, now_, bridge_, actions::default_journal_io());
        else if (domain == "capabilities") reply = capabilities_request(action);
        else if (domain == "report") reply = report_request(action);
        else if (domain == "guardian") reply = handle_guardian_request(action, request);
        else if (domain == "optimize") reply = route_optimize_request(action, request);
        else reply = unknown_op_reply(domain, action);
        return json::parse(reply);
    }
    std::uint64_t now_secs() override { return static_cast<std::uint64_t>(now_); }

    std::vector<json> requests;
    std::map<std::string, json> replies;  // ops answered from here instead of the engine

private:
    std::int64_t now_;
    actions::EngineBridge bridge_;
};

inline json call(RecommendHost& host, const std::string& action, const json& request) {
    return json::parse(handle_recommend_request(action, request, host));
}

}  // namespace vorn::recommend::test
