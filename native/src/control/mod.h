// The control router and the routines every control domain shares.
//
// A control request is one JSON object whose "op" is "<domain>.<action>". The router parses it, refuses every
// operation this build does not offer (the allow-list is fixed at compile time) and hands the rest to the
// domain's entry, whose reply text it returns unchanged. Replies are compact JSON with members in byte order:
// a success is the handler's object with "ok": true, a failure {"error":{"code":…,"message":…},"ok":false}.
//
// Nothing here keeps state between calls: every function may run on any number of threads at once, and a
// domain may call `route_control_request` again for a nested request on the same thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/evidence.h"
#include "os/file_system.h"
#include "os/state_folder.h"

namespace vorn {

// The platform word of this build; the allow-list below is the Windows one on every platform.
inline constexpr std::string_view kPlatformWord = "windows";

std::string route_control_request(std::string_view request);
// True only for the 13 game-mode and cleanup operations, compared byte for byte.
bool platform_allows_op(std::string_view op);

std::string route_pro_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs);
// Also called directly by the action engine, without the allow-list.
std::string route_optimize_request(std::string_view action, const nlohmann::json& request);

// {"error":{"code":…,"message":…},"ok":false}; the message borrowed or taken over.
std::string control_error_envelope(std::string_view code, std::string_view message);
std::string control_error_envelope(std::string_view code, std::string&& message);
std::string control_error_envelope(std::string_view code, const char* message);
std::string control_error_envelope(const ControlError& error);
// "unknown_op" with "unknown operation: <domain>.<action>".
std::string unknown_op_reply(std::string_view domain, std::string_view action);

// The answer with "ok" set to true (replacing any "ok" it had) when it is an object; any other value is written
// unchanged.
std::string finish_ok_answer(nlohmann::json answer);

// The request's "dataDir": an absolute path, created with its missing parents. Failure texts:
// `missing "dataDir"`, `"dataDir" must be an absolute path`, "cannot create dataDir: …".
std::expected<std::filesystem::path, std::string> parse_data_dir(const nlohmann::json& request,
                                                                 os::FileSystem& fs = os::default_file_system());

// The most a state file is read up to, by kind: far above any real one, low enough that a planted huge file
// costs one bounded read. Small records (the guardian's state, policy and baseline, the care policy, game
// mode's saved state, the archaeology index, experiment records, the storage timeline) stay below some tens
// of KiB; logs and journals are kept short (the guardian log holds at most 500 entries, well under 1 MiB);
// snapshot documents and cleanup plans grow with the folders they describe (a plan of a hundred thousand
// items is some tens of MiB).
inline constexpr std::uint64_t kStateFileMaxBytes = 8ull << 20;
inline constexpr std::uint64_t kLogFileMaxBytes = 32ull << 20;
inline constexpr std::uint64_t kLargeStateFileMaxBytes = 128ull << 20;

// Nothing when the file does not exist, else the JSON value it holds. The file is read with the file system's
// one read (never through a link, never blocking, regular files only, at most `max_bytes`), must be UTF-8 and
// is parsed with the depth limit. Failure texts: "read <path>: …" and "<path> is corrupt: …".
std::expected<std::optional<nlohmann::json>, std::string> read_json_file(
    const std::filesystem::path& path, os::FileSystem& fs = os::default_file_system(),
    std::uint64_t max_bytes = kStateFileMaxBytes);

// Writes the value (indented by two spaces, members in byte order, no final line break) with the file
// system's one write (os::replace_file: a fresh temporary beside `path`, forced to disk, renamed over it).
// Either the old or the complete new content is at `path` afterwards. Failure texts: "write <path>: …" and
// "rename to <path>: …"; the temporary never stays.
std::expected<void, std::string> write_json_atomically(const std::filesystem::path& path,
                                                       const nlohmann::json& value,
                                                       os::FileSystem& fs = os::default_file_system());

// The same read and write for the file `name` inside a held state folder, through its handle (os/state_folder.h).
// A missing folder reads as a missing file. Failure texts as above, with the folder's path joined with `name`.
std::expected<std::optional<nlohmann::json>, std::string> read_json_at(const os::StateFolder& folder,
                                                                      const std::string& name,
                                                                      std::uint64_t max_bytes = kStateFileMaxBytes);
std::expected<void, std::string> write_json_at(const os::StateFolder& folder, const std::string& name,
                                               const nlohmann::json& value);

// The request's data folder held open (parse_data_dir's path, a final link never followed). Failure: "dataDir: "
// and what stands there.
std::expected<os::StateFolder, std::string> open_data_folder(const std::filesystem::path& data_dir,
                                                            os::FileOps& ops = os::default_file_ops());

// The store folder `name` inside the held data folder, opened through its handle without following a link and,
// with `create`, made when missing; nothing when it is missing and not made. Failure: "cannot open <path>: "
// and what stands there.
std::expected<std::optional<os::StateFolder>, std::string> open_store_folder(const os::StateFolder& data,
                                                                            const std::string& name, bool create);

// A request's way to one store: the data folder held open, and the store folder `name` in it opened through
// that handle without following a link when first needed (made by the first change). Every read, write,
// set-aside and lock then names one file inside the held store folder; a folder moved or replaced after it
// was opened makes a change fail with a sentence that says so. Used by one thread at a time.
class StoreDir {
public:
    static std::expected<StoreDir, std::string> open(const std::filesystem::path& data_dir, std::string name,
                                                     os::FileOps& ops = os::default_file_ops());
    StoreDir(os::StateFolder data, std::string name) : data_(std::move(data)), name_(std::move(name)) {}
    const os::StateFolder& data() const { return data_; }
    // The store folder, made when missing with `create`; nothing when it is missing and not made.
    std::expected<std::optional<os::StateFolder>, std::string> folder(bool create) const;
    // read_json_at and write_json_at on a file of the store folder; a missing folder holds no file.
    std::expected<std::optional<nlohmann::json>, std::string> read_json(const std::string& file,
                                                                        std::uint64_t max_bytes = kStateFileMaxBytes) const;
    std::expected<void, std::string> write_json(const std::string& file, const nlohmann::json& value) const;

private:
    os::StateFolder data_;
    std::string name_;
    mutable std::optional<os::StateFolder> folder_;
};

}  // namespace vorn
