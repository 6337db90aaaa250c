// The cleanup engine's answers as the app reads them, the sentence of removing an item, and the size, time
// and count formatters the care screens share. Readers are tolerant: a missing or mistyped member reads as
// the empty text, none, 0 or an empty list; only the casts named below fail (ReplyTypeError). The models
// are plain immutable values, safe to share between screens.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

#include "control/reply_conversions.h"
#include "design/natural_order.h"

namespace vorn {

enum class CleanupRisk { safe, review, personal };
enum class RunState { inTrash, restored, purged, partial };

CleanupRisk riskFrom(const QJsonValue& v);
QString riskName(CleanupRisk r);  // "safe", "review" or "personal"
RunState runStateFrom(const QJsonValue& v);

struct CleanupCategory {
    QString id, title, description;
    CleanupRisk risk = CleanupRisk::review;
    QStringList roots;  // a present "roots" that is not a list fails the read
    bool exists = true;
    static CleanupCategory fromJson(const QJsonObject& o);
};

struct CleanupItem {
    QString id, category, path, reason;
    qint64 bytes = 0;
    std::optional<qint64> logicalBytes, mtime;
    CleanupRisk risk = CleanupRisk::review;
    bool isDir = false;
    static CleanupItem fromJson(const QJsonObject& o);
};

struct SkippedPath {
    QString path, reason;
};

struct CleanupPlan {
    QString planId;
    std::optional<qint64> createdAt;
    QList<CleanupItem> items;
    QMap<QString, qint64> totals;
    QList<SkippedPath> skipped;
    static CleanupPlan fromJson(const QJsonObject& o);
};

struct PathBytes {
    QString id, path;
    qint64 bytes = 0;
};
struct BlockedItem {
    QString id, path, reason;
};
struct FailedItem {
    QString id, reason;
};

struct CleanupPreview {
    QList<PathBytes> accepted;
    QList<BlockedItem> blocked;
    qint64 totalBytes = 0;
    QString approvalToken;
    std::optional<qint64> expiresAt;
    // At or after expiresAt; a preview without one never expires.
    bool expired(qint64 nowSecs) const { return expiresAt && nowSecs >= *expiresAt; }
    static CleanupPreview fromJson(const QJsonObject& o);
};

struct CleanupExecution {
    QString runId;
    QStringList moved;  // the ids of the moved items
    QList<FailedItem> failed;
    qint64 bytesMoved = 0;
    std::optional<qint64> freeBefore, freeAfter, reclaimedNow;
    QString note;
    bool partial() const { return !failed.isEmpty(); }
    static CleanupExecution fromJson(const QJsonObject& o);
};

struct PurgePreview {
    QList<PathBytes> items;
    qint64 totalBytes = 0;
    QString approvalToken;
    std::optional<qint64> expiresAt;
    static PurgePreview fromJson(const QJsonObject& o);
};

struct PurgeResult {
    std::optional<qint64> freeBefore, freeAfter, reclaimed;
    std::optional<qint64> bytesPurged;  // what the deleted entries held
    QList<FailedItem> failed;
    static PurgeResult fromJson(const QJsonObject& o);
};

struct RestoredItem {
    QString id, to;
};
struct RestoreResult {
    QList<RestoredItem> restored;
    QList<FailedItem> failed;
    static RestoreResult fromJson(const QJsonObject& o);
};

// One entry of a run as the run's own history answer lists it: where it came from, where it is held and what
// became of it ("in_trash", "restored", "purged", "gone" or "failed"; any other word reads as "failed").
struct RunItem {
    QString id, from, to, state, reason;
    qint64 bytes = 0;
    bool isDir = false;
    static RunItem fromJson(const QJsonObject& o);
};

struct CleanupRun {
    QString runId;
    std::optional<qint64> at;
    qint64 moved = 0, failed = 0, bytesMoved = 0;
    RunState state = RunState::inTrash;
    // What became of the moved items, as the engine counts them; none from an engine that does not say.
    std::optional<qint64> held, bytesHeld, restored, bytesRestored, emptied, bytesEmptied;
    QList<RunItem> items;  // only in the answer for one run
    // Whether the run still holds something to put back or empty: by its count where the engine gives one,
    // else by its state.
    bool holdsSomething() const;
    static CleanupRun fromJson(const QJsonObject& o);
};

// What a run's summary says it did, true to its state: "12 items moved", "12 items put back",
// "12 items emptied from the holding folder", with ", 2 could not be moved" when items failed. A run partly
// put back or emptied says how many of each where the engine counts them: "45 items moved: 44 put back,
// 1 emptied".
QString runLine(const CleanupRun& r);
// What became of one entry of a run, as its row in History reads.
QString runItemState(const RunItem& i);

// A path with a break opportunity (a zero-width space) after each separator, so that a wrapping text breaks
// between folders rather than inside a name. Plain text only; the path itself is unchanged when shown.
QString breakablePath(const QString& path);

// The free space before and after a change and the space it freed, as fact values that agree: before and after
// get the decimals their difference needs to show, and a freed amount too small to show in them says so.
// Absent figures read "not measured".
struct FreeSpaceTexts {
    QString before, after, freed;
};
FreeSpaceTexts freeSpaceTexts(std::optional<qint64> before, std::optional<qint64> after, std::optional<qint64> freed);
// Why the disk's free space changed by other than what an emptying removed, or empty when the two agree as
// the user reads them (or a figure is missing). The whole disk is measured, so other programs count too.
QString freedBesideEmptied(std::optional<qint64> before, std::optional<qint64> after, qint64 emptied);

// What removing an item of the category means, by its id or else by its risk.
QString removalConsequence(const QString& categoryId, CleanupRisk risk);

// A size as the user reads it: formatBytes, the one rule of every size in the app.
QString formatDecimal(qint64 bytes);
// The local time as every page writes it (formatClockTime with the date); none gives "time not recorded".
QString formatWhen(std::optional<qint64> unixSecs);
// "1 item", "0 items", "2 locations".
QString pluralize(qint64 count, const QString& word);

}  // namespace vorn
