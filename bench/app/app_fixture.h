// What the app's memory benchmarks build and read: the folder of one 4 KB file and 10,000 copies of it, and a
// line of a process's /proc status.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace vorn::bench {

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// One 4 KB file and 10,000 copies of it, 100 to a folder, and a few files of their own beside them.
inline bool buildCopiesTree(const QString& root) {
    constexpr int kCopies = 10'000, kPerFolder = 100;
    const QByteArray content(4096, 'v');
    if (!QDir().mkpath(root) || !writeFile(root + QStringLiteral("/original.txt"), content)) return false;
    for (int i = 0; i < kCopies; ++i) {
        const QString folder = root + QStringLiteral("/copies-%1").arg(i / kPerFolder, 3, 10, QLatin1Char('0'));
        if (i % kPerFolder == 0 && !QDir().mkpath(folder)) return false;
        if (!writeFile(folder + QStringLiteral("/copy-%1.txt").arg(i, 5, 10, QLatin1Char('0')), content)) return false;
    }
    for (int i = 0; i < 20; ++i)
        if (!writeFile(root + QStringLiteral("/alone-%1.txt").arg(i), QByteArray(1000 + i, char('a' + i)))) return false;
    return true;
}

// A line of a /proc status file ("VmRSS", "VmHWM") in MB; -1 when it cannot be read.
inline double statusMb(const QString& statusFile, const char* key) {
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const qsizetype n = qsizetype(qstrlen(key));
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(key) || line.size() <= n || line[n] != ':') continue;
        return line.mid(n + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

}  // namespace vorn::bench
