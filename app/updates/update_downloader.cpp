/*
 * Downloads one signed installer into a folder and hands back its path only after size and SHA-256
 * match the artifact. Each download is a DownloadRun that writes to a ".part" file, resumes it
 * with a Range request, and renames it to the final name once it is verified. Failures from the
 * HTTP callbacks meet in onBodyDone and go on to attemptFailed, which retries the address, moves
 * to the next one or ends the run. The platform sections open the partial file without following
 * links. Runs share one unlocked set of active partial paths, so they belong on a single thread.
 */
#include "updates/update_downloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "updates/update_config.h"
#include "updates/update_crypto.h"
#include "updates/update_errors.h"

namespace vorn {

// Reduces the kind to one of two fixed extensions, so " EXE " gives "exe". Any other kind gives an
// empty string, which installerFileName passes on as "no name".
QString allowedInstallerExtension(const QString& kind) {
    const QString k = kind.trimmed().toLower();
    if (k == QLatin1String("exe")) return QStringLiteral("exe");
    if (k == QLatin1String("msi")) return QStringLiteral("msi");
    return QString();
}

bool isSafeInstallerName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^Vorn-[0-9A-Za-z.-]+-[a-z0-9]+(?:-[a-z0-9]+)*\\.(?:exe|msi)$"));
    // The pattern's version part admits dots, so "Vorn-1..0-x64.exe" would match it; the separate
    // ".." test is what refuses that name.
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QLatin1String("..")) &&
           pattern.match(name).hasMatch();
}

// Version text 1.4.0, platform "win-x64" and kind "MSI" give "Vorn-1.4.0-win-x64.msi". The
// finished name is checked as a whole, so a platform such as "win_x64" yields an empty string,
// because the pattern has no underscore.
QString installerFileName(const SemVer& version, const QString& platformId, const QString& kind) {
    const QString extension = allowedInstallerExtension(kind);
    if (extension.isEmpty()) return QString();
    const QString name = QStringLiteral("Vorn-") + version.toString() + u'-' + platformId + u'.' + extension;
    return isSafeInstallerName(name) ? name : QString();
}

void matchesArtifact(const QString& path, const ReleaseArtifact& artifact, QObject* context,
                     std::function<void(bool, std::exception_ptr)> done) {
    // A wrong size settles the answer without hashing. It is still delivered through the event
    // loop, so `done` does not run before this function returns, just as on the hashing path.
    if (QFileInfo(path).size() != artifact.size) {
        QTimer::singleShot(0, context, [done] { done(false, nullptr); });
        return;
    }
    auto* watcher = new QFutureWatcher<QString>(context);
    // Connected before setFuture, so that a hash that finishes quickly cannot be missed. With
    // `context` as receiver, the callback is dropped if that object is destroyed first.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, artifact, done] {
        watcher->deleteLater();
        try {
            // result() rethrows what the worker threw, which is how a read error reaches `done`.
            // The comparison is exact, so the artifact's digest has to be lower-case hex, as
            // sha256FileHex produces it.
            const QString hex = watcher->future().result();
            done(hex == artifact.sha256, nullptr);
        } catch (...) {
            done(false, std::current_exception());
        }
    });
    watcher->setFuture(QtConcurrent::run([path] { return sha256FileHex(path); }));
}

namespace {

// Partial files being written in this process.
QSet<QString>& activePartials() {
    // There is no lock around this set: runs must start and end on the same thread.
    static QSet<QString> set;
    return set;
}

// A cancellation has no type of its own and is recognised by its text. The "cancelled" messages
// thrown in nextAttempt and onChunk must stay identical to this one, or a cancel would be retried
// like a network failure.
bool isCancel(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const DownloadException& d) {
        return !d.mismatch() && d.message() == QLatin1String("cancelled");
    } catch (...) {
        return false;
    }
}

// The range answer must continue exactly where the held bytes end and name the signed total.
bool rangeContinues(const QByteArray& header, qint64 held, qint64 size) {
    // Eighteen digits always fit a qint64, so the conversions below cannot overflow. A total of
    // "*" does not match and is refused.
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+([0-9]{1,18})-([0-9]{1,18})/([0-9]{1,18})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(header));
    if (!m.hasMatch()) return false;
    const qint64 first = m.captured(1).toLongLong(), last = m.captured(2).toLongLong(),
                 total = m.captured(3).toLongLong();
    // With 400 bytes held of 1000, "bytes 400-999/1000" passes and "bytes 300-999/1000" does not.
    // A range ending early, such as 400-699, is accepted too; onBodyDone then finds the file short
    // and a later attempt resumes it.
    return first == held && total == size && last >= first && last < size;
}

