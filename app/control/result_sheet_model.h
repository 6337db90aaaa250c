// The state behind the care overview's result sheet: the run a cleanup controller just made, and what the
// user does with it there (put it back, or empty it from the holding folder). The sheet keeps the execution it
// first saw, so it keeps showing it after the controller moves on, and it moves only forward: open, then
// put back or emptied. While an undo or an emptying runs (the emptying's confirmation included) every
// action is disabled. Failures end in one sentence in `error`; nothing is raised. UI thread only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QVariantList>

#include <memory>
#include <optional>

#include "control/cleanup_controller.h"
#include "control/trash_emptier.h"

namespace vorn {

// The fact rows of an emptying ([label, value] pairs) and its failed lines ("{itemId}: {reason}").
QVariantList trashResultFacts(const TrashEmptyResult& result);
QStringList trashResultFailedLines(const TrashEmptyResult& result);

class ResultSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QVariantList failedLines READ failedLines NOTIFY changed)
    Q_PROPERTY(QStringList emptiedFailedLines READ emptiedFailedLines NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool undoing READ undoing NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(bool canEmpty READ canEmpty NOTIFY changed)
    Q_PROPERTY(bool canDone READ canDone NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY changed)
    Q_PROPERTY(QString questionText READ questionText NOTIFY changed)

public:
    enum class Outcome { open, putBack, emptied };

    ResultSheetModel(CleanupController* controller, TrashEmptier* emptier, QObject* parent = nullptr);
    ~ResultSheetModel() override;

    // Puts the run back through the controller.
    Q_INVOKABLE QFuture<void> undo();
    // Previews the run's purge, asks (see `asking`), and empties it on yes.
    Q_INVOKABLE QFuture<void> empty();
    // The user's answer to the emptying's question: true only for "Empty holding folder".
    Q_INVOKABLE void answer(bool confirmed);
    // The sheet has been closed: answers left open count as no, and late replies change nothing.
    Q_INVOKABLE void close();

    Outcome outcomeValue() const;
    QString outcome() const;
    QString title() const;
    QString message() const;
    QVariantList facts() const;
    QString note() const;
    QVariantList failedLines() const;  // {key, text} of each item the move could not take
    QStringList emptiedFailedLines() const;
    QString error() const { return error_.value_or(QString()); }
    bool busy() const { return busy_; }
    bool undoing() const { return undoing_; }
    bool canUndo() const { return outcomeValue() == Outcome::open && !busy_ && execution_.has_value(); }
    bool canEmpty() const { return outcomeValue() == Outcome::open && !busy_ && execution_ && !execution_->moved.isEmpty(); }
    bool canDone() const { return !busy_; }
    bool asking() const { return pendingAnswer_ != nullptr; }
    QString questionTitle() const { return question_.title; }
    QString questionText() const { return question_.text; }
    const std::optional<CleanupExecution>& execution() const { return execution_; }
    const std::optional<RestoreResult>& restoreResult() const { return restore_; }
    const std::optional<TrashEmptyResult>& emptyResult() const { return emptied_; }

signals:
    void changed();

private:
    void take();
    void notify() { emit changed(); }
    QFuture<bool> ask(const TrashQuestion& q);

    QPointer<CleanupController> controller_;
    QPointer<TrashEmptier> emptier_;
    std::optional<CleanupExecution> execution_;
    bool busy_ = false;
    bool undoing_ = false;
    bool shown_ = true;
    std::optional<RestoreResult> restore_;
    std::optional<TrashEmptyResult> emptied_;
    std::optional<QString> error_;
    TrashQuestion question_;
    std::shared_ptr<QPromise<bool>> pendingAnswer_;
};

}  // namespace vorn
