// The theme in force, as one process-wide QML singleton (`Theme`): the user's choice (system, dark, light),
// the colour tokens of the theme in force (`Theme.tk.<token>`, animated over 200 ms on a change), the text
// styles (`Theme.font("titleMedium")`, `Theme.lineHeight(...)`), the style of big numbers (`metricFont`),
// motion (`Theme.motion(140)`, or `duration: 140 * Theme.motionScale` in bindings; 0 under reduced motion)
// and the platform's text scale. UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantAnimation>
#include <QVariantList>

#include "design/tokens.h"

namespace vorn {

// The 24 tokens of the theme in force as QML properties; one change signal for all of them.
class VornTokenSet : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed FINAL)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed FINAL)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed FINAL)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed FINAL)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY changed FINAL)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY changed FINAL)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed FINAL)
    Q_PROPERTY(QColor inkMuted READ inkMuted NOTIFY changed FINAL)
    Q_PROPERTY(QColor inkFaint READ inkFaint NOTIFY changed FINAL)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed FINAL)
    Q_PROPERTY(QColor brandTone READ brandTone NOTIFY changed FINAL)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed FINAL)
    Q_PROPERTY(QColor overlay READ overlay NOTIFY changed FINAL)
    Q_PROPERTY(QColor dataInk READ dataInk NOTIFY changed FINAL)
    Q_PROPERTY(QColor dataTrack READ dataTrack NOTIFY changed FINAL)
    Q_PROPERTY(QColor gridLine READ gridLine NOTIFY changed FINAL)
    Q_PROPERTY(QColor gapFill READ gapFill NOTIFY changed FINAL)
    Q_PROPERTY(QColor cursorLine READ cursorLine NOTIFY changed FINAL)
    Q_PROPERTY(QColor goodTone READ goodTone NOTIFY changed FINAL)
    Q_PROPERTY(QColor cautionTone READ cautionTone NOTIFY changed FINAL)
    Q_PROPERTY(QColor dangerTone READ dangerTone NOTIFY changed FINAL)
    Q_PROPERTY(QColor infoTone READ infoTone NOTIFY changed FINAL)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList seriesRamp READ seriesRamp NOTIFY changed FINAL)

public:
    using QObject::QObject;
    QColor canvas() const { return t_.canvas; }
    QColor sidebar() const { return t_.sidebar; }
    QColor hover() const { return t_.hover; }
    QColor surface() const { return t_.surface; }
    QColor surfaceRaised() const { return t_.surfaceRaised; }
    QColor hairline() const { return t_.hairline; }
    QColor ink() const { return t_.ink; }
    QColor inkMuted() const { return t_.inkMuted; }
    QColor inkFaint() const { return t_.inkFaint; }
    QColor primary() const { return t_.primary; }
    QColor brandTone() const { return t_.brandTone; }
    QColor onPrimary() const { return t_.onPrimary; }
    QColor overlay() const { return t_.overlay; }
    QColor dataInk() const { return t_.dataInk; }
    QColor dataTrack() const { return t_.dataTrack; }
    QColor gridLine() const { return t_.gridLine; }
    QColor gapFill() const { return t_.gapFill; }
    QColor cursorLine() const { return t_.cursorLine; }
    QColor goodTone() const { return t_.goodTone; }
    QColor cautionTone() const { return t_.cautionTone; }
    QColor dangerTone() const { return t_.dangerTone; }
    QColor infoTone() const { return t_.infoTone; }
    QColor accent() const { return t_.accent; }
    QVariantList seriesRamp() const;
    const VornTokens& tokens() const { return t_; }
    void set(const VornTokens& t);

signals:
    void changed();

private:
    VornTokens t_ = VornTokens::dark();
};

// The text styles of the app (sizes in logical px, weights 100..900).
struct TextStyle {
    const char* name;
    double size;
    int weight;
    double letterSpacing;
    double lineHeight;  // multiple of the size
    bool muted;         // inkMuted rather than ink
};
const TextStyle* textStyle(const QString& name);  // null for an unknown name

// The font families every style uses, in order of preference.
QStringList vornFontFamilies();

// A font of `pixelSize` logical px (fractions kept) with the app's families.
QFont vornFont(double pixelSize, int weight, double letterSpacing);

