/*
 * Runs two separate flows for the page. An investigation chains history requests, passes what
 * arrived to analyzeSlowdown and stores the outcome as the current entry of the saved list; a fix
 * goes from proposal through preview, approval and execution to an optional undo, and writes its
 * outcome into that same entry. phase_ keeps investigations from overlapping and working_ does so
 * for fix steps, so each path that sets one must reach finishRun or a fixEnding callback. The page
 * reads maps built afresh from this state, which is why changes end in changed().
 */
#include "pro/slowdown_detective_controller.h"

#include <QJsonArray>

#include <cmath>

#include "control/cleanup_models.h"
#include "control/control_errors.h"
#include "design/format.h"
#include "engine/engine_errors.h"
#include "history/history_call.h"

namespace vorn {
namespace {

const QString kRecordedHistory = QStringLiteral("recorded history");
const QString kNotInEdition = QStringLiteral("live readings (this check reads what Vorn recorded) and Guardian (not in this version of Vorn for Windows)");

// A missing or null list means no incidents. Any other wrong shape throws, so a malformed reply is
// not taken for a quiet period; one bad element rejects the whole list.
QList<Incident> readIncidents(const QJsonObject& reply) {
    QList<Incident> out;
    const QJsonValue list = reply.value(QLatin1String("incidents"));
    if (list.isUndefined() || list.isNull()) return out;
    if (!list.isArray()) throw ReplyTypeError(QStringLiteral("\"incidents\" is not a list"));
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) throw ReplyTypeError(QStringLiteral("an incident is not an object"));
        out.append(Incident::fromJson(v.toObject()));
    }
    return out;
}

// Every state not listed here, known or new, is shown as not completed.
QString verdictTitle(const QString& state) {
    if (state == QLatin1String("completed") || state == QLatin1String("recovery_available")) return QStringLiteral("Done, and measured");
    if (state == QLatin1String("recovered")) return QStringLiteral("Undone");
    return QStringLiteral("Did not complete");
}

}  // namespace

// A missing or empty unit leaves the bare number without a trailing space; 12.34 with "ms" gives
// "12.3 ms". Bytes are formatted as a whole number and do not go through shortNumber().
QString detectiveValueText(const std::optional<double>& value, const std::optional<QString>& unit) {
    if (!value) return QStringLiteral("not measured");
    if (unit == QLatin1String("bytes")) return formatDecimal(qint64(std::llround(*value)));
    const QString n = shortNumber(*value);
    return unit && !unit->isEmpty() ? n + u' ' + *unit : n;
}

QString detectiveWhenText(qint64 ms) {
    return formatClockTime(ms, true);
}

// "undone" goes before the measured verdict, so an entry that holds both is shown as undone.
// Without an action title, nothing about a tried change is added.
QString savedInvestigationLine(const SavedInvestigation& s) {
    QString tried;
    if (s.actionTitle) {
        const QString outcome = s.undone        ? QStringLiteral("undone")
                                : s.beforeAfter ? s.beforeAfter->verdict
                                                : QStringLiteral("no measurement");
        tried = QStringLiteral(" Tried \"") + *s.actionTitle + QStringLiteral("\": ") + outcome + u'.';
    }
    return detectiveWhenText(s.atMs) + QStringLiteral(" (") + s.window + QStringLiteral("): ") +
           s.lead.value_or(QStringLiteral("no clear cause")) + QStringLiteral(", confidence ") + s.confidence + u'.' + tried;
}

// The order here is what the page's indexes refer to: windowLabels(), windowIndex() and
// chooseWindow() all count along this list.
const QList<DetectiveWindow>& SlowdownDetectiveController::windows() {
    static const QList<DetectiveWindow> w = {DetectiveWindow::hour, DetectiveWindow::day, DetectiveWindow::week};
    return w;
}

SlowdownDetectiveController::SlowdownDetectiveController(std::shared_ptr<JsonControlEngine> control,
                                                         std::shared_ptr<IntelligenceEngine> history, DetectiveStore store,
                                                         MsClock clock, QObject* parent)
    : QObject(parent), control_(std::move(control)), history_(std::move(history)), store_(std::move(store)),
      clock_(std::move(clock)) {
    // Loaded before anything can be saved, because persist() writes the whole list from saved_;
    // starting empty would leave the earlier investigations out of the next save.
    saved_ = store_.load();
}

