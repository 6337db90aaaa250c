/*
 * Holds the application's look in one shared VornTheme: the chosen mode and the platform's setting
 * decide between dark and light, and the matching colours go into one token set that painted items
 * read. A switch of mode or platform setting passes through applyTokens, which sets the colours at
 * once or fades to them. Text styles come from a fixed table that the font functions turn into
 * QFonts.
 */
#include "design/theme.h"

#include "design/app_fonts.h"
#include "design/mark_image.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QScreen>

#ifdef Q_OS_WIN
#include <QSettings>
#include <windows.h>
#endif

#include <cmath>
#include <iterator>

namespace vorn {
namespace {

// Sizes are in pixels and the line height is a factor of the size. The position matters too:
// loadStartFont counts through this table first, so a new style shifts the indices after it.
constexpr TextStyle kStyles[] = {
    {"displaySmall", 28, 600, -0.8, 1.1, false},  {"headlineSmall", 20, 600, -0.4, 1.2, false},
    {"titleLarge", 16, 600, -0.2, 1.25, false},   {"titleMedium", 13, 600, -0.05, 1.4, false},
    {"bodyLarge", 13, 400, 0, 1.4, false},        {"bodyMedium", 12.5, 400, 0, 1.4, true},
    {"bodySmall", 11.5, 400, 0, 1.4, true},       {"labelLarge", 12.5, 500, 0, 1.4, false},
    {"labelSmall", 10.5, 600, 0.6, 1.4, true},
};

// The platform's light or dark setting. Qt 6.4 has no colour-scheme query: Windows keeps it in the
// registry; elsewhere the platform palette's window colour tells.
bool platformPrefersDark() {
#ifdef Q_OS_WIN
    QSettings personalize(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                          QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // The value is 1 for light and 0 for dark; when it is missing, the palette decides below.
    if (light.isValid()) return light.toInt() == 0;
#endif
    if (!qGuiApp) return false;
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// The platform's accessibility setting that asks to disable animations; false when it says nothing.
bool platformReducesMotion() {
#ifdef Q_OS_WIN
    BOOL animate = TRUE;
    // `animate` is only meaningful when the call succeeds.
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0)) return !animate;
#endif
    return false;
}

}  // namespace

QVariantList VornTokenSet::seriesRamp() const {
    QVariantList out;
    for (const QColor& c : t_.seriesRamp) out << QVariant::fromValue(c);
    return out;
}

void VornTokenSet::set(const VornTokens& t) {
    // Without a change there is no signal, so setting the same tokens again repaints nothing.
    if (t == t_) return;
    t_ = t;
    emit changed();
}

const TextStyle* textStyle(const QString& name) {
    // The pointer leads into the static table and stays valid; an unknown name gives null, which
    // callers must handle.
    for (const TextStyle& s : kStyles)
        if (name == QLatin1String(s.name)) return &s;
    return nullptr;
}

QStringList vornFontFamilies() {
    // The app's own Inter first, under its own family name (see app_fonts.h); an installed Inter after it.
    return {QString::fromLatin1(kAppTextFamily), QStringLiteral("Inter"), QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI"),
            QStringLiteral("Roboto"), QStringLiteral("Helvetica Neue"), QStringLiteral("Arial")};
}

QString VornTheme::iconFamily() const { return QString::fromLatin1(kAppIconFamily); }

QFont vornFont(double pixelSize, int weight, double letterSpacing) {
    QFont f;
    f.setFamilies(vornFontFamilies());
    // Point sizes keep the fractional pixel sizes (12.5, 11.5) that pixel sizes would round.
    const double dpi = qGuiApp && QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96.0;
    // Qt turns points back into pixels with the same dpi: at 96, 12.5 px is 9.375 pt.
    f.setPointSizeF(pixelSize * 72.0 / (dpi > 0 ? dpi : 96.0));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// Fonts the first page draws beside the text styles: the sidebar's name, the rows' notes and its icons.
struct StartFont {
    double pixelSize;
    int weight;
    bool icon;
};
constexpr StartFont kStartFonts[] = {{15, 600, false}, {11, 400, false}, {17, 400, true}, {20, 400, true}, {15, 400, true}};

// Loads one font per call, so the work can be spread out: 0 to 8 are the text styles, 9 to 13 the
// start fonts (11 is the 17 px icon), and false means the index is out of range.
bool loadStartFont(int index) {
    QFont font;
    const int styles = int(std::size(kStyles));
    if (index < 0 || index >= styles + int(std::size(kStartFonts))) return false;
    if (index < styles) {
        const TextStyle& s = kStyles[index];
        font = vornFont(s.size, s.weight, s.letterSpacing);
    } else if (const StartFont& f = kStartFonts[index - styles]; f.icon) {
        // As an icon's text sets it: the family and the pixel size over the application's font.
        font.setFamilies({QString::fromLatin1(kAppIconFamily)});
        font.setPixelSize(int(f.pixelSize));
    } else {
        font = vornFont(f.pixelSize, f.weight, 0);
    }
    // Making a QFont loads little by itself; asking for metrics makes Qt find and open the font.
    const QFontMetricsF metrics(font);
    // The height takes the font's common-script engine, an advance the Latin one that text is shaped with.
    metrics.height();
    metrics.horizontalAdvance(QStringLiteral("Ag"));
    return true;
}

VornTheme::VornTheme(QObject* parent) : QObject(parent) {
    registerAppFonts();
    systemDark_ = platformPrefersDark();
    reduceMotion_ = platformReducesMotion();
    // Set before the connections below, so the first colours appear without a fade or a focus ring
    // signal.
    tokens_.set(target());
    connect(&tokens_, &VornTokenSet::changed, this, &VornTheme::focusRingChanged);
    connect(this, &VornTheme::darkChanged, this, &VornTheme::focusRingChanged);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The target is read anew at each step, while from_ stays as applyTokens recorded it.
        tokens_.set(from_.lerp(target(), v.toDouble()));
    });
    // Ends on the exact target rather than on an interpolated value.
    connect(&animation_, &QVariantAnimation::finished, this, [this] { tokens_.set(target()); });
    if (qGuiApp) qGuiApp->installEventFilter(this);
}

