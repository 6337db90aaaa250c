/*
 * Reads the battery replies into records, runs the requests behind the battery page and words the
 * results for display. Opening the page asks for the measured drain and then, if that reply allows
 * it, for an estimate; choosing another profile repeats just the estimate. The week comparison
 * runs apart, with its own busy flag and error. Replies land in optional records, and the display
 * methods build their texts from these at each call, so state must be set before notify. Estimate
 * requests share one generation counter, which lets the newest win.
 */
#include "labs/battery_lab.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

#include "engine/engine_errors.h"
#include "engine/models.h"
#include "history/history_call.h"
#include "labs/labs_frame.h"

namespace vorn {
namespace {

// Absent and null both mean "not given", which lets callers use value_or or a second key. A
// present value of another kind throws, so a status sent as a number refuses the reply instead of
// passing as unknown.
std::optional<QString> text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw ReplyTypeError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<qint64> whole(const QJsonValue& v) {
    // The finite check comes before the cast because converting NaN or infinity to an integer is
    // undefined. The cast drops the fraction: 12.9 becomes 12.
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return qint64(v.toDouble());
}

QString fixed(double v, int decimals) {
    // Whole numbers go through llround, which rounds halves away from zero: 2.5 reads "3".
    if (decimals == 0) return QString::number(std::llround(v));
    return QString::number(v, 'f', decimals);
}

// Each pair is the id, then the label shown for it; profilesVariant unpacks them in that order.
// The list is built once, at the first call.
const QList<std::pair<QString, QString>>& profileList() {
    static const QList<std::pair<QString, QString>> p = {{"balanced", "Everyday"},
                                                         {"travel", "Travel"},
                                                         {"presentation", "Presentation"},
                                                         {"development", "Development"},
                                                         {"responsiveness", "Responsiveness"}};
    return p;
}

}  // namespace

BatteryDrain BatteryDrain::fromJson(const QJsonObject& o) {
    BatteryDrain d;
    d.status = text(o, "status").value_or(QStringLiteral("unknown"));
    d.message = text(o, "message");
    d.onBatteryHours = asDouble(o.value(QLatin1String("onBatteryHours")));
    d.usableSessions = whole(o.value(QLatin1String("usableSessions")));
    const QJsonObject rate = asMap(o.value(QLatin1String("drainPctPerHour")));
    d.mean = asDouble(rate.value(QLatin1String("mean")));
    const QJsonValue ci = rate.value(QLatin1String("ci95"));
    if (!ci.isUndefined()) {
        // Only an absent ci95 is skipped. A null counts as present and is refused like any other
        // non-list, and an empty list is refused because first() and last() need an element. [7.1,
        // 9.3] gives low 7.1 and high 9.3.
        if (!ci.isArray() || ci.toArray().isEmpty()) throw ReplyTypeError(QStringLiteral("\"ci95\" is not a range"));
        d.low = asDouble(ci.toArray().first());
        d.high = asDouble(ci.toArray().last());
    }
    const QJsonObject health = asMap(o.value(QLatin1String("health")));
    d.cycleCount = whole(health.value(QLatin1String("cycleCount")));
    d.capacityPct = asDouble(health.value(QLatin1String("capacityPct")));
    // The reply's order is kept, and appsFootnote relies on it by taking its wording from the
    // first app.
    for (const QJsonObject& a : asMaps(o.value(QLatin1String("topApps")))) {
        BatteryApp app;
        app.name = text(a, "name").value_or(QStringLiteral("Unknown"));
        app.avgCpuPct = asDouble(a.value(QLatin1String("avgCpuPct")));
        app.observedShare = asDouble(a.value(QLatin1String("observedShare")));
        app.confidence = text(a, "confidence");
        app.wording = text(a, "wording");
        d.topApps << app;
    }
    d.limitations = asStrings(o.value(QLatin1String("limitations")));
    return d;
}

BatteryEstimate BatteryEstimate::fromJson(const QJsonObject& o) {
    BatteryEstimate e;
    e.status = text(o, "status").value_or(QStringLiteral("unknown"));
    e.profile = text(o, "profile");
    e.reason = text(o, "reason");
    // The explanation may arrive under either key; reason wins and message is used only when
    // reason is absent or null. estimateBlock opens its "not enough" text with it.
    if (!e.reason) e.reason = text(o, "message");
    const QJsonObject have = asMap(o.value(QLatin1String("have")));
    e.onBatteryHours = asDouble(have.value(QLatin1String("onBatteryHours")));
    e.usableSessions = whole(have.value(QLatin1String("usableSessions")));
    const QJsonObject needed = asMap(o.value(QLatin1String("needed")));
    e.minOnBatteryHours = asDouble(needed.value(QLatin1String("minOnBatteryHours")));
    e.minUsableSessions = whole(needed.value(QLatin1String("minUsableSessions")));
    const QJsonObject hours = asMap(o.value(QLatin1String("hoursRemaining")));
    e.low = asDouble(hours.value(QLatin1String("low")));
    e.expected = asDouble(hours.value(QLatin1String("expected")));
    e.high = asDouble(hours.value(QLatin1String("high")));
    e.percentNow = asDouble(o.value(QLatin1String("percentNow")));
    e.profileNote = text(o, "profileNote");
    e.uncertainty = text(o, "uncertainty");
    // Only a JSON true counts. An absent member, or a 1 in its place, leaves the estimate
    // uncapped.
    e.cappedAtMaxHours = o.value(QLatin1String("cappedAtMaxHours")) == QJsonValue(true);
    e.maxHours = asDouble(o.value(QLatin1String("maxHours")));
    e.limitations = asStrings(o.value(QLatin1String("limitations")));
    return e;
}

BatteryCompare BatteryCompare::fromJson(const QJsonObject& o) {
    BatteryCompare c;
    c.status = text(o, "status").value_or(QStringLiteral("unknown"));
    // Without a verdict the comparison counts as inconclusive, so comparisonVariant claims no
    // difference between the weeks.
    c.verdict = text(o, "verdict").value_or(QStringLiteral("inconclusive"));
    c.note = text(o, "note");
    if (!c.note) c.note = text(o, "message");
    // Walks from one side of the reply to its drainPctPerHour and then to the mean. Sides "a" and
    // "b" are the windows compareWeeks sent under the same keys: the week before, then this week.
    auto mean = [&](const char* side) {
        return asDouble(asMap(asMap(o.value(QLatin1String(side))).value(QLatin1String("drainPctPerHour"))).value(QLatin1String("mean")));
    };
    c.meanBefore = mean("a");
    c.meanThisWeek = mean("b");
    return c;
}

BatteryLabController::BatteryLabController(LabsBackend* backend, Clock clock, QObject* parent)
    : QObject(parent), backend_(backend), clock_(std::move(clock)) {
    // An empty clock is replaced here because open and compareWeeks call it without checking.
    if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The methods here signal through this one gate, so a reply that arrives after disposed_ is set no
// longer emits changed.
void BatteryLabController::notify() {
    if (!disposed_) emit changed();
}

QVariantList BatteryLabController::profilesVariant() const {
    QVariantList out;
    for (const auto& [id, label] : profileList()) out << QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("label"), label}};
    return out;
}

