/*
 * Holds the dark and light colour sets and the arithmetic that mixes colours. Each set is filled
 * by its maker function on the first call of dark() or light() and then handed out by const
 * reference. lerp() builds a new set field by field through lerpColor() and channel(), while
 * withAlpha() and blendOver() work on single colours. A colour added to VornTokens needs a line in
 * both makers and in lerp(), or it stays an invalid QColor there.
 */
#include "design/tokens.h"

#include <algorithm>
#include <cmath>

namespace vorn {
namespace {

// fromRgba() keeps the alpha in the top byte; QColor's constructor from a QRgb would ignore it and
// make the translucent tokens opaque.
QColor argb(quint32 v) { return QColor::fromRgba(v); }

VornTokens makeDark() {
    VornTokens t;
    t.canvas = argb(0xFF0B0C0E);
    t.sidebar = argb(0xFF0E0F12);
    // White at alpha 20 of 255, about 8%, so it lightens what it is drawn over; the light set
    // darkens with black instead.
    t.hover = argb(0x14FFFFFF);
    t.surface = argb(0xFF121316);
    t.surfaceRaised = argb(0xFF202125);
    t.hairline = argb(0xFF24262B);
    t.ink = argb(0xFFF2F2F0);
    t.inkMuted = argb(0xFFA3A4AA);
    t.inkFaint = argb(0xFF8E8F96);
    t.primary = argb(0xFFF2F2F0);
    t.brandTone = argb(0xFFF2F2F0);
    t.onPrimary = argb(0xFF0B0C0E);
    t.overlay = argb(0x1FFFFFFF);
    t.dataInk = argb(0xFFF2F2F0);
    // The dataInk colour at alpha 51 of 255, so a change to dataInk has to be repeated here.
    t.dataTrack = argb(0x33F2F2F0);
    t.gridLine = argb(0xFF25262B);
    t.gapFill = argb(0xFF17181B);
    t.cursorLine = argb(0x26FFFFFF);
    t.goodTone = argb(0xFF9BD36A);
    t.cautionTone = argb(0xFFE8C15A);
    t.dangerTone = argb(0xFFFF8A7A);
    t.infoTone = argb(0xFF6CB6FF);
    t.seriesRamp = {argb(0xFFF2F2F0), argb(0xFFD4D5DA), argb(0xFFBCBDC3),
                    argb(0xFFA8A9AF), argb(0xFF98999F), argb(0xFF8A8B92)};
    t.accent = argb(0xFF27DCB8);
    return t;
}

VornTokens makeLight() {
    VornTokens t;
    t.canvas = argb(0xFFF6F6F4);
    t.sidebar = argb(0xFFEEEEEA);
    t.hover = argb(0x0F000000);
    t.surface = argb(0xFFFFFFFF);
    t.surfaceRaised = argb(0xFFF1F1EE);
    t.hairline = argb(0xFFE2E2DD);
    t.ink = argb(0xFF0B0C0E);
    t.inkMuted = argb(0xFF54555C);
    t.inkFaint = argb(0xFF64656C);
    t.primary = argb(0xFF0B0C0E);
    t.brandTone = argb(0xFF0B0C0E);
    t.onPrimary = argb(0xFFF6F6F4);
    t.overlay = argb(0x14000000);
    t.dataInk = argb(0xFF202125);
    t.dataTrack = argb(0x26202125);
    t.gridLine = argb(0xFFE9E9E4);
    t.gapFill = argb(0xFFEEEEEA);
    t.cursorLine = argb(0x33000000);
    t.goodTone = argb(0xFF3F7A14);
    t.cautionTone = argb(0xFF8A5D00);
    t.dangerTone = argb(0xFFB3261E);
    t.infoTone = argb(0xFF1F5FAA);
    // Runs from the ink colour towards mid grey; lerp() pairs the two ramps by index, so both sets
    // keep the same length.
    t.seriesRamp = {argb(0xFF0B0C0E), argb(0xFF26272C), argb(0xFF3D3E44),
                    argb(0xFF52535A), argb(0xFF63646B), argb(0xFF70717A)};
    t.accent = argb(0xFF027A6B);
    return t;
}

// Rounds to the nearest step: 11 to 246 at t = 0.5 gives 128.5, so 129. The clamp matters once t
// leaves 0..1: the same pair at t = 1.1 gives 269.5, held at 255.
int channel(int a, int b, double t) {
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

}  // namespace

const VornTokens& VornTokens::dark() {
    static const VornTokens set = makeDark();
    return set;
}

const VornTokens& VornTokens::light() {
    static const VornTokens set = makeLight();
    return set;
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    return QColor(channel(a.red(), b.red(), t), channel(a.green(), b.green(), t), channel(a.blue(), b.blue(), t),
                  channel(a.alpha(), b.alpha(), t));
}

// Replaces the alpha rather than scaling it: a colour already at 0.5 given 0.5 stays at 0.5.
QColor withAlpha(const QColor& c, double alpha) {
    QColor out = c;
    out.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return out;
}

QColor blendOver(const QColor& top, const QColor& bottom) {
    const double ta = top.alphaF(), ba = bottom.alphaF();
    // The dark hover over the dark canvas: ta = 20/255 and ba = 1, so oa = 1 and red becomes 255 *
    // 0.078 + 11 * 0.922, about 30.
    const double oa = ta + ba * (1 - ta);
    // Both colours are fully transparent here, and mix() would divide by zero.
    if (oa <= 0) return QColor(0, 0, 0, 0);
    auto mix = [&](double tc, double bc) { return (tc * ta + bc * ba * (1 - ta)) / oa; };
    QColor out;
    out.setRgbF(static_cast<float>(mix(top.redF(), bottom.redF())), static_cast<float>(mix(top.greenF(), bottom.greenF())),
                static_cast<float>(mix(top.blueF(), bottom.blueF())), static_cast<float>(oa));
    return out;
}

// The result's ramp has this set's length; further colours in a longer ramp of `o` are dropped.
VornTokens VornTokens::lerp(const VornTokens& o, double t) const {
    VornTokens r;
    r.canvas = lerpColor(canvas, o.canvas, t);
    r.sidebar = lerpColor(sidebar, o.sidebar, t);
    r.hover = lerpColor(hover, o.hover, t);
    r.surface = lerpColor(surface, o.surface, t);
    r.surfaceRaised = lerpColor(surfaceRaised, o.surfaceRaised, t);
    r.hairline = lerpColor(hairline, o.hairline, t);
    r.ink = lerpColor(ink, o.ink, t);
    r.inkMuted = lerpColor(inkMuted, o.inkMuted, t);
    r.inkFaint = lerpColor(inkFaint, o.inkFaint, t);
    r.primary = lerpColor(primary, o.primary, t);
    r.brandTone = lerpColor(brandTone, o.brandTone, t);
    r.onPrimary = lerpColor(onPrimary, o.onPrimary, t);
    r.overlay = lerpColor(overlay, o.overlay, t);
    r.dataInk = lerpColor(dataInk, o.dataInk, t);
    r.dataTrack = lerpColor(dataTrack, o.dataTrack, t);
    r.gridLine = lerpColor(gridLine, o.gridLine, t);
    r.gapFill = lerpColor(gapFill, o.gapFill, t);
    r.cursorLine = lerpColor(cursorLine, o.cursorLine, t);
    r.goodTone = lerpColor(goodTone, o.goodTone, t);
    r.cautionTone = lerpColor(cautionTone, o.cautionTone, t);
    r.dangerTone = lerpColor(dangerTone, o.dangerTone, t);
    r.infoTone = lerpColor(infoTone, o.infoTone, t);
    // For each index of this ramp; a shorter other ramp keeps this set's colour past its end.
    for (qsizetype i = 0; i < seriesRamp.size(); ++i)
        r.seriesRamp.append(i < o.seriesRamp.size() ? lerpColor(seriesRamp[i], o.seriesRamp[i], t) : seriesRamp[i]);
    r.accent = lerpColor(accent, o.accent, t);
    return r;
}

}  // namespace vorn