void SlowdownDetectiveController::setWindow(DetectiveWindow w) {
    window_ = w;
    emit changed();
}

// An index outside the list, such as -1 for no selection, is ignored and the window stays as it
// was.
void SlowdownDetectiveController::chooseWindow(int index) {
    if (index >= 0 && index < windows().size()) setWindow(windows()[index]);
}

int SlowdownDetectiveController::windowIndex() const { return int(windows().indexOf(window_)); }

QStringList SlowdownDetectiveController::windowLabels() const {
    QStringList out;
    for (DetectiveWindow w : windows()) out << detectiveWindowLabel(w);
    return out;
}

QString SlowdownDetectiveController::phaseName() const {
    switch (phase_) {
    case DetectivePhase::idle: return QStringLiteral("idle");
    case DetectivePhase::reading: return QStringLiteral("reading");
    case DetectivePhase::done: return QStringLiteral("done");
    }
    return {};
}

QString SlowdownDetectiveController::runLabel() const {
    if (reading()) return QStringLiteral("Reading evidence…");
    return lastReport_ ? QStringLiteral("Look again") : QStringLiteral("Find out why it is slow");
}

QFuture<void> SlowdownDetectiveController::investigate() {
    // A call during a run gets a future that is already finished; it does not wait for the run in
    // progress.
    if (phase_ == DetectivePhase::reading) return finishedFuture();
    phase_ = DetectivePhase::reading;
    // Messages and the fix from the last run are cleared, but lastReport_ is not: the previous
    // report stays readable until finishRun() replaces it.
    notice_.reset();
    error_.reset();
    executed_.reset();
    previewed_.reset();
    reviewing_.reset();
    emit changed();
    Completion done;
    // Shared, because the callbacks go on filling it after this method has returned.
    auto in = std::make_shared<DetectiveInputs>();
    const qint64 now = clock_();
    in->fromMs = now - detectiveWindowMs(window_);
    // One millisecond past now, so that something stamped with the current millisecond lies inside
    // the window even where the end is taken as exclusive.
    in->toMs = now + 1;
    // Without a history engine the run still ends in a report that names the source as not used,
    // rather than in an error.
    if (!history_) {
        in->unavailable << kRecordedHistory;
        finishRun(*in);
        done.finish();
    } else {
        gather(in, 0, [done] { done.finish(); });
    }
    return done.future();
}

// Two cause investigations (processor, then memory) and the incidents, one after another. Any failure marks
// recorded history unavailable; the investigations already read stay.
void SlowdownDetectiveController::gather(std::shared_ptr<DetectiveInputs> in, int step, std::function<void()> done) {
    static const QString metrics[] = {QStringLiteral("cpu"), QStringLiteral("memory")};
    // A failure ends the chain at once. If the memory request fails, the CPU investigation is
    // still analysed, but the incidents are never requested.
    auto fail = [this, in, done](std::exception_ptr) {
        in->unavailable << kRecordedHistory;
        in->incidents.clear();
        finishRun(*in);
        done();
    };
    // Steps 0 and 1 read one metric each, and step 2 falls through to the incidents. The next
    // request starts only from the reply to the last, so the results, and with them the evidence
    // sentences, come in the order CPU, memory.
    if (step < 2) {
        const QString metric = metrics[step];
        const OrderedJson request{{QStringLiteral("op"), QStringLiteral("causality.investigate")},
                                  {QStringLiteral("fromMs"), in->fromMs},
                                  {QStringLiteral("toMs"), in->toMs},
                                  {QStringLiteral("metric"), metric}};
        continueWith(history_->request(request), this,
            [this, in, step, metric, done](const QJsonObject& reply) {
                in->causalityByMetric.append({metric, CausalityResult::fromJson(reply)});
                gather(in, step + 1, done);
            },
            fail);
        return;
    }
    // The bounds are the same milliseconds as above, but this operation is sent "from" and "to"
    // where the investigation is sent "fromMs" and "toMs".
    const OrderedJson request{{QStringLiteral("op"), QStringLiteral("incidents")},
                              {QStringLiteral("from"), in->fromMs},
                              {QStringLiteral("to"), in->toMs}};
    continueWith(history_->request(request), this,
        [this, in, done](const QJsonObject& reply) {
            in->incidents = readIncidents(reply);
            finishRun(*in);
            done();
        },
        fail);
}

