// The saved slowdown investigations: the record of one run (with the fix tried from it and its measured
// effect) and the file "pro/detective.json" in the data folder that keeps up to 50 of them, newest first.
// The store is a plain value; load and save run on the calling thread and never throw.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "pro/before_after.h"

namespace vorn {

struct SavedInvestigation {
    qint64 atMs = 0;
    QString window;                 // "24 h"
    std::optional<QString> lead;    // the lead cause's label
    QString confidence = QStringLiteral("none");
    qint64 signalCount = 0;  // agreeing signal sources ("signals" in the file)
    QString summary;
    std::optional<QString> actionTitle, actionId, actionState;
    std::optional<BeforeAfter> beforeAfter;
    bool undone = false;

    // Nothing for a value that is not an object, lacks a numeric "atMs" or holds a member of the wrong kind.
    static std::optional<SavedInvestigation> fromJson(const QJsonValue& v);
    // Compact JSON with the members in their stored order.
    QByteArray toJson() const;

    struct Changes {
        std::optional<QString> actionTitle, actionId;
        std::optional<BeforeAfter> beforeAfter;
        std::optional<bool> undone;
    };
    // A copy with the new action state and whatever `changes` gives.
    SavedInvestigation copyWith(const std::optional<QString>& actionState, const Changes& changes = {}) const;
    bool operator==(const SavedInvestigation&) const = default;
};

class DetectiveStore {
public:
    static constexpr int kKept = 50;
    // Without a data folder (empty) there is no file: nothing is read and every save fails.
    explicit DetectiveStore(QString dataDir) : dataDir_(std::move(dataDir)) {}

    QString path() const;
    // The readable entries in file order; empty when the file is missing or unreadable. An entry that cannot
    // be read is left out alone. When the file was damaged (not a list of readable entries), the next save
    // first moves it aside under a name of its own (setFileAside), so nothing it held is overwritten.
    QList<SavedInvestigation> load();
    // Writes the first 50 entries through a new temporary file and a rename; false on any failure, leaving
    // the file as it was.
    bool save(const QList<SavedInvestigation>& entries);
    // The name a save moved a damaged file aside to, once one did.
    std::optional<QString> setAside() const { return setAside_; }

private:
    QString dataDir_;
    bool damaged_ = false;
    std::optional<QString> setAside_;
};

}  // namespace vorn
