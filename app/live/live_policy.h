// When live readings run: only while the care overview or the live page is on screen and the app is visible.
#pragma once

#include <QString>

namespace vorn {

bool liveSamplerWanted(const QString& pageId, bool appVisible);

}  // namespace vorn
