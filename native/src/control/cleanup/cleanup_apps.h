// The application uninstall domain: "apps.list" lists the applications directly inside the application
// folders, "apps.preview" saves an uninstall plan of an app and its leftovers and answers with an approval
// token, "apps.uninstall" runs that plan through the cleanup's execute under the cleanup lock, so the removal
// is an ordinary run that can be undone or purged. Nothing is deleted here.
//
// The control router refuses every "apps" operation on Windows; the handlers are reached by their tests.
// Safe from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup_io.h"
#include "control/cleanup/cleanup_store.h"

namespace vorn {

// Returns the complete control reply text.
std::string apps_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs);

}  // namespace vorn

namespace vorn::cleanup {

inline constexpr const char* kAppsListNote =
    "Apple apps, Vorn and apps without a readable Info.plist are not listed. Only apps directly inside an "
    "Applications folder are shown.";

std::string list_apps(const nlohmann::json& request, const AppsEnv& env);
std::string preview_app_uninstall(const CleanupPaths& paths, const nlohmann::json& request, const CleanupIo& io);
// Takes the cleanup lock itself.
std::string uninstall_app(const CleanupPaths& paths, const nlohmann::json& request, const CleanupIo& io);

}  // namespace vorn::cleanup
