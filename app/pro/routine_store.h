// Care routines as saved records: the catalogue of checks a routine can hold, the routine with its last run,
// and the file "pro/routines.json" in the data folder that keeps them. Values are immutable; an edit builds a
// new one. The store reads and writes whole files on the calling thread; one store per caller.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "pro/before_after.h"

namespace vorn {

struct CareCheck {
    QString key, title, detail, actionKind;
    // Whether the routine editor offers it: login items need Startup apps, which this build cannot read or
    // change. A saved routine that names it still reads it.
    bool offered = true;
    // In declaration order: storage first, then login items.
    static const QList<CareCheck>& all();
    static const CareCheck* byKey(const QString& key);
};

struct RoutineStepResult {
    QString title, state;
    std::optional<QString> actionId;
    bool undone = false;
    std::optional<BeforeAfter> beforeAfter;
    friend bool operator==(const RoutineStepResult&, const RoutineStepResult&) = default;
};

struct RoutineRun {
    qint64 atMs = 0;  // wall clock when the run was saved
    QList<RoutineStepResult> steps;
    friend bool operator==(const RoutineRun&, const RoutineRun&) = default;
};

struct Routine {
    QString id, name;
    QStringList checks;
    bool onOpen = false;
    std::optional<QString> lastOfferedDay;  // kept as read; this build never sets it
    std::optional<RoutineRun> lastRun;
    friend bool operator==(const Routine&, const Routine&) = default;
};

// What reading the file found: the routines it could read, and whether anything in it could not be read
// (the file is then worth keeping aside before it is written again).
struct RoutineLoad {
    QList<Routine> routines;
    bool unreadable = false;  // present, but not a JSON list
    int dropped = 0;          // entries left out for a missing or mistyped field
    bool damaged() const { return unreadable || dropped > 0; }
};

class RoutineStore {
public:
    // Without a data folder (empty) there is no file: nothing is read and every save fails.
    explicit RoutineStore(const QString& dataDir);
    QString path() const { return path_; }

    // Never fails: a missing file reads as no routines.
    RoutineLoad load() const;
    // Moves the file aside under a name of its own beside it (setFileAside), never over an older copy; that
    // name, or none when it could not.
    std::optional<QString> setAside() const;
    // Writes the whole list compactly through a temporary file and a rename; false on any failure.
    bool save(const QList<Routine>& routines) const;

    static QByteArray text(const QList<Routine>& routines);
    static RoutineLoad parse(const QByteArray& text);

private:
    QString path_;
};

}  // namespace vorn