// Reads profile_ at the moment of the call, so a new choice must be stored before calling. The 14
// days match the two weeks of drain that open asks for.
QFuture<QJsonObject> BatteryLabController::requestEstimate() {
    return backend_->history(OrderedJson{{QStringLiteral("op"), QStringLiteral("battery.estimate")},
                                         {QStringLiteral("profile"), profile_},
                                         {QStringLiteral("lookbackDays"), 14}});
}

// The future finishes after the estimate has been answered too, or after the drain reply when no
// estimate follows. A failed request also finishes it normally; callers find the failure in
// error_.
QFuture<void> BatteryLabController::open() {
    if (!available()) return finishedFuture();
    loading_ = true;
    error_.reset();
    notify();
    Completion done;
    auto end = [this, done] {
        loading_ = false;
        notify();
        done.finish();
    };
    // The error is stored before end runs, so the one notification shows the error and the cleared
    // loading flag together.
    auto fail = [this, end](std::exception_ptr e) {
        error_ = labsErrorText(e);
        end();
    };
    const qint64 now = clock_();
    const OrderedJson request{{QStringLiteral("op"), QStringLiteral("battery.drain")},
                              {QStringLiteral("fromMs"), now - 2 * kWeekMs},
                              {QStringLiteral("toMs"), now}};
    continueWith(backend_->history(request), this,
        [this, end, fail](const QJsonObject& reply) {
            drain_ = BatteryDrain::fromJson(reply);
            // The old estimate goes with the old drain report, so the page does not pair a new
            // report with an earlier forecast while the next answer is on its way.
            estimate_.reset();
            // An insufficient_data report still leads to an estimate request, since that reply can
            // say how much history exists and how much is needed. Any other status, such as
            // no_battery, ends the load without an estimate.
            if (drain_->status != QLatin1String("ok") && drain_->status != QLatin1String("insufficient_data")) return end();
            // The counter is shared with setProfile. If this request takes 1 and the user then
            // picks another profile, that request takes 2, and the answer to 1 is dropped when it
            // arrives. end still runs for the dropped answer, because loading_ belongs to open and
            // would otherwise stay on.
            const int generation = ++estimateGeneration_;
            continueWith(requestEstimate(), this,
                [this, end, generation](const QJsonObject& answer) {
                    if (generation == estimateGeneration_) estimate_ = BatteryEstimate::fromJson(answer);
                    end();
                },
                [this, end, fail, generation](std::exception_ptr e) {
                    // The failure of an outdated request must not put an error over the newer
                    // choice, but it still has to end the load.
                    if (generation == estimateGeneration_) fail(e);
                    else end();
                });
        },
        fail);
    return done.future();
}

