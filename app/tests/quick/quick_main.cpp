// Qt Quick Test runner for the design system's components: the app's QML module from its resources, the
// theme without animations so colours can be read at once.
#include <QQmlEngine>
#include <QtQuickTest>

#include "design/theme.h"

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        vorn::VornTheme::instance()->setReduceMotion(true);
        vorn::VornTheme::instance()->setMode(QStringLiteral("dark"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(vorn_design_quick, Setup)

#include "quick_main.moc"
