// Helpers shared by the app's tests: waiting for futures with the event loop running, the text of a failed
// future, an environment variable set for one scope, and an old file for the cleanup scans.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QString>

#include <gtest/gtest.h>

#include <ctime>

#include "startup/await.h"
#include "engine/engine_errors.h"

namespace vorn::test {

// The text form of the error the call throws, or "<no error>".
template <class F>
QString thrownText(F&& f) {
    try {
        f();
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

template <class T>
QString failureOf(QFuture<T> future) {
    return thrownText([&] { awaitFuture(future); });
}

inline void setReply(const char* variable, const char* text) { qputenv(variable, QByteArray(text)); }

// Sets an environment variable for the scope, then puts back what was there.
class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~EnvOverride() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

// Sets the process's time zone (TZ) for the scope, then puts back what was there; local times follow at once.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        if (had_) qputenv("TZ", old_);
        else qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray old_;
    bool had_;
};

// A file of `size` bytes, last written and read 30 days ago.
inline void agedFile(const QString& path, int size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    f.flush();  // before the times, or the buffered write would touch the file again
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    f.setFileTime(old, QFileDevice::FileModificationTime);
    f.setFileTime(old, QFileDevice::FileAccessTime);
    f.close();
}

}  // namespace vorn::test