QFuture<void> BatteryLabController::setProfile(const QString& id) {
    if (id == profile_) return finishedFuture();
    // The choice is stored and announced before any request, so the selection moves at once and
    // requestEstimate sends the new id.
    profile_ = id;
    notify();
    // Before the first drain report there is nothing to refresh: the estimate that open requests
    // later reads the stored profile. Without a battery no estimate is asked for.
    if (!drain_ || drain_->status == QLatin1String("no_battery")) return finishedFuture();
    // A newer choice makes the answer of an older request stale: it is dropped whenever it arrives.
    const int generation = ++estimateGeneration_;
    Completion done;
    continueWith(requestEstimate(), this,
        [this, done, generation](const QJsonObject& answer) {
            if (generation == estimateGeneration_) {
                estimate_ = BatteryEstimate::fromJson(answer);
                // A current answer also clears an error left by an earlier request.
                error_.reset();
                notify();
            }
            // Finished for a dropped answer as well, so whoever waits on the older call is not
            // left hanging.
            done.finish();
        },
        [this, done, generation](std::exception_ptr e) {
            if (generation == estimateGeneration_) {
                error_ = labsErrorText(e);
                notify();
            }
            done.finish();
        });
    return done.future();
}

// Uses comparing_ and compareError_ rather than the flags of open, so neither operation ends or
// hides the other. The previous comparison_ stays in place until a new reply replaces it.
QFuture<void> BatteryLabController::compareWeeks() {
    if (!available()) return finishedFuture();
    comparing_ = true;
    compareError_.reset();
    notify();
    Completion done;
    const qint64 now = clock_();
    // Both windows come from a single reading of the clock, so "a" ends at the very millisecond
    // where "b" begins, with no gap between the two weeks.
    const OrderedJson request{
        {QStringLiteral("op"), QStringLiteral("battery.compare")},
        {QStringLiteral("a"), QJsonObject{{QStringLiteral("fromMs"), now - 2 * kWeekMs}, {QStringLiteral("toMs"), now - kWeekMs}}},
        {QStringLiteral("b"), QJsonObject{{QStringLiteral("fromMs"), now - kWeekMs}, {QStringLiteral("toMs"), now}}}};
    auto end = [this, done] {
        comparing_ = false;
        notify();
        done.finish();
    };
    continueWith(backend_->history(request), this,
        [this, end](const QJsonObject& reply) {
            comparison_ = BatteryCompare::fromJson(reply);
            end();
        },
        [this, end](std::exception_ptr e) {
            compareError_ = labsErrorText(e);
            end();
        });
    return done.future();
}

// The order of the tests decides the page. Busy and failed apply only while no drain report
// exists, so a reload or a later error keeps the report on screen. An empty text means that
// nothing has been loaded yet.
QString BatteryLabController::view() const {
    if (!available()) return QStringLiteral("unavailable");
    if (!drain_ && loading_) return QStringLiteral("busy");
    if (!drain_ && error_) return QStringLiteral("failed");
    if (drain_ && drain_->status == QLatin1String("no_battery")) return QStringLiteral("no-battery");
    if (drain_) return QStringLiteral("report");
    return {};
}

