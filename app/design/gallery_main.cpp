// vorn_gallery: photographs the design system's gallery page in the dark and the light theme at the main
// window's minimum size (1100 x 720, the page right of the navigation rail), one PNG per section, page
// and theme, into the folder given as its argument (default "gallery"). Prints "VORN_GALLERY_OK <n> shots" or "VORN_GALLERY_FAIL <reason>".
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "design/theme.h"

namespace {

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

int fail(const QString& why) {
    std::fprintf(stdout, "VORN_GALLERY_FAIL %s\n", why.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Headless unless told otherwise, so the shots look the same on every machine.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(out)) return fail(QStringLiteral("cannot create ") + out);
    vorn::VornTheme* theme = vorn::VornTheme::instance();
    theme->setReduceMotion(true);  // colours switch at once between shots

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 720);
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/design/Gallery.qml")));
    if (view.status() != QQuickView::Ready) {
        QStringList lines;
        for (const QQmlError& e : view.errors()) lines << e.toString();
        return fail(lines.join(u' '));
    }
    view.show();
    QQuickItem* root = view.rootObject();
    const QStringList sections = root->property("sectionNames").toStringList();
    if (sections.isEmpty()) return fail(QStringLiteral("the gallery has no sections"));
    int shots = 0;
    for (const char* mode : {"dark", "light"}) {
        theme->setMode(QLatin1String(mode));
        for (int i = 0; i < sections.size(); ++i) {
            QVariant pages;
            QMetaObject::invokeMethod(root, "sectionPages", Q_RETURN_ARG(QVariant, pages), Q_ARG(QVariant, i));
            for (int page = 0; page < std::max(1, pages.toInt()); ++page) {
                QMetaObject::invokeMethod(root, "showSection", Q_ARG(QVariant, i), Q_ARG(QVariant, page));
                pump(300);
                QImage image = view.grabWindow();
                if (image.isNull()) return fail(QStringLiteral("the window could not be captured"));
                const QString part = page == 0 ? QString() : QStringLiteral("_%1").arg(page + 1);
                const QString path = QStringLiteral("%1/gallery_%2_%3%4_%5.png")
                                         .arg(out)
                                         .arg(i + 1, 2, 10, QLatin1Char('0'))
                                         .arg(sections[i], part, QLatin1String(mode));
                if (!image.save(path, "PNG")) return fail(QStringLiteral("cannot write ") + path);
                ++shots;
            }
        }
    }
    std::fprintf(stdout, "VORN_GALLERY_OK %d shots\n", shots);
    return 0;
}
