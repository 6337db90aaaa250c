// The live chart's geometry and texts: reading slots right-aligned across the plot (which starts 34 px
// from the left), the reading under the pointer, the read-out's place and its age line. A capacity below
// 2 or a plot of no width has no slots: the chart shows its waiting state and hover reads nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vorn {

inline constexpr double kLiveLeft = 34;
inline constexpr double kLiveTop = 6;
inline constexpr double kLiveBottomMargin = 18;

// Whether readings can be placed at all (capacity of at least 2, width beyond the left margin).
bool liveDrawable(int capacity, double width);
// x of reading k of n: 34 + (width − 34) × (capacity + k − n) ÷ (capacity − 1).
double liveX(int k, int n, int capacity, double width);
// The reading under the pointer at x, held within 0 .. n − 1; none when nothing is drawable or n is 0.
std::optional<int> liveHoverIndex(double x, int n, int capacity, double width);
// The read-out's left edge, held within 0 and width − 150 (0 when the chart is narrower than 150 px).
double liveReadoutLeft(int hovered, int n, int capacity, double width);
// "Now" for the newest reading, else "<seconds> s ago".
QString liveAgeText(int hovered, int n, double stepSeconds);
// "Live <labels joined by " and "> chart, last <n × step> seconds"
QString liveAccessibleLabel(const QStringList& labels, int n, double stepSeconds);

}  // namespace vorn