QString BatteryLabController::noBatteryText() const {
    // The reply's own message wins over the fixed wording.
    if (drain_ && drain_->message) return *drain_->message;
    return QStringLiteral("No battery readings have been recorded on this PC. A desktop PC has no battery, and Vorn shows "
                          "nothing in its place.");
}

// The kind tells the page what to draw: "hero" for a range, "message" for an explanation, empty
// for nothing.
QVariantMap BatteryLabController::estimateBlock() const {
    if (!estimate_) return {{QStringLiteral("kind"), QString()}};
    const BatteryEstimate& e = *estimate_;
    if (e.status != QLatin1String("ok")) {
        QString t = e.reason.value_or(QStringLiteral("There is not enough battery history."));
        // Each sentence depends on its hours figure, and a missing session count reads as 0. With
        // 10 hours and 3 sessions needed, and 4.5 hours and 2 sessions recorded, this adds "Vorn
        // needs at least 10 hours across 3 sessions. So far: 4.5 hours on battery over 2
        // sessions."
        if (e.minOnBatteryHours)
            t += QStringLiteral(" Vorn needs at least ") + fixed(*e.minOnBatteryHours, 0) + QStringLiteral(" hours across ") +
                 QString::number(e.minUsableSessions.value_or(0)) + QStringLiteral(" sessions.");
        if (e.onBatteryHours)
            t += QStringLiteral(" So far: ") + fixed(*e.onBatteryHours, 1) + QStringLiteral(" hours on battery over ") +
                 QString::number(e.usableSessions.value_or(0)) + QStringLiteral(" sessions.");
        t += QStringLiteral(" Use this PC on battery with recording on, and check back. Vorn will not show a guess.");
        return {{QStringLiteral("kind"), QStringLiteral("message")},
                {QStringLiteral("title"), QStringLiteral("Not enough recorded use to estimate yet")},
                {QStringLiteral("text"), t}};
    }
    // An ok reply that lacks one of the three figures shows nothing rather than half a range.
    if (!e.low || !e.expected || !e.high) return {{QStringLiteral("kind"), QString()}};
    // Travel and presentation lead with the low end of the range, other profiles with the expected
    // value. The test uses the profile named in the reply, not profile_, so the wording fits the
    // estimate even while a newer choice is pending.
    const bool cautious = e.profile == QLatin1String("travel") || e.profile == QLatin1String("presentation");
    QString t = cautious ? QStringLiteral("Plan on the low end, ") + hoursText(*e.low) + QStringLiteral(". ")
                         : QStringLiteral("Most likely around ") + hoursText(*e.expected) + QStringLiteral(". ");
    if (e.percentNow) t += QStringLiteral("Based on ") + fixed(*e.percentNow, 0) + QStringLiteral("% charge. ");
    t += QStringLiteral("This is a range, not a guarantee. ");
    if (e.uncertainty) t += *e.uncertainty;
    // The hours may be missing although the cap is reported; the sentence then reads "capped at a
    // fixed number of hours."
    if (e.cappedAtMaxHours)
        t += QStringLiteral(" The top end is capped at ") + (e.maxHours ? fixed(*e.maxHours, 0) : QStringLiteral("a fixed number of")) +
             QStringLiteral(" hours.");
    if (e.profileNote) t += u' ' + *e.profileNote;
    return {{QStringLiteral("kind"), QStringLiteral("hero")},
            {QStringLiteral("headline"), QStringLiteral("About ") + hoursText(*e.low) + QStringLiteral(" to ") + hoursText(*e.high) +
                                             QStringLiteral(" left")},
            {QStringLiteral("text"), t}};
}

