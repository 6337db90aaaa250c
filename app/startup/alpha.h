// Build texts shown by the settings screen, and the app's version.
#pragma once

#include <QString>
#include <QStringList>

namespace vorn {

inline constexpr const char* kAppVersion = "0.1.16";

// Whether this build checks a signed update feed; this build has no service address, so it does not.
bool updatesConfigured();
bool isSandboxed();
QString reachStatement();
QStringList unavailableInThisBuild();
QString aboutBuildText();

}  // namespace vorn
