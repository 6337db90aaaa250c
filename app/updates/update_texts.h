// The short texts of the update screens that depend only on numbers and times.
#pragma once

#include <QString>

#include <optional>

namespace vorn {

// "never", "just now", "<n> min ago", "<n> h ago", "<n> d ago" (whole units, rounded down; a time in the
// future is "just now").
QString updateAgo(std::optional<qint64> thenMs, qint64 nowMs);

}  // namespace vorn