// Makes the `index`th (from 0) of the fonts the first page draws ready on this thread, the text styles' first,
// so that the first text laid out in it finds it made; false past the last.
bool loadStartFont(int index);

class VornTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY darkChanged)
    Q_PROPERTY(vorn::VornTokenSet* tk READ tk CONSTANT FINAL)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(int motionScale READ motionScale NOTIFY reduceMotionChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
    // How a name too long for its place is cut, wherever names are listed or tiled: in the middle, so names
    // that share a beginning stay told apart, and the same in every view of one thing.
    Q_PROPERTY(int nameElide READ nameElide CONSTANT)
    // The keyboard-focus ring of every control, drawn focusRingWidth px wide: a teal of middle lightness, at
    // least 3:1 against every page, card, chip and hover colour of its theme, against the fill of a selected
    // tab or chip, and against the brand tone, the side of selected chips it takes the place of (the dark
    // theme's own accent is too light for that). The treemap's tiles, whose fills reach lighter, draw it
    // outside the tile.
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY focusRingChanged)
    Q_PROPERTY(int focusRingWidth READ focusRingWidth CONSTANT)

public:
    static VornTheme* instance();
    static VornTheme* create(QQmlEngine*, QJSEngine*);

    QString mode() const { return mode_; }
    void setMode(const QString& mode);  // "system", "dark" or "light"; anything else counts as "system"
    bool dark() const { return mode_ == QLatin1String("dark") || (mode_ == QLatin1String("system") && systemDark_); }
    bool systemDark() const { return systemDark_; }
    void setSystemDark(bool dark);
    VornTokenSet* tk() { return &tokens_; }
    // The set the theme is animating towards (the one in force once the animation ends).
    const VornTokens& target() const { return dark() ? VornTokens::dark() : VornTokens::light(); }

    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    int motionScale() const { return reduceMotion_ ? 0 : 1; }
    double textScale() const { return textScale_; }
    void setTextScale(double s);
    QStringList fontFamilies() const { return vornFontFamilies(); }
    int nameElide() const { return Qt::ElideMiddle; }
    QColor focusRing() const { return dark() ? QColor::fromRgba(0xFF109985) : tokens_.accent(); }
    int focusRingWidth() const { return 2; }
    // The icon font (the app's own Material Icons, drawn by ligature: "history", "favorite_border",
    // "pie_chart_outline").
    QString iconFamily() const;

    // Follows a theme-choice object's "mode" property (and its change signal) from now on.
    Q_INVOKABLE void follow(QObject* controller);
    // A duration of `ms`, or 0 when the platform asks to reduce motion.
    Q_INVOKABLE int motion(int ms) const { return reduceMotion_ ? 0 : ms; }
    Q_INVOKABLE QFont font(const QString& style) const;
    // The style's font at another size (`pixelSize` > 0), the app's families kept.
    Q_INVOKABLE QFont styleFont(const QString& style, double pixelSize) const;
    Q_INVOKABLE int lineHeight(const QString& style) const;  // px
    Q_INVOKABLE bool mutedStyle(const QString& style) const;
    // Regular text of the app's families at `pixelSize` px (the editable fields).
    Q_INVOKABLE QFont textFont(double pixelSize) const { return vornFont(pixelSize > 0 ? pixelSize : 13, 400, 0); }
    // Big numbers: headlineSmall at `size` px, line height 1.1, letter spacing -0.6.
    Q_INVOKABLE QFont metricFont(double size = 26) const;
    Q_INVOKABLE QColor alpha(const QColor& c, double a) const { return withAlpha(c, a); }
    Q_INVOKABLE QColor blend(const QColor& top, const QColor& bottom) const { return blendOver(top, bottom); }

signals:
    void modeChanged();
    void darkChanged();
    void reduceMotionChanged();
    void textScaleChanged();
    void focusRingChanged();

private slots:
    void syncFromController();

private:
    explicit VornTheme(QObject* parent = nullptr);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void applyTokens(bool animate);
    void readSystem();

    QString mode_ = QStringLiteral("system");
    bool systemDark_ = false;
    bool reduceMotion_ = false;
    double textScale_ = 1.0;
    VornTokenSet tokens_;
    VornTokens from_;
    QVariantAnimation animation_;
    QPointer<QObject> controller_;
    QMetaObject::Connection controllerConnection_;
};

}  // namespace vorn