// Every run ends here, whether it read everything, failed midway or had no engine. The inputs are
// taken by value, so the addition below does not reach the shared copy.
void SlowdownDetectiveController::finishRun(DetectiveInputs in) {
    // Added to every run, so the list of unavailable sources is never empty and a report without a
    // lead always says that some sources were not used.
    in.unavailable << kNotInEdition;
    lastReport_ = analyzeSlowdown(in);
    suggestions_.clear();
    phase_ = DetectivePhase::done;
    SavedInvestigation s;
    // The time of finishing also identifies the entry: persist() uses it to find and replace the
    // earlier version.
    s.atMs = clock_();
    s.window = detectiveWindowLabel(window_);
    if (lastReport_->lead) s.lead = label(*lastReport_->lead);
    s.confidence = label(lastReport_->confidence);
    s.signalCount = lastReport_->agreeing.size();
    s.summary = lastReport_->summary;
    // Must be set before persist(), which does nothing without a current entry.
    current_ = s;
    persist();
    emit changed();
}

// Puts the current entry in front and drops the older version with the same time, so a fix or an
// undo updates its investigation instead of adding another. With entries of times 200 and 100
// saved, saving a changed 200 gives the new 200, then 100.
void SlowdownDetectiveController::persist() {
    if (!current_) return;
    QList<SavedInvestigation> next{*current_};
    for (const SavedInvestigation& s : saved_)
        if (s.atMs != current_->atMs) next.append(s);
    saved_ = next;
    // Read before saving, because the comparison afterwards must tell whether this very save set
    // the old file aside. The notice then appears once and not on each later save.
    const bool wasSetAside = store_.setAside().has_value();
    // A failed save changes only the notice; the entry stays in saved_ and is shown from memory.
    if (!store_.save(saved_)) {
        notice_ = QStringLiteral("Vorn could not save this investigation on this computer. It is still shown here.");
    } else if (const std::optional<QString> kept = store_.setAside(); !wasSetAside && kept) {
        notice_ = QStringLiteral("Some saved investigations could not be read. Vorn kept the old file as %1 and saved "
                                 "the rest.")
                      .arg(*kept);
    }
}

void SlowdownDetectiveController::dropPreview() {
    reviewing_.reset();
    // The cancel needs the id, so it comes before the reset. Its answer is not awaited.
    if (previewed_ && control_) control_->actionsCancel(previewed_->id);
    previewed_.reset();
}

// Builds the two callbacks that finish a fix step. The failure one records the error and then runs
// the normal end, so working_ is released either way. approveAndRun() drops the review because a
// preview serves one attempt; prepare() must not, since its end runs just after the new preview
// was stored.
SlowdownDetectiveController::FixEnding SlowdownDetectiveController::fixEnding(Completion done, bool dropReview) {
    std::function<void()> end = [this, done, dropReview] {
        if (dropReview) {
            reviewing_.reset();
            previewed_.reset();
        }
        // Released before changed(), so that whoever reads the state on that signal finds the step
        // over; the future finishes last, when the state is complete.
        working_ = false;
        emit changed();
        done.finish();
    };
    std::function<void(std::exception_ptr)> fail = [this, end](std::exception_ptr e) {
        error_ = describeControlError(e);
        end();
    };
    return {end, fail};
}

// Proposes the action, then previews it under the id from the proposal's reply. Nothing is
// executed here. The preview and its suggestion are stored together only when the second reply is
// in, so a failure at either request leaves nothing to approve.
QFuture<void> SlowdownDetectiveController::prepare(const Recommendation& suggestion) {
    if (working_ || !suggestion.action) return finishedFuture();
    working_ = true;
    notice_.reset();
    error_.reset();
    // The preview still open is cancelled before another is requested, so that only one at a time
    // can be approved.
    dropPreview();
    emit changed();
    Completion done;
    const auto [end, fail] = fixEnding(done, false);
    if (!control_) {
        // Goes through the same failure callback as an engine error, so the text, the flag and the
        // future are handled in one place.
        fail(std::make_exception_ptr(ControlException(QStringLiteral("unsupported"), QStringLiteral("Control is not available in this build."))));
        return done.future();
    }
    continueWith(control_->actionsPropose(suggestion.action->args, suggestion.action->kind, suggestion.id), this,
        [this, suggestion, end, fail](const QJsonObject& proposed) {
            continueWith(control_->actionsPreview(ActionRecord::fromJson(proposed).id), this,
                [this, suggestion, end](const QJsonObject& preview) {
                    previewed_ = ActionRecord::fromJson(preview);
                    reviewing_ = suggestion;
                    end();
                },
                fail);
        },
        fail);
    return done.future();
}

