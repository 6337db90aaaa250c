#include "engine/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "engine/engine_errors.h"

namespace vorn {

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw FileSystemError(QStringLiteral("cannot create ") + info.absolutePath());
    const QString tmp = path + QStringLiteral(".tmp");
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(QStringLiteral("write ") + tmp + QStringLiteral(": ") + out.errorString());
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        const QString why = out.errorString();
        out.close();
        QFile::remove(tmp);
        throw FileSystemError(QStringLiteral("write ") + tmp + QStringLiteral(": ") + why);
    }
#if defined(_WIN32)
    FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(out.handle())));
    out.close();
    const bool renamed = MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(tmp).utf16()),
                                     reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const QString why = renamed ? QString() : QStringLiteral("error %1").arg(GetLastError());
#else
    ::fsync(out.handle());
    out.close();
    // QFile::rename refuses an existing target; the standard rename replaces it in one step.
    const bool renamed = std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) == 0;
    const QString why = renamed ? QString() : QString::fromLocal8Bit(std::strerror(errno));
#endif
    if (!renamed) {
        QFile::remove(tmp);
        throw FileSystemError(QStringLiteral("rename to ") + path + QStringLiteral(": ") + why);
    }
}

bool setFileAside(const QString& path, const QString& aside) {
    if (QFile::exists(aside) && !QFile::remove(aside)) return false;
    return QFile::rename(path, aside);
}

}  // namespace vorn