// The partial file is opened as every state file is: never through a link, never blocking on a FIFO or
// device, regular files only, created exclusively when it is new. A resume appends to it as it stands.
const QString kLinkRefused = QStringLiteral("is a link, which is never followed");
const QString kNotRegular = QStringLiteral("not a regular file");

#if defined(_WIN32)

QString windowsText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // System messages end in a line break, hence the trim. The buffer was allocated by
    // FormatMessageW and has to be released with LocalFree.
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    if (buffer) LocalFree(buffer);
    return text;
}

// The existing entry opened itself (a reparse point is never followed), judged on the handle.
HANDLE openExistingRegular(const std::wstring& path, DWORD access, QString& why, DWORD& error) {
    const HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        why = windowsText(error);
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        why = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? kLinkRefused : kNotRegular;
        // This code must differ from ERROR_FILE_NOT_FOUND, which openPartial takes as permission
        // to create the file.
        error = ERROR_ACCESS_DENIED;
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Every failure counts as 0 bytes held, so the request goes out without a Range header. A link or
// directory at the path is then reported by openPartial, when writing starts.
qint64 partialSize(const QString& path) {
    QString why;
    DWORD error = 0;
    const HANDLE h = openExistingRegular(QDir::toNativeSeparators(path).toStdWString(), FILE_READ_ATTRIBUTES, why, error);
    if (h == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(h, &size);
    CloseHandle(h);
    return known ? qint64(size.QuadPart) : 0;
}

// Returns an empty string on success, otherwise the reason. On success `file` owns the handle.
QString openPartial(QFile& file, const QString& path, bool append) {
    const std::wstring w = QDir::toNativeSeparators(path).toStdWString();
    QString why;
    DWORD error = 0;
    HANDLE h = openExistingRegular(w, GENERIC_WRITE, why, error);
    if (h == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND) {
        // CREATE_NEW never opens what is there, a reparse point included.
        h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) why = windowsText(GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE) return why;
    LARGE_INTEGER zero{};
    // Emptying happens only after the handle has been judged a regular file, so the target of a
    // link is never truncated.
    if (!append && (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h))) {
        why = windowsText(GetLastError());
        CloseHandle(h);
        return why;
    }
    // From here the descriptor owns the handle: a later failure closes the descriptor alone, since
    // closing both would release the handle twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY | (append ? _O_APPEND : 0));
    if (fd < 0) {
        CloseHandle(h);
        return QStringLiteral("cannot open the file");
    }
    if (!file.open(fd, QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::NotOpen),
                   QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return file.errorString();
    }
    return {};
}

#else

// A descriptor of the regular file at `path` (never through a link, never blocking), or -1 with `error` and
// `why` set.
int openExistingRegular(const QByteArray& path, int flags, QString& why, int& error) {
    // O_NOFOLLOW makes a link at the last path component fail with ELOOP. O_NONBLOCK keeps the
    // open from waiting on a FIFO and does not affect regular files.
    const int fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // ENXIO: a FIFO without a reader or a device that is not there, neither of them a file.
        why = error == ELOOP ? kLinkRefused : error == ENXIO ? kNotRegular : QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    struct stat st {};
    // Checking the open descriptor rather than the path leaves no gap in which the entry could be
    // swapped. EINVAL keeps openPartial from treating the entry as missing, which it does only for
    // ENOENT.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        why = kNotRegular;
        ::close(fd);
        return -1;
    }
    return fd;
}

qint64 partialSize(const QString& path) {
    QString why;
    int error = 0;
    const int fd = openExistingRegular(QFile::encodeName(path), O_RDONLY, why, error);
    if (fd < 0) return 0;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    return known ? qint64(st.st_size) : 0;
}

