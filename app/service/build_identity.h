// What this build says of itself wherever it speaks to the maker's service or shows its version: the app's
// version, the build's id and its platform word. Shared by the feedback sender, the usage counters and the
// updater.
#pragma once

namespace vorn {

inline constexpr const char* kAppVersion = "0.1.16";
inline constexpr const char* kFeedbackBuildId = "0.1.16-20261115";
inline constexpr const char* kFeedbackPlatform = "windows";

}  // namespace vorn
