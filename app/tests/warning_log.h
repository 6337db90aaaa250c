// Collects the warnings Qt prints while a test runs (a polish loop of the scene graph is only ever a
// warning), for the scope of one test. Not for tests that run at the same time.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vorn::test {

struct WarningLog {
    static inline QStringList lines;
    QtMessageHandler previous;
    WarningLog() {
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) lines << text;
        });
    }
    ~WarningLog() { qInstallMessageHandler(previous); }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;
    bool mentions(const QString& what) const {
        for (const QString& l : lines)
            if (l.contains(what)) return true;
        return false;
    }
};

}  // namespace vorn::test
