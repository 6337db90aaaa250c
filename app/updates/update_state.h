// The updater's memory across runs: UpdateState (the user's choices, the rollout seed, the accepted feed
// sequences), FileUpdateStore over "updates.json", and SequenceFloor, a second small record of the accepted
// sequences that outlives a lost or damaged settings file. Used on the UI thread only.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

#include "engine/atomic_file.h"

namespace vorn {

struct UpdateState {
    QString seed;
    std::optional<QString> channel;
    std::optional<bool> autoCheck;
    bool autoInstall = false;
    std::optional<QString> skipped;
    QMap<QString, qint64> lastSequence;
    std::optional<qint64> lastCheckedMs;
    std::optional<QString> pendingVersion;
    std::optional<qint64> remindAfterMs;
    std::optional<QString> remindVersion;
    bool stayOnVersion = false;

    // Throws VornError on a value of the wrong kind.
    static UpdateState fromJson(const QJsonObject& object);
    // The eleven keys in their fixed order, absent values as null.
    QByteArray toJsonText() const;
    // The record of an installation without a readable file: a new seed, automatic checks off.
    static UpdateState fresh();
    static QString newSeed();

    bool autoCheckOn() const { return autoCheck.value_or(true); }
};

class FileUpdateStore {
public:
    explicit FileUpdateStore(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }
    // Never fails: an unreadable or damaged file gives UpdateState::fresh().
    UpdateState load() const;
    // Through a new temporary file and a rename (writeFileAtomically); throws FileSystemError.
    void save(const UpdateState& state) const;

private:
    QString path_;
};

// Highest accepted feed sequence per "<channel>/<platform>", kept in its own file beside the journal so that
// losing "updates.json" cannot reopen an older, still unexpired feed.
class SequenceFloor {
public:
    explicit SequenceFloor(QString path) : path_(std::move(path)) {}
    // 0 when nothing is recorded or the file is unreadable.
    qint64 floorFor(const QString& key) const;
    // Raises the floor for `key` to `sequence` when that is higher; throws FileSystemError.
    void raise(const QString& key, qint64 sequence) const;

private:
    QMap<QString, qint64> read() const;
    QString path_;
};


}  // namespace vorn
