/*
 * Opens whatever stands at the data folder's name without following a link and sorts it into one
 * of four answers, with one examine for Windows and one for POSIX systems. checkDataFolder creates
 * a missing folder, examines the name again and turns the answer into a state with the texts the
 * pages show. Both kinds of refusal, link and unusable, can then be handed to
 * dataFolderHistoryFailure, which reuses those texts for the history pages.
 */
#include "startup/data_folder.h"

#include <QDir>
#include <QFile>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorn {
namespace {

// Absent is the one answer on which checkDataFolder creates something; an entry that exists but
// cannot be opened or read must therefore be other.
enum class Found { absent, folder, link, other };

#if defined(_WIN32)
Found examine(const QString& dataDir) {
    const std::wstring path = QDir::toNativeSeparators(dataDir).toStdWString();
    // The entry itself: a reparse point is opened as itself, never as what it points at.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A missing parent counts as absent too, since mkpath makes the parents. Other failures, such
    // as a denied access, do not prove that the name is free.
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Found::absent : Found::other;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!read) return Found::other;
    // Must be tested before the directory attribute: a junction carries both and would otherwise
    // pass as a folder.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Found::link;
    return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? Found::folder : Found::other;
}
#else
Found examine(const QString& dataDir) {
    const QByteArray path = QFile::encodeName(dataDir);
    // O_NONBLOCK: a pipe at the name must not hold up the start.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // With O_DIRECTORY and O_NOFOLLOW together a link can fail with ENOTDIR instead of ELOOP, as
    // it does on Linux. The lstat then tells a link from a plain file, so the user gets the
    // matching advice.
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) return Found::absent;
        if (e == ELOOP) return Found::link;
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) return Found::link;
        return Found::other;
    }
    struct stat st {};
    // Judges the open descriptor and not the path, so an entry swapped after the open cannot
    // change the answer.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? Found::folder : Found::other;
}
#endif

}  // namespace

DataFolderCheck checkDataFolder(const QString& dataDir) {
    Found found = examine(dataDir);
    // The result of mkpath is not used: the second examine decides. If nothing could be made the
    // answer stays absent, which ends below as unusable.
    if (found == Found::absent) {
        // mkpath makes nothing through a link at the folder's own name: it finds the name taken.
        QDir().mkpath(dataDir);
        found = examine(dataDir);
    }
    DataFolderCheck check;
    const QString shown = QDir::toNativeSeparators(dataDir);
    switch (found) {
    // The default check already means held, with empty texts.
    case Found::folder:
        return check;
    case Found::link:
        check.state = DataFolderState::link;
        check.title = QStringLiteral("Vorn's data folder is a link");
        check.explanation = QStringLiteral("Vorn's data folder, ") + shown +
                            QStringLiteral(", is a link, and Vorn never follows a link there, so it keeps no history, "
                                           "settings or cleanup runs.");
        check.advice = QStringLiteral("Replace the link with a real folder, or set VORN_DATA_DIR to a real folder, "
                                      "then reopen Vorn.");
        return check;
    case Found::absent:
    case Found::other:
        break;
    }
    return unusableDataFolder(dataDir);
}

DataFolderCheck unusableDataFolder(const QString& dataDir) {
    DataFolderCheck check;
    const QString shown = QDir::toNativeSeparators(dataDir);
    check.state = DataFolderState::unusable;
    check.title = QStringLiteral("Vorn cannot use its data folder");
    check.explanation = QStringLiteral("Vorn's data folder, ") + shown +
                        QStringLiteral(", is not a folder Vorn can open, so it keeps no history, settings or cleanup "
                                       "runs.");
    check.advice = QStringLiteral("Make it a folder of your own, or set VORN_DATA_DIR to one, then reopen Vorn.");
    return check;
}

// Expects a check that is not held: any state but link gets the second details text.
HistoryOpenFailure dataFolderHistoryFailure(const DataFolderCheck& check, const QString& dataDir) {
    HistoryOpenFailure f;
    f.title = check.title;
    f.explanation = check.explanation;
    f.advice = check.advice;
    f.details = check.state == DataFolderState::link
                    ? QStringLiteral("History was not opened: the data folder is a link.")
                    : QStringLiteral("History was not opened: the data folder could not be opened as a folder.");
    f.folder = dataDir;
    return f;
}

}  // namespace vorn