QString openPartial(QFile& file, const QString& path, bool append) {
    const QByteArray name = QFile::encodeName(path);
    const int mode = O_WRONLY | (append ? O_APPEND : 0);
    QString why;
    int error = 0;
    int fd = openExistingRegular(name, mode, why, error);
    if (fd < 0 && error == ENOENT) {
        // O_EXCL refuses anything that appeared at the name meanwhile, a link included.
        fd = ::open(name.constData(), mode | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (fd < 0) return why;
    // An existing partial keeps its old bytes when opened, so a fresh start has to cut it to zero;
    // otherwise the tail of a longer old file would remain.
    if (!append && ::ftruncate(fd, 0) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return why;
    }
    if (!file.open(fd, QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::NotOpen),
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
}

#endif

// A signal rather than an error: onHead throws it and onBodyDone turns it into a new request
// without a range.
struct RestartFromZero {};
// The answer says the held bytes are already the whole file: its body is not read.
struct AlreadyComplete {};

// One download from start to finish, a child of the downloader that deletes itself in end().
// Control goes from begin to nextAttempt, fetch, the HTTP callbacks and the hash check, with
// attemptFailed leading back to nextAttempt.
class DownloadRun : public QObject {
public:
    // A null token is replaced by a fresh one, so later steps can read token_->cancelled without a
    // null check.
    DownloadRun(UpdateDownloader* owner, const DownloaderOptions& options, ReleaseArtifact artifact,
                std::shared_ptr<CancelToken> token, QString folder, QString name, UpdateDownloader::Progress progress,
                UpdateDownloader::Done done)
        : QObject(owner),
          options_(options),
          artifact_(std::move(artifact)),
          token_(token ? std::move(token) : std::make_shared<CancelToken>()),
          folder_(std::move(folder)),
          name_(std::move(name)),
          progress_(std::move(progress)),
          done_(std::move(done)) {}

    void begin() {
        if (!isSafeInstallerName(name_)) return end({}, std::make_exception_ptr(DownloadException(QStringLiteral("unsafe file name"))));
        if (!QDir().mkpath(folder_))
            return end({}, std::make_exception_ptr(FileSystemError(QStringLiteral("cannot create ") + folder_)));
        const QString dir = QDir(folder_).absolutePath();
        target_ = dir + u'/' + name_;
        part_ = target_ + QStringLiteral(".part");
        if (QFileInfo(target_).absolutePath() != dir)
            return end({}, std::make_exception_ptr(DownloadException(QStringLiteral("unsafe file name"))));
        // registered_ is still false here, so end() leaves the other run's entry in the set.
        if (activePartials().contains(part_))
            return end({}, std::make_exception_ptr(
                               DownloadException(QStringLiteral("another download is already writing this file"))));
        activePartials().insert(part_);
        registered_ = true;
        // An installer already present and matching is returned without any request. A mismatch or
        // a read error is not a failure here: the file is simply downloaded again.
        if (QFileInfo(target_).isFile()) {
            matchesArtifact(target_, artifact_, this, [this](bool matches, std::exception_ptr) {
                if (matches) {
                    report(artifact_.size);
                    end(target_, nullptr);
                } else {
                    nextAttempt();
                }
            });
            return;
        }
        nextAttempt();
    }

private:
    void report(qint64 held) {
        if (progress_) progress_(held, artifact_.size);
    }

    void nextAttempt() {
        const QStringList urls = artifact_.urls();
        // All addresses are used up, or there were none. The last failure supplies the text and
        // the mismatch flag; with no addresses last_ is null and the text stays "no download
        // address".
        if (urlIndex_ >= urls.size()) {
            QString why = QStringLiteral("no download address");
            bool mismatch = false;
            try {
                if (last_) std::rethrow_exception(last_);
            } catch (const DownloadException& d) {
                why = d.message();
                mismatch = d.mismatch();
            } catch (const VornError& e) {
                why = e.message();
            } catch (...) {
                why = QStringLiteral("unknown error");
            }
            return end({}, std::make_exception_ptr(
                               DownloadException(QStringLiteral("could not download the update: ") + why, mismatch)));
        }
        if (token_->cancelled) return end({}, std::make_exception_ptr(DownloadException(QStringLiteral("cancelled"))));
        ++attempt_;
        // Each counted attempt gets one restart from byte 0 of its own.
        restarted_ = false;
        fetch(QUrl(urls[urlIndex_], QUrl::StrictMode));
    }

    void fetch(const QUrl& url) {
        if (!isSafeUpdateUrl(url, options_.allowLocalHttp))
            return attemptFailed(std::make_exception_ptr(DownloadException(QStringLiteral("refusing non-HTTPS download URL"))));
        held_ = partialSize(part_);
        // More bytes than the signed size cannot be the start of this file, so there is nothing to
        // resume.
        if (held_ > artifact_.size) {
            QFile::remove(part_);
            held_ = 0;
        }
        completeBy416_ = false;
        HttpGetOptions get;
        get.url = url;
        get.headers = {{"User-Agent", "Vorn-Updater"}};
        // With 400 bytes held this asks for "bytes=400-". A partial that already has all 1000 of
        // 1000 bytes asks for "bytes=1000-", which a server normally answers with 416; onHead
        // takes that as complete.
        if (held_ > 0) get.headers.append({"Range", "bytes=" + QByteArray::number(held_) + "-"});
        get.limits = options_.limits;
        get.client = options_.client;
        get.maxRedirects = 0;
        get.allowLocalHttp = options_.allowLocalHttp;
        http_ = new HttpGet(
            get, [this](int status, QNetworkReply& reply) { onHead(status, reply); },
            [this](const QByteArray& chunk) { onChunk(chunk); },
            [this](std::exception_ptr error) { onBodyDone(std::move(error)); }, this);
        http_->start();
    }

    void onHead(int status, QNetworkReply& reply) {
        if (status == 416 && held_ == artifact_.size) {
            completeBy416_ = true;
            throw AlreadyComplete{};
        }
        if (status == 200 && held_ > 0) held_ = 0;  // the server ignored the range: start again from byte 0
        // A range that does not fit must be caught before the file is opened, or its bytes would
        // be appended at the wrong offset. The first one in an attempt triggers a restart, the
        // second fails the attempt.
        if (status == 206 && !rangeContinues(reply.rawHeader("Content-Range"), held_, artifact_.size)) {
            if (!restarted_) throw RestartFromZero{};
            throw DownloadException(QStringLiteral("the server answered with a range that does not continue the file"));
        }
        if (status != 200 && status != 206) throw HttpError(QStringLiteral("HTTP %1").arg(status), status);
        // From its start (emptied) when nothing is held, else appended to.
        if (const QString why = openPartial(file_, part_, held_ > 0); !why.isEmpty())
            throw FileSystemError(QStringLiteral("write ") + part_ + QStringLiteral(": ") + why);
    }

    void onChunk(const QByteArray& chunk) {
        if (completeBy416_) return;
        // Cancellation takes effect at the next chunk. The partial file stays on disk, so a later
        // download can resume it.
        if (token_->cancelled) throw DownloadException(QStringLiteral("cancelled"));
        if (file_.write(chunk) != chunk.size())
            throw FileSystemError(QStringLiteral("write ") + part_ + QStringLiteral(": ") + file_.errorString());
        held_ += chunk.size();
        // Flagged as a mismatch, so attemptFailed leaves this address at once. The surplus is
        // already written, but the next fetch finds the partial too long and removes it.
        if (held_ > artifact_.size) throw DownloadException(QStringLiteral("server sent more bytes than the signed size"), true);
        report(held_);
    }

    void onBodyDone(std::exception_ptr error) {
        // Closing flushes QFile's buffer, so the hash and the next partialSize see all bytes
        // written. It also releases the file before it is removed or renamed.
        if (file_.isOpen()) file_.close();
        http_->deleteLater();
        http_ = nullptr;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const AlreadyComplete&) {
                // A 416 only skips the transfer; the held bytes still go through the hash check
                // below.
                error = nullptr;
            } catch (const RestartFromZero&) {
                QFile::remove(part_);
                restarted_ = true;
                const QStringList urls = artifact_.urls();
                // This bypasses nextAttempt, so the restart does not count as an attempt and
                // restarted_ stays true, which prevents an endless loop of restarts.
                return fetchAgainFromZero(QUrl(urls[urlIndex_], QUrl::StrictMode));
            } catch (const SocketError&) {
                if (held_ < artifact_.size)
                    error = std::make_exception_ptr(SocketError(QStringLiteral("connection closed before the file was complete")));
            } catch (...) {
            }
            if (error) return attemptFailed(error);
        }
        if (!completeBy416_ && held_ < artifact_.size)
            return attemptFailed(std::make_exception_ptr(SocketError(QStringLiteral("connection closed before the file was complete"))));
        matchesArtifact(part_, artifact_, this, [this](bool matches, std::exception_ptr hashError) {
            if (hashError) return attemptFailed(hashError);
            if (!matches) {
                // Without this removal the next address would resume from the same bad bytes and
                // fail again.
                QFile::remove(part_);
                return attemptFailed(std::make_exception_ptr(
                    DownloadException(QStringLiteral("downloaded file does not match the signed size/hash"), true)));
            }
            // QFile::rename does not overwrite, so the old target has to go first, and only now
            // that its replacement is verified. The isSymLink test covers a dangling link, for
            // which exists() returns false.
            if (QFileInfo::exists(target_) || QFileInfo(target_).isSymLink()) QFile::remove(target_);
            if (!QFile::rename(part_, target_))
                return end({}, std::make_exception_ptr(FileSystemError(QStringLiteral("rename to ") + target_)));
            end(target_, nullptr);
        });
    }

    void fetchAgainFromZero(const QUrl& url) {
        const bool keep = restarted_;
        fetch(url);
        restarted_ = keep;
    }

    // Sorts the failure into three outcomes. A mismatch or a TLS handshake failure moves to the
    // next address immediately; other download, socket, HTTP and timeout errors retry after a
    // wait; whatever no catch names ends the run.
    void attemptFailed(std::exception_ptr error) {
        last_ = error;
        if (isCancel(error)) return end({}, error);
        bool nextAddress = false, retry = false;
        try {
            std::rethrow_exception(error);
        } catch (const DownloadException& d) {
            nextAddress = d.mismatch();
            retry = !d.mismatch();
        } catch (const TlsHandshakeError&) {
            nextAddress = true;
        } catch (const SocketError&) {
            retry = true;
        } catch (const HttpError&) {
            retry = true;
        } catch (const UpdateTimeoutError&) {
            retry = true;
        } catch (...) {
        }
        if (nextAddress) {
            ++urlIndex_;
            attempt_ = 0;
            return nextAttempt();
        }
        if (!retry) return end({}, error);
        // The wait grows linearly. With a base of 500 ms and three attempts it is 500, 1000 and
        // 1500 ms, the last one passing before the switch to the next address.
        const int wait = attempt_ * options_.baseDelayMs;
        auto then = [this] {
            if (attempt_ >= options_.maxAttempts) {
                ++urlIndex_;
                attempt_ = 0;
            }
            nextAttempt();
        };
        // The callback captures this run, so a custom delay must not call it once the run, passed
        // as context, is gone.
        if (options_.delay) options_.delay(wait, this, then);
        else QTimer::singleShot(wait, this, then);
    }

    // The path is released before `done` runs, so the callback may start the same download again
    // at once. Deletion is deferred because the callers are still executing inside this object.
    void end(QString file, std::exception_ptr error) {
        if (ended_) return;
        ended_ = true;
        if (registered_) activePartials().remove(part_);
        registered_ = false;
        UpdateDownloader::Done done = std::move(done_);
        deleteLater();
        if (done) done(std::move(file), std::move(error));
    }

    DownloaderOptions options_;
    ReleaseArtifact artifact_;
    std::shared_ptr<CancelToken> token_;
    QString folder_, name_, target_, part_;
    UpdateDownloader::Progress progress_;
    UpdateDownloader::Done done_;
    HttpGet* http_ = nullptr;
    QFile file_;
    // Bytes counted as being in the partial file: read from disk in fetch, reset when the server
    // sends the whole file, then raised by each chunk.
    qint64 held_ = 0;
    int urlIndex_ = 0;
    // Counts attempts at the current address only and returns to 0 whenever urlIndex_ moves on.
    int attempt_ = 0;
    bool restarted_ = false;
    bool completeBy416_ = false;
    bool registered_ = false;
    bool ended_ = false;
    std::exception_ptr last_;
};

}  // namespace

UpdateDownloader::UpdateDownloader(DownloaderOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

// Early refusals, such as an unsafe name or a file already being written, call `done` before this
// returns, so the caller must have its own state ready beforehand.
void UpdateDownloader::download(const ReleaseArtifact& artifact, std::shared_ptr<CancelToken> token,
                                const QString& folder, const QString& name, Progress progress, Done done) {
    auto* run = new DownloadRun(this, options_, artifact, std::move(token), folder, name, std::move(progress),
                                std::move(done));
    run->begin();
}

}  // namespace vorn