void SlowdownDetectiveController::review(int index) {
    if (index >= 0 && index < suggestions_.size()) prepare(suggestions_[index]);
}

void SlowdownDetectiveController::cancelPreview() {
    // During a step the preview may be the one being approved or replaced, so it is left alone
    // until the step ends.
    if (working_) return;
    dropPreview();
    emit changed();
}

// The clock is in milliseconds and the deadline in seconds. With a deadline of 1000, 999,999 ms is
// still valid and 1,000,000 ms is expired, since reaching the deadline counts. A preview without a
// deadline never expires here.
bool SlowdownDetectiveController::previewExpired() const {
    return previewed_ && previewed_->expiresAt && clock_() / 1000 >= *previewed_->expiresAt;
}

QFuture<void> SlowdownDetectiveController::approveAndRun() {
    if (working_ || !previewed_ || !previewed_->approvalToken || !control_) return finishedFuture();
    // Checked again at the moment of approval, since time passes without any signal to the page.
    // Nothing is sent; the preview is dropped, and a new review is needed to get another token.
    if (previewExpired()) {
        error_ = QStringLiteral("The approval expired. Review exactly what changes again to continue.");
        previewed_.reset();
        reviewing_.reset();
        emit changed();
        return finishedFuture();
    }
    working_ = true;
    notice_.reset();
    error_.reset();
    emit changed();
    Completion done;
    // Copies, because the ending callback clears previewed_ and reviewing_, while the requests
    // below still need the id and the title.
    const ActionRecord action = *previewed_;
    const QString title = reviewing_ ? reviewing_->title : action.title;
    const auto [end, fail] = fixEnding(done, true);
    continueWith(control_->actionsApprove(action.id, *action.approvalToken), this,
        [this, action, title, end, fail](const QJsonObject&) {
            // An approved action whose execution failed is cancelled, so the approval is never left open.
            auto executeFailed = [this, action, fail](std::exception_ptr e) {
                control_->actionsCancel(action.id);
                fail(e);
            };
            continueWith(control_->actionsExecute(action.id), this,
                [this, title, end](const QJsonObject& answer) {
                    // The action ran: an unreadable measurement is reported, never taken for a failed run.
                    try {
                        // Stored before the measurement is read: if that throws, the result can
                        // still be shown and the undo offered, but the saved entry is not updated.
                        executed_ = ActionRecord::fromJson(answer);
                        const BeforeAfter ba = BeforeAfter::fromAction(*executed_);
                        if (current_) {
                            // The values in braces are the action's title, its id, the measurement
                            // and the undone mark, in that order; undo() fills in only the last.
                            current_ = current_->copyWith(executed_->state, {title, executed_->id, ba, std::nullopt});
                            persist();
                        }
                    } catch (...) {
                        error_ = describeControlError(std::current_exception());
                    }
                    end();
                },
                executeFailed);
        },
        fail);
    return done.future();
}

// Works on the last executed action, and only while its record says it can be recovered. If the
// request fails, executed_ is untouched and the undo can be tried again.
QFuture<void> SlowdownDetectiveController::undo() {
    if (working_ || !executed_ || !executed_->canRecover() || !control_) return finishedFuture();
    working_ = true;
    error_.reset();
    emit changed();
    Completion done;
    const auto [end, fail] = fixEnding(done, false);
    continueWith(control_->actionsRecover(executed_->id), this,
        [this, end](const QJsonObject& answer) {
            // The answer replaces the record, so the title and the offer to undo now follow the
            // state after the undo.
            executed_ = ActionRecord::fromJson(answer);
            if (current_) {
                current_ = current_->copyWith(executed_->state, {std::nullopt, std::nullopt, std::nullopt, true});
                persist();
            }
            notice_ = QStringLiteral("Undone. Vorn put things back as they were.");
            end();
        },
        fail);
    return done.future();
}

