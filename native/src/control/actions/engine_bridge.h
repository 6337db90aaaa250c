// The one door through which actions act: cleanup and optimize operations sent to the engine's own handlers
// (without the platform allow-list), and the small readers of their replies. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::actions {

class EngineOps {
public:
    virtual ~EngineOps() = default;
    // The reply of "<domain>.<action>" as a JSON value; never throws.
    virtual nlohmann::json run_engine_op(std::string_view op, const nlohmann::json& args, std::int64_t now) = 0;
};

// Sends cleanup operations to the cleanup domain and optimize operations to the optimize sub-router.
class EngineBridge : public EngineOps {
public:
    nlohmann::json run_engine_op(std::string_view op, const nlohmann::json& args, std::int64_t now) override;
};

bool reply_ok(const nlohmann::json& reply);
struct ReplyError {
    std::string code;
    std::string message;
};
ReplyError engine_reply_error(const nlohmann::json& reply);
std::vector<nlohmann::json> reply_array(const nlohmann::json& value, const char* name);
// A member of an object, or null.
nlohmann::json member_or_null(const nlohmann::json& value, const char* name);
// The operation's arguments with "dataDir" set and the action's "home" copied when it has one.
nlohmann::json engine_op_args(const std::filesystem::path& data_dir, const nlohmann::json& action_args,
                              nlohmann::json op_args);

enum class PathPresence { gone, present, unknown };
// Gone only when the system says no such entry (a final link is not followed); any other failure of the
// lookup is unknown, never gone.
PathPresence path_presence(const std::string& path);
inline bool path_is_gone(const std::string& path) { return path_presence(path) == PathPresence::gone; }
inline bool path_is_present(const std::string& path) { return path_presence(path) == PathPresence::present; }

}  // namespace vorn::actions
