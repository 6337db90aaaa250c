// The app's colour tokens: one constant set for the dark theme and one for the light theme, and the
// colour-wise interpolation that animates a change of theme. Plain values, safe to copy between threads.
#pragma once

#include <QColor>
#include <QList>

namespace vorn {

struct VornTokens {
    QColor canvas, sidebar, hover, surface, surfaceRaised, hairline, ink, inkMuted, inkFaint, primary, brandTone,
        onPrimary, overlay, dataInk, dataTrack, gridLine, gapFill, cursorLine, goodTone, cautionTone, dangerTone,
        infoTone;
    QList<QColor> seriesRamp;  // six colours of chart series, in order
    QColor accent;

    static const VornTokens& dark();
    static const VornTokens& light();

    // Every colour (and every ramp colour by index) interpolated component-wise at t between this set and
    // `other`; t = 0 gives this set, t = 1 the other.
    VornTokens lerp(const VornTokens& other, double t) const;

    bool operator==(const VornTokens& o) const = default;
};

// Component-wise linear interpolation of alpha, red, green and blue.
QColor lerpColor(const QColor& a, const QColor& b, double t);

// `c` with its alpha set to `alpha` (0..1); the colour channels stay.
QColor withAlpha(const QColor& c, double alpha);

// `top` laid over `bottom` by alpha blending (source over).
QColor blendOver(const QColor& top, const QColor& bottom);

}  // namespace vorn
