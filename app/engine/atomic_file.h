// The one way the app writes and reads its own state files (preferences, routines, rules, update state and the
// rest). A write either replaces the whole old text or leaves it; a read never follows a link, never waits on a
// pipe or device and never takes more than its bound. Safe from any thread for distinct paths.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vorn {

// Bounds of a state file's size: far above anything the app writes, low enough that a planted huge file
// costs little.
inline constexpr qint64 kSmallStateFileLimit = qint64(1) << 20;  // one object of a few fields
inline constexpr qint64 kListStateFileLimit = qint64(16) << 20;  // lists the user builds up

// Creates the folder (with parents), writes `bytes` to a new temporary file beside `path` (a unique name,
// created exclusively, never through a link, owner-only), flushes it, renames it over `path` and flushes the
// folder. A link at `path` is replaced, never written through; a folder at `path` is set aside (setFileAside)
// so the save can go on. Temporaries that an interrupted write left beside `path` are removed. Throws
// FileSystemError naming the file, leaving whatever `path` held.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// A state file's whole text, or why it was not read.
struct StateFileText {
    std::optional<QByteArray> text;  // the file's bytes, valid UTF-8
    bool absent = false;             // no entry at the path at all
    QString error;                   // set when the entry is there but was not read; names the file
};

// Opens `path` without following a link and without blocking, reads it only when the opened handle is a
// regular file of at most `limit` bytes, and checks it is UTF-8. Never throws.
StateFileText readStateFile(const QString& path, qint64 limit);

// Moves a damaged state file (or whatever stands at its name: a link itself, a pipe, a folder) to a name of its
// own beside it, "<name>.damaged-<ms>" (then "-2", "-3" … while that is taken), so the next save cannot write
// over what the user had. Never replaces or deletes anything: a name that any entry holds (a link, dangling
// or not, a folder) is passed over. The new file name (without its folder), or none when nothing was moved.
std::optional<QString> setFileAside(const QString& path);

// Renames `from` to `to` in one step unless something has the name `to`, which is then left as it was; a
// link at `from` moves as the link itself. Both must be names in one folder. False when nothing was moved.
bool renameWithoutReplacing(const QString& from, const QString& to);

// The data folder the app holds for its whole run. Once held, every call above for a path inside it (a state
// file of the folder or of a folder below it) reaches the file through the folder's handle: each folder below
// is opened through the one above without following a link (made when a write needs it), and nothing is
// taken again by its path. Before each change (a write's rename, a set-aside) the folder at the data folder's
// path is opened again, its final link not followed, and compared with the held one by identity: a data folder
// moved away or exchanged for a link is no longer the app's, the change fails with
// dataFolderLostSentence() and nothing is written anywhere; `lost` is told once, on the thread that found it.
// False when the folder cannot be opened as a folder of its own (a link, something else, nothing there).
bool holdDataFolder(const QString& path, std::function<void()> lost = {});
// Lets the held folder go (tests, and the end of the run).
void releaseDataFolder();
// Whether the held data folder still stands at its path; true when none is held.
bool dataFolderInPlace();
// "Vorn's data folder, <path>, was moved or replaced while Vorn was running, …": what a change answers once
// the folder is no longer in place.
QString dataFolderLostSentence(const QString& dataDir);

// Removes the file (or a link itself) at `path`, after the same check as a write; true when nothing is there
// any more. Never removes a folder.
bool removeStateFile(const QString& path);

// Whether any entry (a link as itself, dangling or not) has the name `path`, looked at as the calls above look.
bool stateEntryThere(const QString& path);

// Tests only: the suffixes the writer tries for its temporary names, in order, until the returned guard ends.
class TemporaryNamesForTesting {
public:
    explicit TemporaryNamesForTesting(std::function<QString()> next);
    ~TemporaryNamesForTesting();
    TemporaryNamesForTesting(const TemporaryNamesForTesting&) = delete;
    TemporaryNamesForTesting& operator=(const TemporaryNamesForTesting&) = delete;
};

// Tests only: the milliseconds that set-aside names carry, until the returned guard ends.
class AsideStampsForTesting {
public:
    explicit AsideStampsForTesting(std::function<qint64()> next);
    ~AsideStampsForTesting();
    AsideStampsForTesting(const AsideStampsForTesting&) = delete;
    AsideStampsForTesting& operator=(const AsideStampsForTesting&) = delete;
};

}  // namespace vorn