// Empty before the first report. After that the keys are always present, and an empty signals or
// unavailable line is an empty string, so the page can test the text itself.
QVariantMap SlowdownDetectiveController::reportVariant() const {
    if (!lastReport_) return {};
    const SlowdownReport& r = *lastReport_;
    QStringList families;
    for (SignalFamily f : r.agreeing) families << label(f);
    QStringList evidence, timeline;
    for (const Evidence& e : r.evidence)
        evidence << QStringLiteral("• ") + e.text + QStringLiteral("  (") + label(e.cause) + QStringLiteral("; from ") +
                        label(e.family) + u')';
    for (const TimelineEntry& t : r.timeline) timeline << detectiveWhenText(t.atMs) + QStringLiteral("  ·  ") + t.text;
    const QString confidence = QStringLiteral("Confidence: ") + label(r.confidence);
    return {{QStringLiteral("lead"), r.lead ? label(*r.lead) : QStringLiteral("No clear cause")},
            {QStringLiteral("confidence"), confidence},
            {QStringLiteral("summary"), r.summary},
            {QStringLiteral("announcement"), confidence + QStringLiteral(". ") + r.summary},
            {QStringLiteral("signals"), families.isEmpty() ? QString() : QStringLiteral("Agreeing signals: ") + families.join(QStringLiteral("; ")) + u'.'},
            {QStringLiteral("unavailable"), r.unavailable.isEmpty() ? QString() : QStringLiteral("Not used: ") + r.unavailable.join(QStringLiteral(", ")) + u'.'},
            {QStringLiteral("evidence"), evidence},
            {QStringLiteral("timeline"), timeline}};
}

QVariantList SlowdownDetectiveController::suggestionsVariant() const {
    QVariantList out;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, suggestions_.size()); ++i) {
        const Recommendation& r = suggestions_[i];
        out << QVariantMap{{QStringLiteral("id"), r.id},
                           {QStringLiteral("title"), r.title},
                           {QStringLiteral("text"), r.explanation + QStringLiteral("\nRisk: ") + r.risk + QStringLiteral(". ") +
                                                        (r.reversible ? QStringLiteral("Can be undone.") : QStringLiteral("Cannot be undone."))}};
    }
    return out;
}

QVariantMap SlowdownDetectiveController::previewVariant() const {
    if (!previewed_) return {};
    const ActionRecord& a = *previewed_;
    return {{QStringLiteral("title"), reviewing_ ? reviewing_->title : QStringLiteral("Review this change")},
            {QStringLiteral("effect"), a.effect.isEmpty() ? QStringLiteral("Vorn will make exactly the change listed, then measure the result.") : a.effect},
            {QStringLiteral("undoText"), a.reversible ? QStringLiteral("You can undo this afterwards.") : QStringLiteral("This cannot be undone.")},
            {QStringLiteral("expired"), previewExpired()}};
}

// Reads the measurement afresh from the executed record on each call. If it is unreadable, the
// verdict becomes "inconclusive" with no rows, while the title and the undo offer still come from
// the record.
QVariantMap SlowdownDetectiveController::resultVariant() const {
    if (!executed_) return {};
    QVariantList rows;
    QString verdict, statement;
    try {
        const BeforeAfter ba = BeforeAfter::fromAction(*executed_);
        verdict = ba.verdict;
        statement = ba.statement;
        for (const MeasuredRow& r : ba.rows)
            rows << QVariantMap{{QStringLiteral("name"), r.name},
                                {QStringLiteral("text"), r.name + QStringLiteral(": ") + detectiveValueText(r.before, r.unit) +
                                                             QStringLiteral(" → ") + detectiveValueText(r.after, r.unit)}};
    } catch (const ReplyTypeError&) {
        verdict = QStringLiteral("inconclusive");
    }
    return {{QStringLiteral("title"), verdictTitle(executed_->state)},
            {QStringLiteral("verdict"), QStringLiteral("Before and after: ") + verdict},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("statement"), statement},
            {QStringLiteral("canUndo"), executed_->canRecover()}};
}

// The limit of ten is for display only; saved_ may hold more. persist() puts the current entry
// first, so it is always among those shown.
QStringList SlowdownDetectiveController::savedLines() const {
    QStringList out;
    for (qsizetype i = 0; i < std::min<qsizetype>(10, saved_.size()); ++i) out << savedInvestigationLine(saved_[i]);
    return out;
}

}  // namespace vorn