QVariantMap BatteryLabController::drainBlock() const {
    // The mean is checked along with the status because the title below reads it directly. A
    // missing report gets the same message as one without a mean.
    if (!drain_ || drain_->status != QLatin1String("ok") || !drain_->mean) {
        return {{QStringLiteral("kind"), QStringLiteral("message")},
                {QStringLiteral("title"), QStringLiteral("No steady drain measured yet")},
                {QStringLiteral("text"), QStringLiteral("In the last 14 days Vorn has not recorded a long enough stretch on battery "
                                                        "to measure how fast it drains. It shows nothing rather than a guess.")}};
    }
    const BatteryDrain& d = *drain_;
    QString t = QStringLiteral("Measured over ") + (d.onBatteryHours ? fixed(*d.onBatteryHours, 1) : QStringLiteral("some")) +
                QStringLiteral(" hours on battery in ") + QString::number(d.usableSessions.value_or(0)) + QStringLiteral(" sessions");
    // The range is added only when both ends are known. With 12.5 hours, 4 sessions, low 7.1 and
    // high 9.3 the text is "Measured over 12.5 hours on battery in 4 sessions (likely between 7.1%
    // and 9.3%)."
    if (d.low && d.high)
        t += QStringLiteral(" (likely between ") + fixed(*d.low, 1) + QStringLiteral("% and ") + fixed(*d.high, 1) + QStringLiteral("%)");
    t += u'.';
    // Each known figure adds a part; with neither known, the joined text is empty.
    QStringList health;
    if (d.cycleCount) health << QString::number(*d.cycleCount) + QStringLiteral(" charge cycles");
    if (d.capacityPct)
        health << QStringLiteral("about ") + fixed(*d.capacityPct, 0) +
                      QStringLiteral("% of its original capacity (as reported by Windows)");
    return {{QStringLiteral("kind"), QStringLiteral("group")},
            {QStringLiteral("title"), QStringLiteral("About ") + fixed(*d.mean, 1) + QStringLiteral("% of the battery an hour")},
            {QStringLiteral("text"), t},
            {QStringLiteral("health"), health.join(QStringLiteral(", "))}};
}

QVariantList BatteryLabController::appsVariant() const {
    QVariantList out;
    if (!drain_) return out;
    for (const BatteryApp& a : drain_->topApps) {
        QStringList parts;
        // The share is a fraction of the samples, so 0.42 reads "42% of samples". Unknown figures
        // leave their part out, and an app with none of them keeps its name and an empty text.
        if (a.observedShare)
            parts << QStringLiteral("Among the busiest in ") + QString::number(std::llround(*a.observedShare * 100)) +
                         QStringLiteral("% of samples");
        if (a.avgCpuPct) parts << QStringLiteral("about ") + processCpuText(*a.avgCpuPct) + QStringLiteral(" when seen");
        if (a.confidence) parts << *a.confidence + QStringLiteral(" confidence");
        out << QVariantMap{{QStringLiteral("name"), a.name}, {QStringLiteral("text"), parts.join(QStringLiteral(", "))}};
    }
    return out;
}

QString BatteryLabController::appsFootnote() const {
    // One footnote serves the whole list, so the first app's wording stands for all of them.
    if (drain_ && !drain_->topApps.isEmpty() && drain_->topApps.first().wording) return *drain_->topApps.first().wording;
    return QStringLiteral("Seen among the busiest apps in samples taken while on battery. This is an association, not proof "
                          "that an app drained the battery.");
}

QVariantMap BatteryLabController::comparisonVariant() const {
    if (!comparison_) return {};
    const BatteryCompare& c = *comparison_;
    if (c.status != QLatin1String("ok")) {
        // Trimming removes the space left at the end when the reply carries no note.
        return {{QStringLiteral("title"), (QStringLiteral("There is not enough battery use in one of the two weeks to compare them. ") +
                                           c.note.value_or(QString())).trimmed()},
                {QStringLiteral("text"), QString()}};
    }
    // Only "lower" and "higher" state a difference; any other verdict, the default included, reads
    // as undecided.
    const QString title =
        c.verdict == QLatin1String("lower")
            ? QStringLiteral("This week drained more slowly than the week before, by more than the uncertainty in the data.")
        : c.verdict == QLatin1String("higher")
            ? QStringLiteral("This week drained faster than the week before, by more than the uncertainty in the data.")
            : QStringLiteral("The data cannot tell the two weeks apart. That does not mean they drain equally.");
    // The figures appear as a pair or not at all, since one mean alone compares nothing.
    const QString text = c.meanBefore && c.meanThisWeek
                             ? QStringLiteral("Before: ") + fixed(*c.meanBefore, 1) + QStringLiteral("% an hour. This week: ") +
                                   fixed(*c.meanThisWeek, 1) + QStringLiteral("% an hour.")
                             : QString();
    return {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
}

QStringList BatteryLabController::notes() const {
    QStringList out;
    // A line is kept the first time it appears, so a limitation given by both replies is shown
    // once, in its place among the drain's lines.
    auto add = [&out](const QStringList& lines) {
        for (const QString& l : lines)
            if (!out.contains(l)) out << l;
    };
    if (drain_) add(drain_->limitations);
    if (estimate_) add(estimate_->limitations);
    return out;
}

}  // namespace vorn
