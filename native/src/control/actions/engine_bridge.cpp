/*
 * Routes a dotted operation name to the cleanup or optimize handler and turns the text reply into
 * JSON. The readers below it check the type of a member before taking it and fall back to false, a
 * default error, an empty list or null. engine_op_args prepares what goes in, while path_presence
 * asks the file system itself, not the engine.
 */
#include "control/actions/engine_bridge.h"

#include <system_error>

#include "control/cleanup/cleanup.h"
#include "control/mod.h"
#include "os/file_system.h"

namespace vorn::actions {

nlohmann::json EngineBridge::run_engine_op(std::string_view op, const nlohmann::json& args, std::int64_t now) {
    std::string reply;
    // Only the first dot splits: "optimize.startup.disable" gives domain "optimize" and action
    // "startup.disable". A bare "cleanup" has no dot and ends as unknown_op.
    auto point = op.find('.');
    std::string_view domain = point == std::string_view::npos ? op : op.substr(0, point);
    std::string_view action = point == std::string_view::npos ? std::string_view() : op.substr(point + 1);
    if (point != std::string_view::npos && domain == "cleanup")
        reply = cleanup_request(action, args, static_cast<std::uint64_t>(now < 0 ? 0 : now));
    else if (point != std::string_view::npos && domain == "optimize")
        reply = route_optimize_request(action, args);
    else
        reply = control_error_envelope("unknown_op", "not an engine op: " + std::string(op));
    // Parsing with exceptions off yields a discarded value, which is replaced by an error in the
    // shape reply_ok and engine_reply_error read.
    nlohmann::json value = nlohmann::json::parse(reply, nullptr, false);
    if (value.is_discarded())
        return nlohmann::json{{"ok", false}, {"error", {{"code", "io"}, {"message", "engine returned invalid JSON"}}}};
    return value;
}

bool reply_ok(const nlohmann::json& reply) {
    if (!reply.is_object()) return false;
    auto ok = reply.find("ok");
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

ReplyError engine_reply_error(const nlohmann::json& reply) {
    ReplyError out{"io", "engine error"};
    if (!reply.is_object()) return out;
    auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return out;
    // Code and message are taken separately, so an error holding only a code keeps "engine error"
    // as its message.
    if (auto c = error->find("code"); c != error->end() && c->is_string()) out.code = *c;
    if (auto m = error->find("message"); m != error->end() && m->is_string()) out.message = *m;
    return out;
}

std::vector<nlohmann::json> reply_array(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return {};
    auto it = value.find(name);
    if (it == value.end() || !it->is_array()) return {};
    return std::vector<nlohmann::json>(it->begin(), it->end());
}

nlohmann::json member_or_null(const nlohmann::json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nlohmann::json() : *it;
}

nlohmann::json engine_op_args(const std::filesystem::path& data_dir, const nlohmann::json& action_args,
                              nlohmann::json op_args) {
    op_args["dataDir"] = os::path_to_utf8(data_dir);
    if (action_args.is_object())
        if (auto home = action_args.find("home"); home != action_args.end()) op_args["home"] = *home;
    return op_args;
}

PathPresence path_presence(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(os::path_from_utf8(path), ec);
    // A missing entry can come back as the type not_found or as an error code, so both are tested.
    // not_a_directory means a parent is no folder, so nothing can exist below it.
    if (!ec) return status.type() == std::filesystem::file_type::not_found ? PathPresence::gone : PathPresence::present;
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return PathPresence::gone;
    return PathPresence::unknown;
}

}  // namespace vorn::actions