VornTheme* VornTheme::instance() {
    // Made on first use and kept. The first call belongs after the application object exists:
    // before that the theme would get no parent and no event filter, and so would miss platform
    // changes.
    static VornTheme* theme = new VornTheme(qGuiApp);
    return theme;
}

// Each engine gets the same theme but its own image provider, because an engine owns and deletes
// the providers added to it.
VornTheme* VornTheme::create(QQmlEngine* engine, QJSEngine*) {
    VornTheme* t = instance();
    // The mark follows the theme, so it comes with it to each engine.
    if (engine && !engine->imageProvider(QLatin1String(MarkImageProvider::kName)))
        engine->addImageProvider(QLatin1String(MarkImageProvider::kName), new MarkImageProvider);
    // The theme is shared between engines, so none of them may delete it.
    QJSEngine::setObjectOwnership(t, QJSEngine::CppOwnership);
    return t;
}

bool VornTheme::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events of the application's other objects too; only the application's own
    // count, and they are passed on.
    if (watched == qGuiApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        readSystem();
    return QObject::eventFilter(watched, event);
}

void VornTheme::readSystem() { setSystemDark(platformPrefersDark()); }

void VornTheme::setMode(const QString& mode) {
    // Unknown names, the empty one included, mean "system".
    const QString m = (mode == QLatin1String("dark") || mode == QLatin1String("light")) ? mode : QStringLiteral("system");
    if (m == mode_) return;
    // Taken before mode_ changes, to tell whether the result differs: going from "system" to
    // "dark" on a dark platform changes the mode but starts no fade.
    const bool wasDark = dark();
    mode_ = m;
    emit modeChanged();
    if (dark() != wasDark) {
        emit darkChanged();
        applyTokens(true);
    }
}

void VornTheme::setSystemDark(bool d) {
    if (d == systemDark_) return;
    const bool wasDark = dark();
    systemDark_ = d;
    // Emitted for each change of the platform's setting, while the colours move only if dark()
    // itself changed.
    emit darkChanged();
    if (dark() != wasDark) applyTokens(true);
}

void VornTheme::applyTokens(bool animate) {
    animation_.stop();
    const int duration = animate ? motion(200) : 0;
    if (duration <= 0) {
        tokens_.set(target());
        return;
    }
    // Starts from the colours now shown, so a switch in the middle of a fade turns around without
    // a jump.
    from_ = tokens_.tokens();
    animation_.setDuration(duration);
    animation_.start();
}

void VornTheme::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
}

void VornTheme::setTextScale(double s) {
    // Written as a negation so that NaN is refused along with 0 and negative values.
    if (!(s > 0) || s == textScale_) return;
    textScale_ = s;
    emit textScaleChanged();
}

// Ties the mode to any object with a `mode` property, found by name at run time, so the theme
// needs no knowledge of the controller's type. Null ends the tie and leaves the mode as it is.
void VornTheme::follow(QObject* controller) {
    // Dropped first, or the previous controller's signal would go on triggering
    // syncFromController.
    if (controllerConnection_) disconnect(controllerConnection_);
    controller_ = controller;
    if (!controller) return;
    const QMetaObject* mo = controller->metaObject();
    const int index = mo->indexOfProperty("mode");
    if (index < 0) return;
    const QMetaProperty prop = mo->property(index);
    // Takes the current mode at once, as the signal only tells of later changes.
    setMode(prop.read(controller).toString());
    if (prop.hasNotifySignal()) {
        // The notify signal is known only as a QMetaMethod, so the slot has to be one too. It
        // takes no arguments and reads the property again, which suits a signal with any
        // parameters.
        const int slot = metaObject()->indexOfMethod("syncFromController()");
        if (slot >= 0) controllerConnection_ = connect(controller, prop.notifySignal(), this, metaObject()->method(slot));
    }
}

void VornTheme::syncFromController() {
    if (controller_) setMode(controller_->property("mode").toString());
}

QFont VornTheme::font(const QString& style) const {
    const TextStyle* s = textStyle(style);
    // The fallback is used without a null check, here and below, so "bodyLarge" must stay in the
    // table.
    if (!s) s = textStyle(QStringLiteral("bodyLarge"));
    return vornFont(s->size, s->weight, s->letterSpacing);
}

QFont VornTheme::styleFont(const QString& style, double pixelSize) const {
    const TextStyle* s = textStyle(style);
    if (!s) s = textStyle(QStringLiteral("bodyLarge"));
    // A size of 0 or less keeps the style's own; weight and spacing come from the style either
    // way.
    return vornFont(pixelSize > 0 ? pixelSize : s->size, s->weight, s->letterSpacing);
}

int VornTheme::lineHeight(const QString& style) const {
    const TextStyle* s = textStyle(style);
    if (!s) s = textStyle(QStringLiteral("bodyLarge"));
    // Rounded to whole pixels: "displaySmall" gives 28 × 1.1 = 30.8, so 31.
    return static_cast<int>(std::lround(s->size * s->lineHeight));
}

bool VornTheme::mutedStyle(const QString& style) const {
    const TextStyle* s = textStyle(style);
    // An unknown style counts as not muted; there is no fallback here.
    return s && s->muted;
}

QFont VornTheme::metricFont(double size) const { return vornFont(size > 0 ? size : 26, 600, -0.6); }

}  // namespace vorn
