/*
 * Drives a cleanup from scan through selection, preview, approval and move to its result, and
 * beside it the run history with undo and permanent emptying. Engine answers arrive in whenDone
 * steps that update the members and then call notify, and the const read-outs at the end build the
 * page's texts and rows from those members. phase_ guards the move flow and historyBusy_ guards
 * undo and emptying. The categories and duplicates modes share one phase, selection and preview
 * but keep separate plans. A move needs the token of a live, approved preview, and an emptying
 * needs that of its own.
 */
#include "control/cleanup_controller.h"

#include <QDateTime>
#include <QPromise>

#include <algorithm>
#include <stdexcept>

#include "control/control_errors.h"
#include "control/future_steps.h"
#include "engine/engine_errors.h"
#include "metrics/beta_metrics.h"

namespace vorn {
namespace {

// The cap on rows for one category. shownItems cuts to it and selectShown ticks from shownItems,
// so one call of that ticks at most 300 items of a category.
constexpr int kListedPerCategory = 300;

// Zero and negative amounts are dropped, so a preview that refused nothing or a move of no bytes
// leaves no count behind.
void record(const char* name, qint64 amount = 1) {
    if (amount > 0) BetaMetrics::instance().record(QString::fromLatin1(name), amount);
}

// How long a category leaves a changed item alone, as the engine's scan judges it (seconds).
qint64 categoryMinAge(const QString& id) {
    // The spans are 172800 (two days), 3600 (an hour) and 600 (ten minutes), the last also for an
    // id in neither set. spanText has words for just these three, so a new span here needs its
    // words there, else it reads as "the last 10 minutes".
    static const QSet<QString> days = {"user_temp", "inet_cache", "crash_dumps", "wer_reports"};
    static const QSet<QString> hour = {"npm_cache", "pip_cache", "edge_cache", "cargo_cache", "chrome_cache"};
    if (days.contains(id)) return 172800;
    if (hour.contains(id)) return 3600;
    return 600;
}

// The engine gives all items of a category one reason, and Temp's speaks of a file; a folder's row says
// it is a folder.
QString itemReason(const CleanupItem& i) {
    static const QString file = QStringLiteral("Temporary file ");
    // Only the opening words are swapped: "Temporary file left over" on a folder reads "Temporary
    // folder left over". A reason that starts in another way passes unchanged.
    if (i.isDir && i.reason.startsWith(file)) return QStringLiteral("Temporary folder ") + i.reason.mid(file.size());
    return i.reason;
}

// What the undos of a run did, as one result: a later answer adds what it put back, an item put back now
// leaves those that could not be, and an answer with nothing to do leaves the earlier result as it was.
void addRestore(QMap<QString, RestoreResult>& restores, const QString& runId, const RestoreResult& later) {
    auto at = restores.find(runId);
    // The first undo of a run is stored even when it did nothing, and from then on restores_ holds
    // the run. executionView and lastRunView test for that key, so its presence means "an undo was
    // answered", not "something came back".
    if (at == restores.end()) {
        restores.insert(runId, later);
        return;
    }
    if (later.restored.isEmpty() && later.failed.isEmpty()) return;
    RestoreResult& r = *at;
    // back starts with the ids restored earlier and grows with the new ones, so an id is listed as
    // restored once however often the engine reports it.
    QSet<QString> back, failedAgain;
    for (const RestoredItem& i : r.restored) back.insert(i.id);
    for (const RestoredItem& i : later.restored)
        if (!back.contains(i.id)) {
            r.restored.append(i);
            back.insert(i.id);
        }
    for (const FailedItem& f : later.failed) failedAgain.insert(f.id);
    QList<FailedItem> failed;
    // With earlier failures a and b, and a later answer that restores a and fails b again, a is
    // dropped as restored and the old entry of b is dropped too. The loop below then adds b once,
    // with its newest reason.
    for (const FailedItem& f : r.failed)
        if (!back.contains(f.id) && !failedAgain.contains(f.id)) failed.append(f);
    // An id that any undo has brought back stays restored, even if this answer lists it as failed.
    for (const FailedItem& f : later.failed)
        if (!back.contains(f.id)) failed.append(f);
    r.failed = failed;
}

QString spanText(qint64 seconds) {
    if (seconds == 172800) return QStringLiteral("the last 2 days");
    if (seconds == 3600) return QStringLiteral("the last hour");
    return QStringLiteral("the last 10 minutes");
}

// The category whose place holds `path`: the one with the longest root that is `path` or lies above it.
const CleanupCategory* categoryHolding(const QList<CleanupCategory>& categories, const QString& path) {
    // The result points into the caller's list, so it holds only while that list lives unchanged.
    const CleanupCategory* best = nullptr;
    qsizetype bestLength = -1;
    for (const CleanupCategory& c : categories)
        for (const QString& root : c.roots) {
            // Only a strictly longer root can replace the best one, so of two equal roots the
            // first category keeps the path. An empty root would match every path and is left out.
            if (root.isEmpty() || root.size() <= bestLength) continue;
            // A plain prefix is not enough: root "/tmp/a" holds "/tmp/a/x" but not "/tmp/ab". The
            // index root.size() is within the path, because a path that starts with the root and
            // is not equal to it must be longer.
            const bool below = path == root || (path.startsWith(root) && (root.endsWith(u'/') || root.endsWith(u'\\') ||
                                                                          path[root.size()] == u'/' || path[root.size()] == u'\\'));
            if (below) {
                best = &c;
                bestLength = root.size();
            }
        }
    return best;
}

QString skippedNote(const QList<SkippedPath>& skipped, const QList<CleanupCategory>& categories) {
    // Items left alone for being recent, counted by how recent their category's rule means (shortest first).
    QMap<qint64, qint64> recentBySpan;
    qint64 other = 0;
    for (const SkippedPath& s : skipped) {
        if (s.reason != QLatin1String("recently_modified")) {
            ++other;
            continue;
        }
        const CleanupCategory* c = categoryHolding(categories, s.path);
        // A path under no known root, as when the categories were not loaded, counts under the ten
        // minutes that categoryMinAge also gives an unknown id.
        recentBySpan[c ? categoryMinAge(c->id) : 600] += 1;
    }
    QStringList parts;
    // QMap walks its keys in rising order. Two items from user_temp and one from npm_cache give
    // {3600: 1, 172800: 2}, so the sentence on the last hour comes before the one on the last 2
    // days.
    for (auto it = recentBySpan.begin(); it != recentBySpan.end(); ++it)
        parts << pluralize(it.value(), QStringLiteral("item")) + QStringLiteral(" changed in ") + spanText(it.key()) +
                     QStringLiteral(", so Vorn left ") + (it.value() == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
                     QStringLiteral(" alone.");
    if (!recentBySpan.isEmpty()) parts << QStringLiteral("Scan again later.");
    if (other > 0)
        parts << pluralize(other, QStringLiteral("location")) + QStringLiteral(" could not be read and ") +
                     (other == 1 ? QStringLiteral("is") : QStringLiteral("are")) + QStringLiteral(" not counted.");
    return parts.join(QLatin1Char(' '));
}

}  // namespace

CleanupController::CleanupController(std::shared_ptr<JsonControlEngine> engine, Options options, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), opt_(std::move(options)) {}

// Unix seconds from the clock in the options when one is given, else from the system. The expiry
// checks and the countdown both read time here, so they agree with each other.
qint64 CleanupController::now() const {
    return opt_.clock ? opt_.clock() : QDateTime::currentSecsSinceEpoch();
}

// The one gate for changed(). Steps still waiting on the engine after dispose go on to write
// members and finish their futures, but send no signal through here.
void CleanupController::notify() {
    if (!disposed_) emit changed();
}

// Sets a flag and cancels nothing: an engine call already made still runs to its end and its
// continuation is still entered.
void CleanupController::dispose() { disposed_ = true; }

QString CleanupController::msg(const std::exception_ptr& e) const {
    // Rethrowing is how the stored pointer is sorted by type. An error of another type, or a
    // ControlException that fits neither test, leaves this block without a text and is worded by
    // the general description below.
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ControlException& c) {
        if (c.isStale()) return QStringLiteral("The files changed since the scan, so nothing was moved. Scan again.");
        // The engine's word for a home folder that is a drive root or lies too close to one.
        if (c.code() == QLatin1String("blocked") && c.message().trimmed() == QLatin1String("home_too_broad"))
            return QStringLiteral("Vorn did not scan, because your home folder is a drive root or too close to one, so a scan "
                                  "could reach other people's files. Nothing was changed.");
    } catch (...) {
    }
    return describeControlError(e);
}

QString CleanupController::categoriesMsg(const std::exception_ptr& e) const {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ControlException& c) {
        if (c.code() == QLatin1String("blocked") && c.message().trimmed() == QLatin1String("home_too_broad"))
            return QStringLiteral("Vorn cannot list these places, because your home folder is a drive root or too close to one, "
                                  "so a scan could reach other people's files.");
    } catch (...) {
    }
    return QStringLiteral("Vorn cannot list these places. ") + describeControlError(e);
}

QString CleanupController::phaseName() const {
    // Each phase has its own case, so the empty text at the end is reached only by a value outside
    // the enum.
    switch (phase_) {
        case CleanupPhase::idle: return QStringLiteral("idle");
        case CleanupPhase::scanning: return QStringLiteral("scanning");
        case CleanupPhase::results: return QStringLiteral("results");
        case CleanupPhase::previewing: return QStringLiteral("previewing");
        case CleanupPhase::preview: return QStringLiteral("preview");
        case CleanupPhase::executing: return QStringLiteral("executing");
        case CleanupPhase::result: return QStringLiteral("result");
    }
    return {};
}

bool CleanupController::modeHasPlan() const {
    return mode_ == CleanupMode::categories ? plan_.has_value() : duplicatesPlan_.has_value();
}

// Where the flow settles when no step is running: with a plan to look at it is results, without
// one idle. It depends on mode_, so a mode switch has to come before this call.
CleanupPhase CleanupController::restingPhase() const {
    return modeHasPlan() ? CleanupPhase::results : CleanupPhase::idle;
}

// Empty when the current mode has no plan. The preview and the move test modeHasPlan before they
// ask for this id.
QString CleanupController::planIdOfMode() const {
    if (mode_ == CleanupMode::categories) return plan_ ? plan_->planId : QString();
    return duplicatesPlan_ ? duplicatesPlan_->planId : QString();
}

bool CleanupController::otherModeHasResults() const {
    return mode_ == CleanupMode::categories ? duplicatesPlan_.has_value() : plan_.has_value();
}

// Keeps selected_ free of duplicates and in the order of ticking, which is also the order in which
// the ids go to the preview. The id is not compared with any plan here.
void CleanupController::tick(const QString& id) {
    if (!selected_.contains(id)) selected_.append(id);
}
void CleanupController::untick(const QString& id) { selected_.removeAll(id); }

// Approval belongs to one preview, so both go together. The firewall verdicts and the escalation
// consent are not touched; requestPreview resets those.
void CleanupController::dropPreview() {
    preview_.reset();
    approved_ = false;
}

void CleanupController::switchTo(CleanupMode m) {
    if (m == mode_) return;
    // The selection has to be stored under the old mode before mode_ changes, or it would land
    // under the new one. A mode visited for the first time starts with nothing ticked. Phase and
    // notify are left to the caller.
    selectionByMode_[mode_] = selected_;
    selected_ = selectionByMode_.value(m);
    mode_ = m;
}

namespace {
// Whether `path` is `place` or lies below it, with either separator.
bool atOrBelow(const QString& path, const QString& place) {
    // "/a/b" holds "/a/b" and "/a/b/c" but not "/a/bc". The equal length is handled before the
    // index is used, so path[place.size()] is always inside the path. An empty place holds
    // nothing.
    if (place.isEmpty() || !path.startsWith(place)) return false;
    if (path.size() == place.size()) return true;
    return place.endsWith(u'/') || place.endsWith(u'\\') || path[place.size()] == u'/' || path[place.size()] == u'\\';
}
}  // namespace

// Takes items out of the categories plan when their place, or a folder above it, was moved by
// another page. They are set aside and not forgotten, so that returnPutBack can list them again
// after an undo.
void CleanupController::placesMovedElsewhere(const QStringList& paths) {
    if (disposed_ || paths.isEmpty() || !plan_) return;
    QStringList gone;
    for (const CleanupItem& i : plan_->items)
        if (std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return atOrBelow(i.path, p); })) gone.append(i.id);
    if (gone.isEmpty()) return;
    movedElsewhere_ += gone.size();
    for (const QString& id : gone) untick(id);
    // Only accepted items matter here: one the preview had refused would not have moved, so losing
    // it leaves the preview as it was.
    const bool previewHeldThem = preview_ && std::any_of(preview_->accepted.begin(), preview_->accepted.end(),
                                                         [&](const PathBytes& a) { return gone.contains(a.id); });
    // The list keeps its scan (an empty one reads as such, with the note), so the page stays on its results.
    const QSet<QString> set(gone.begin(), gone.end());
    QList<CleanupItem> left, taken;
    for (const CleanupItem& i : plan_->items) {
        if (!set.contains(i.id)) {
            left.append(i);
            continue;
        }
        taken.append(i);
        auto total = plan_->totals.find(i.category);
        // The floor at zero covers a total smaller than the sizes taken from it: a total of 300
        // less an item of 500 becomes 0, not -200.
        if (total != plan_->totals.end()) *total = std::max<qint64>(0, *total - i.bytes);
    }
    setAside(taken, true);
    plan_->items = left;
    for (auto it = plan_->totals.begin(); it != plan_->totals.end();) {
        const QString category = it.key();
        // A category without items loses its total, because categorySize prefers a stored total to
        // the sum of the items. erase returns the next entry, which keeps the loop valid while it
        // removes.
        const bool listed = std::any_of(left.begin(), left.end(), [&](const CleanupItem& i) { return i.category == category; });
        it = listed ? std::next(it) : plan_->totals.erase(it);
    }
    // The shown preview lists items that are gone, so it is withdrawn together with its approval.
    // In the executing phase it is left alone, as the running move ends that phase itself.
    if (previewHeldThem && phase_ == CleanupPhase::preview) {
        dropPreview();
        phase_ = CleanupPhase::results;
        error_ = QStringLiteral("Some of these items were moved from another page meanwhile, so nothing was moved here. Preview again.");
    }
    notify();
}

QFuture<void> CleanupController::runsEmptiedOutside(const QStringList& runIds) {
    // The ids are marked before loadHistory, whose first notify makes views read again;
    // executionView then already says "emptied" and offers no undo. runsChanged goes out at once
    // and does not wait for the list.
    for (const QString& id : runIds) purgedRuns_.insert(id);
    QFuture<void> read = loadHistory(true);
    if (!disposed_ && !runIds.isEmpty()) emit runsChanged();
    return read;
}

void CleanupController::runsChangedElsewhere() {
    // With no run list read and no move made here, nothing on this page shows a run, so the read
    // is spared. The list is fetched when the history is opened.
    if (disposed_ || (!runs_ && !lastExecution_)) return;
    loadHistory(true);
}

void CleanupController::placesPutBackElsewhere(const QStringList& paths) {
    if (disposed_) return;
    // Takes the places in without sending placesPutBack again, so the news is not repeated from
    // here.
    returnPutBack(paths);
}

// Needs plan_ to be present, so a caller that is about to drop the plan has to call this first.
void CleanupController::setAside(const QList<CleanupItem>& items, bool elsewhere) {
    if (items.isEmpty() || !plan_) return;
    if (!setAside_) {
        // The copy keeps the scan's own fields, the plan id among them, and empties only items and
        // totals. returnPutBack can therefore rebuild a plan from it after plan_ itself was reset.
        setAside_ = *plan_;
        setAside_->items.clear();
        setAside_->totals.clear();
    }
    for (const CleanupItem& i : items) {
        setAside_->items.append(i);
        // An item that was put back and has now moved again no longer counts in the "put back"
        // note.
        putBack_.remove(i.id);
        // Remembers who moved the item. Only those moved from another page were added to
        // movedElsewhere_, so only their return may lower that count.
        if (elsewhere) setAsideElsewhere_.insert(i.id);
        else setAsideElsewhere_.remove(i.id);
    }
}

void CleanupController::returnPutBack(const QStringList& paths) {
    if (!setAside_ || paths.isEmpty()) return;
    QList<CleanupItem> back, still;
    for (const CleanupItem& i : setAside_->items) {
        // Goes by the item's original place, so a restored folder also brings back items below it.
        // Places that match nothing set aside change nothing and send no signal.
        const bool returned = std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return atOrBelow(i.path, p); });
        (returned ? back : still).append(i);
    }
    if (back.isEmpty()) return;
    setAside_->items = still;
    // A move that took the whole list left no plan: the scan's own record comes back with its items.
    if (!plan_) {
        // The rebuilt plan starts empty, and the loop below fills it with just the items that came
        // back.
        plan_ = *setAside_;
        plan_->items.clear();
        plan_->totals.clear();
    }
    for (const CleanupItem& i : back) {
        plan_->items.append(i);
        // The index operator starts a missing category at 0, so one whose total was erased begins
        // again: 0 plus an item of 500 gives 500.
        plan_->totals[i.category] += i.bytes;
        // remove is true only if the id was in the set, so an item moved by this page leaves the
        // count of the others as it is.
        if (setAsideElsewhere_.remove(i.id)) movedElsewhere_ = std::max<qsizetype>(0, movedElsewhere_ - 1);
        putBack_.insert(i.id);
    }
    // Idle shows the start view, which would hide the returned items. Other phases stay, so a
    // result on screen is not replaced.
    if (phase_ == CleanupPhase::idle && mode_ == CleanupMode::categories) phase_ = CleanupPhase::results;
    notify();
}

// Mode and phase stay as they are. setMode("duplicates") is the call that brings the page to
// results for the new plan.
void CleanupController::setDuplicatesPlan(std::optional<DuplicatesPlan> plan) {
    duplicatesPlan_ = std::move(plan);
    notify();
}

// --- the flow ---

QFuture<void> CleanupController::loadCategories() {
    // The promise is shared with the continuation, which finishes it after success and failure
    // alike. A caller waiting on the future learns that the step is over; how it went is in the
    // members. The other steps here follow the same pattern.
    auto done = newDone();
    whenDone(engine_->cleanupCategories(), this, [this, done](QFuture<QList<QJsonObject>> f) {
        try {
            // Filled apart from categories_, because f.result() and fromJson may throw: a failed
            // read then leaves the earlier list whole.
            QList<CleanupCategory> read;
            for (const QJsonObject& o : f.result()) {
                CleanupCategory c = CleanupCategory::fromJson(o);
                // Without onlyCategories every category is kept; with it, the others never reach
                // the page.
                if (!opt_.onlyCategories || opt_.onlyCategories->contains(c.id)) read.append(c);
            }
            categories_ = read;
            categoriesError_.reset();
        } catch (...) {
            // Not the flow's error: nothing was scanned yet, the places just cannot be listed.
            categoriesError_ = categoriesMsg(std::current_exception());
        }
        notify();
        done->finish();
    });
    return done->future();
}

QFuture<void> CleanupController::scan() {
    // A second scan while a step runs returns a finished future at once, so the caller is not left
    // waiting and the running step is not disturbed.
    if (phase_ == CleanupPhase::scanning || phase_ == CleanupPhase::previewing || phase_ == CleanupPhase::executing)
        return readyVoid();
    // Kept so that a failed scan can return the user to the duplicates they were looking at.
    const CleanupMode remembered = mode_;
    switchTo(CleanupMode::categories);
    dropPreview();
    phase_ = CleanupPhase::scanning;
    error_.reset();
    notify();
    std::optional<QStringList> only;
    if (opt_.onlyCategories) {
        only = QStringList(opt_.onlyCategories->begin(), opt_.onlyCategories->end());
        // A QSet has no fixed order, so sorting gives the engine the same list for the same set
        // each time.
        only->sort();
    }
    auto done = newDone();
    whenDone(engine_->cleanupScan(only), this, [this, done, remembered](QFuture<QJsonObject> f) {
        try {
            CleanupPlan p = CleanupPlan::fromJson(f.result());
            // The request already named the categories, but the answer is cut to them as well,
            // items and totals alike, so the page shows none outside the set.
            if (opt_.onlyCategories) {
                const QSet<QString>& keep = *opt_.onlyCategories;
                QList<CleanupItem> items;
                for (const CleanupItem& i : p.items)
                    if (keep.contains(i.category)) items.append(i);
                QMap<QString, qint64> totals;
                for (auto it = p.totals.begin(); it != p.totals.end(); ++it)
                    if (keep.contains(it.key())) totals.insert(it.key(), it.value());
                p.items = items;
                p.totals = totals;
            }
            // Items of no size are removed before found is counted, so they are not reported as
            // hidden by the user's rules.
            p.items.erase(std::remove_if(p.items.begin(), p.items.end(), [](const CleanupItem& i) { return i.bytes <= 0; }),
                          p.items.end());
            const qsizetype found = p.items.size();
            if (opt_.rulesFilter) p = opt_.rulesFilter(p);
            // With 12 items found and 9 left by the filter, 3 are hidden. The floor keeps the
            // count from going negative if the filter returns more than it was given.
            hiddenByRules_ = std::max<qsizetype>(0, found - p.items.size());
            // Up to here only the local p was changed, so an error in reading or filtering keeps
            // the former plan. From here the marks that belonged to the old scan go with it.
            plan_ = p;
            movedElsewhere_ = 0;
            setAside_.reset();
            setAsideElsewhere_.clear();
            putBack_.clear();
            selected_.clear();
            // Only items the engine marks safe start ticked; the others wait for the user's own
            // choice.
            for (const CleanupItem& i : plan_->items)
                if (i.risk == CleanupRisk::safe) tick(i.id);
            phase_ = CleanupPhase::results;
            record("scans_completed");
            if (opt_.onScanSucceeded) {
                // An exception from the callback is held here. If it reached the outer handler, a
                // scan that succeeded would be reported as failed.
                try {
                    opt_.onScanSucceeded();
                } catch (...) {
                }
            }
        } catch (...) {
            error_ = msg(std::current_exception());
            // Goes back only when there is no categories plan to show. An older one stays on
            // screen with the error beside it.
            if (!plan_ && remembered != CleanupMode::categories) switchTo(remembered);
            phase_ = restingPhase();
        }
        notify();
        done->finish();
    });
    return done->future();
}

// The pointer leads into duplicatesPlan_ and is good only until that plan is replaced or reset.
const DuplicateGroup* CleanupController::groupOf(const QString& itemId) const {
    if (!duplicatesPlan_) return nullptr;
    for (const DuplicateGroup& g : duplicatesPlan_->groups)
        if (g.items.contains(itemId)) return &g;
    return nullptr;
}

void CleanupController::toggle(const QString& id) {
    if (mode_ == CleanupMode::duplicates) {
        const DuplicateGroup* g = groupOf(id);
        // No copy can be ticked before its group has a keeper, and the keeper itself cannot be
        // ticked, so a click never marks the last remaining copy. A refused click changes nothing
        // and sends no signal.
        if (!g || !keepers_.contains(g->id) || keepers_.value(g->id) == id) return;
    }
    if (isTicked(id)) untick(id);
    else tick(id);
    notify();
}

void CleanupController::setCategory(const QString& categoryId, bool on) {
    if (!plan_) return;
    for (const CleanupItem& i : plan_->items) {
        // Personal items are passed over in both directions: this neither ticks them nor clears a
        // tick the user set by hand. Unlike selectShown, it reaches the items beyond the listed
        // ones too.
        if (i.category != categoryId || i.risk == CleanupRisk::personal) continue;
        if (on) tick(i.id);
        else untick(i.id);
    }
    notify();
}

void CleanupController::selectShown(const QString& categoryId, bool sizeOrder) {
    if (!plan_) return;
    // Uses the same order and cap as the rows on the page, so nothing is ticked that the user
    // cannot see. Earlier ticks stay, since this only adds.
    for (const CleanupItem& i : shownItems(categoryId, sizeOrder))
        if (i.risk != CleanupRisk::personal) tick(i.id);
    notify();
}

void CleanupController::setKeeper(const QString& groupId, const QString& itemId) {
    keepers_.insert(groupId, itemId);
    // A copy chosen as keeper may have been ticked before; without this the selection would be
    // invalid and the preview would stay closed.
    untick(itemId);
    notify();
}

void CleanupController::setMode(const QString& name) {
    if (phase_ == CleanupPhase::scanning || phase_ == CleanupPhase::previewing || phase_ == CleanupPhase::executing) return;
    // Every name other than "duplicates" means categories. The selection of the mode being left is
    // kept by switchTo, while its preview is not.
    switchTo(name == QLatin1String("duplicates") ? CleanupMode::duplicates : CleanupMode::categories);
    dropPreview();
    phase_ = restingPhase();
    notify();
}

QFuture<void> CleanupController::requestPreview() {
    // canPreview asks for the results phase, so a second call while a preview is being made ends
    // here.
    if (!modeHasPlan() || !canPreview()) return readyVoid();
    // Taken now and passed along, so the later request names the plan the items were picked from
    // even if the members change during the safety check.
    const QString planId = planIdOfMode();
    phase_ = CleanupPhase::previewing;
    error_.reset();
    // Verdicts and the escalation consent belong to one request. Left over, a consent given for
    // earlier items would also cover the new ones.
    verdicts_.clear();
    verdictIndex_.clear();
    escalationConfirmed_ = false;
    notify();
    // A copy, since toggling is not blocked while the preview is made. Ticks changed meanwhile do
    // not alter this request.
    const QStringList ids = selected_;
    auto done = newDone();

    // The safety pass runs only over the categories plan, and only when the provider gives a client now.
    std::shared_ptr<RegretFirewall> client;
    if (mode_ == CleanupMode::categories && opt_.firewall) {
        try {
            client = opt_.firewall();
        } catch (...) {
            // A provider that throws fails the preview instead of letting it go on unchecked. Only
            // a provider that returns no client skips the pass.
            previewFailed(std::current_exception(), done);
            return done->future();
        }
    }
    QList<FirewallInput> inputs;
    QStringList sent;
    if (client && plan_) {
        // The pointers lead into plan_->items and are used only within this block, before control
        // can return and the plan can change.
        QHash<QString, const CleanupItem*> byId;
        for (const CleanupItem& i : plan_->items) byId.insert(i.id, &i);
        for (const QString& id : ids)
            if (const CleanupItem* i = byId.value(id)) {
                inputs.append({i->path, i->category, riskName(i->risk), i->bytes});
                // Grows in step with inputs, so verdict number i belongs to sent[i]. An id without
                // an item in the plan enters neither list.
                sent.append(id);
            }
    }
    if (inputs.isEmpty()) {
        askPreview(planId, ids, done);
        return done->future();
    }
    QFuture<QList<FirewallVerdict>> checking;
    try {
        checking = client->check(inputs);
    } catch (...) {
        previewFailed(std::current_exception(), done);
        return done->future();
    }
    // The lambda holds client so that the checker lives until its answer has arrived; the local
    // pointer ends when this method returns.
    whenDone(checking, this, [this, done, planId, ids, sent, client](QFuture<QList<FirewallVerdict>> f) {
        QList<FirewallVerdict> verdicts;
        try {
            verdicts = f.result();
            // Verdicts are matched by position, so a list of another length could clear the wrong item.
            if (verdicts.size() != sent.size()) throw std::runtime_error("firewall reply did not match the request");
        } catch (...) {
            previewFailed(std::current_exception(), done);
            return;
        }
        for (qsizetype i = 0; i < sent.size(); ++i) {
            // The size before the append is the index the new entry will get, so the two lines
            // must stay in this order.
            verdictIndex_.insert(sent[i], verdicts_.size());
            verdicts_.append({sent[i], verdicts[i]});
        }
        QStringList kept;
        // Of a allowed, b escalated and c blocked, the engine is asked about a and b. The
        // escalated one goes on here and is stopped later by canExecute until the user confirms
        // it.
        for (const QString& id : ids) {
            const FirewallVerdict* v = verdictFor(id);
            if (!v || v->decision != FirewallDecision::block) kept.append(id);
        }
        if (kept.isEmpty()) {
            // The verdicts are kept in this case, because the message sends the user to them for
            // the reason. previewFailed clears them.
            error_ = QStringLiteral("The Regret Firewall blocked every item you picked, so nothing can be moved. Open one to see why.");
            phase_ = CleanupPhase::results;
            notify();
            done->finish();
            return;
        }
        askPreview(planId, kept, done);
    });
    return done->future();
}

void CleanupController::previewFailed(const std::exception_ptr& e, const std::shared_ptr<QPromise<void>>& done) {
    // Shared end for errors in the safety pass. It clears verdicts that no longer stand for a
    // finished check, keeps the selection for another try, and finishes the promise, so the caller
    // has to return straight after.
    error_ = msg(e);
    verdicts_.clear();
    verdictIndex_.clear();
    phase_ = CleanupPhase::results;
    notify();
    done->finish();
}

void CleanupController::askPreview(const QString& planId, const QStringList& ids, const std::shared_ptr<QPromise<void>>& done) {
    whenDone(engine_->cleanupPreview(ids, planId), this, [this, done](QFuture<QJsonObject> f) {
        try {
            // If reading the answer throws, the assignment does not happen and the flow returns to
            // results with the error. On success approval starts at false, so consent is given
            // anew for each token.
            preview_ = CleanupPreview::fromJson(f.result());
            approved_ = false;
            phase_ = CleanupPhase::preview;
            record("previews_shown");
            record("refusals", preview_->blocked.size());
        } catch (...) {
            error_ = msg(std::current_exception());
            phase_ = CleanupPhase::results;
        }
        notify();
        done->finish();
    });
}

void CleanupController::setApproved(bool value) {
    approved_ = value;
    notify();
}

void CleanupController::setEscalationConfirmed(bool value) {
    escalationConfirmed_ = value;
    notify();
}

void CleanupController::backToResults() {
    // Selection and verdicts stay, so the user returns to the list as it was. The token is dropped
    // with the preview, and moving needs a new one.
    dropPreview();
    phase_ = CleanupPhase::results;
    notify();
}

QFuture<void> CleanupController::execute() {
    if (!canExecute() || !preview_ || !modeHasPlan()) {
        // Only expiry gets a message, because it can happen while the user looks at the page. The
        // other causes leave error_ as it was, and notify lets the view read the state again.
        if (previewExpired()) error_ = QStringLiteral("The approval expired. Preview again to continue.");
        notify();
        return readyVoid();
    }
    phase_ = CleanupPhase::executing;
    error_.reset();
    notify();
    QStringList ids;
    movedPaths_.clear();
    movedBytes_.clear();
    // The ids come from what the preview accepted, not from selected_, which may hold refused
    // items or later ticks. Path and size are kept by id because the plan is about to lose these
    // items: executionView names failures by the path, and heldBytes uses the size.
    for (const PathBytes& a : preview_->accepted) {
        ids.append(a.id);
        movedPaths_.insert(a.id, a.path);
        movedBytes_.insert(a.id, a.bytes);
    }
    auto done = newDone();
    // Token, ids and plan id all come from the same preview and mode. The phase is already
    // executing, which keeps scan and setMode from changing them during the call.
    whenDone(engine_->cleanupExecute(preview_->approvalToken, ids, planIdOfMode()), this,
             [this, done](QFuture<QJsonObject> f) {
                 try {
                     execution_ = CleanupExecution::fromJson(f.result());
                 } catch (...) {
                     const std::exception_ptr e = std::current_exception();
                     error_ = msg(e);
                     try {
                         // Thrown again only to learn its type: a stale answer means the engine
                         // declined the move, and it is counted as a refusal beside the message.
                         std::rethrow_exception(e);
                     } catch (const ControlException& c) {
                         if (c.isStale()) record("refusals");
                     } catch (...) {
                     }
                     dropPreview();
                     phase_ = CleanupPhase::results;
                     notify();
                     done->finish();
                     return;
                 }
                 // Items that failed to move keep their tick, so they are still selected when the
                 // page returns to the list.
                 for (const QString& id : execution_->moved) untick(id);
                 // A second copy, because finish resets execution_ while lastRunView and heldBytes
                 // still need the last move afterwards.
                 lastExecution_ = execution_;
                 if (mode_ == CleanupMode::categories) {
                     // What the move did not take stays, so the page can go on with what is left to clean.
                     dropMovedFromPlan(execution_->moved);
                 } else {
                     // A duplicates plan is not trimmed but dropped whole with its keepers, since
                     // its groups no longer match the copies on disk.
                     duplicatesPlan_.reset();
                     keepers_.clear();
                 }
                 dropPreview();
                 phase_ = CleanupPhase::result;
                 record("actions_confirmed");
                 record("bytes_moved_to_trash", execution_->bytesMoved);
                 notify();
                 // Named from movedPaths_ and only for what the engine reports as moved. The
                 // signals follow notify, so this page already shows its result when other pages
                 // react.
                 QStringList places;
                 for (const QString& id : execution_->moved)
                     if (movedPaths_.contains(id)) places.append(movedPaths_.value(id));
                 if (!places.isEmpty() && !disposed_) {
                     emit placesMoved(places);
                     emit placesChanged(places);
                 }
                 // runsChanged waits until this page has read the list again, and the caller's
                 // future ends only after that.
                 whenDone(loadHistory(true), this, [this, done](QFuture<void>) {
                     if (!disposed_) emit runsChanged();
                     done->finish();
                 });
             });
    return done->future();
}

// The counterpart of placesMovedElsewhere for the page's own move. It gives no notify, since
// execute does so once all members are set.
void CleanupController::dropMovedFromPlan(const QStringList& moved) {
    if (!plan_) return;
    const QSet<QString> gone(moved.begin(), moved.end());
    QList<CleanupItem> left, taken;
    for (const CleanupItem& i : plan_->items) {
        if (!gone.contains(i.id)) {
            left.append(i);
            continue;
        }
        taken.append(i);
        auto total = plan_->totals.find(i.category);
        if (total != plan_->totals.end()) *total = std::max<qint64>(0, *total - i.bytes);
    }
    // Has to come before the reset below: setAside does nothing without a plan, and the moved
    // items could then not be listed again after an undo.
    setAside(taken, false);
    if (left.isEmpty()) {
        // With nothing left the plan goes, so restingPhase gives idle and the start view appears.
        // placesMovedElsewhere instead keeps an empty plan so that its note can be read.
        plan_.reset();
        hiddenByRules_ = 0;
        return;
    }
    plan_->items = left;
    // A category the move emptied has nothing left to total.
    for (auto it = plan_->totals.begin(); it != plan_->totals.end();) {
        const QString category = it.key();
        const bool listed = std::any_of(left.begin(), left.end(), [&](const CleanupItem& i) { return i.category == category; });
        it = listed ? std::next(it) : plan_->totals.erase(it);
    }
}

void CleanupController::finish() {
    execution_.reset();
    // Cleared before the switch, because switchTo stores selected_ for the mode being left and
    // would otherwise bring the old ticks back on the next visit.
    selected_.clear();
    dropPreview();
    // Results waiting in the other mode come up next. restingPhase is asked after the switch and
    // therefore judges the mode that is now shown.
    if (otherModeHasResults())
        switchTo(mode_ == CleanupMode::categories ? CleanupMode::duplicates : CleanupMode::categories);
    phase_ = restingPhase();
    notify();
}

QFuture<void> CleanupController::undoFromResult() {
    // Asks the same "undoable" value that the result page shows, so the button and the action
    // cannot follow different rules.
    if (!execution_ || historyBusy_ || !executionView().value("undoable").toBool()) return readyVoid();
    auto done = newDone();
    whenDone(undo(execution_->runId), this, [this, done](QFuture<void>) {
        finish();
        setShowHistory(true);
        done->finish();
    });
    return done->future();
}

// --- the history side ---

void CleanupController::setShowHistory(bool value) {
    showHistory_ = value;
    notify();
    // Opening the history reads it afresh and marks it busy; closing it asks the engine for
    // nothing.
    if (value) loadHistory(false);
}

// The common end of the history steps. It replaces runs_ only after the whole list was read, keeps
// the old list on an error, and calls `then` in both cases, so a caller can clear its busy state
// there.
QFuture<void> CleanupController::reloadRuns(std::function<void()> then) {
    auto done = newDone();
    whenDone(engine_->cleanupHistory(), this, [this, done, then](QFuture<QList<QJsonObject>> f) {
        try {
            QList<CleanupRun> runs;
            for (const QJsonObject& o : f.result()) runs.append(CleanupRun::fromJson(o));
            // The emptying's card speaks of "this run": once another run is made, on any page, it would
            // read as the newest one's, so it goes.
            if (purgeResult_ && runs_) {
                // Compares the new list with the one before it: known r1 and r2 against r1, r2 and
                // r3 removes the card, while the same ids in another state leave it. Without an
                // earlier list nothing can be compared, and the card stays.
                QSet<QString> known;
                for (const CleanupRun& r : *runs_) known.insert(r.runId);
                if (std::any_of(runs.begin(), runs.end(), [&](const CleanupRun& r) { return !known.contains(r.runId); })) {
                    purgeResult_.reset();
                    purgedRunId_.reset();
                }
            }
            runs_ = runs;
        } catch (...) {
            historyError_ = describeControlError(std::current_exception());
        }
        if (then) then();
        // An open run is read again too: an undo or an emptying changes what became of its files.
        if (!openRunId_.isEmpty()) loadOpenRun();
        done->finish();
    });
    return done->future();
}

QFuture<void> CleanupController::openRun(const QString& runId) {
    // Opening the run that is already open closes it, and so does an empty id.
    if (runId.isEmpty() || runId == openRunId_) {
        openRunId_.clear();
        openRunItems_.reset();
        openRunError_.reset();
        // Raises the number so that an answer still on its way for the closed run is ignored when
        // it comes.
        ++openRunGeneration_;
        notify();
        return readyVoid();
    }
    openRunId_ = runId;
    openRunItems_.reset();
    openRunError_.reset();
    notify();
    return loadOpenRun();
}

QFuture<void> CleanupController::loadOpenRun() {
    // Each read takes the next number. If run A is asked for as 1 and run B as 2 before A answers,
    // A's answer finds 1 against 2 and is not stored, though its future is still finished.
    const quint64 generation = ++openRunGeneration_;
    auto done = newDone();
    whenDone(engine_->cleanupRun(openRunId_), this, [this, done, generation](QFuture<QJsonObject> f) {
        if (generation == openRunGeneration_) {
            try {
                openRunItems_ = CleanupRun::fromJson(f.result()).items;
                openRunError_.reset();
            } catch (...) {
                // Items read earlier for the same run are left in place, and runRows shows them
                // before it looks at this error.
                openRunError_ = QStringLiteral("Vorn could not read the files of this run. ") +
                                describeControlError(std::current_exception());
            }
            notify();
        }
        done->finish();
    });
    return done->future();
}

QFuture<void> CleanupController::loadHistory(bool quiet) {
    // A quiet read follows a move or news from another page and leaves the history buttons
    // enabled; only an open read marks the history busy from the start.
    if (!quiet) historyBusy_ = true;
    historyError_.reset();
    notify();
    return reloadRuns([this] {
        historyBusy_ = false;
        notify();
    });
}

QFuture<void> CleanupController::undo(const QString& runId) {
    // One undo or emptying at a time. A call made during another returns a finished future and
    // does nothing.
    if (historyBusy_) return readyVoid();
    historyBusy_ = true;
    historyError_.reset();
    notify();
    auto done = newDone();
    whenDone(engine_->cleanupUndo(runId), this, [this, done, runId](QFuture<QJsonObject> f) {
        try {
            const RestoreResult answer = RestoreResult::fromJson(f.result());
            // Merged with earlier undos of the run, so a second try that frees the rest still
            // reports the first one's items.
            addRestore(restores_, runId, answer);
            record("undos");
            QStringList back;
            // An item without a place it went to cannot be matched with the scan or announced, so
            // it is left out of the paths but still counts as restored.
            for (const RestoredItem& i : answer.restored)
                if (!i.to.isEmpty()) back.append(i.to);
            if (!back.isEmpty()) {
                // The page's own plan takes the items back before the signals go out, so a
                // listener that asks this controller finds them listed.
                returnPutBack(back);
                if (!disposed_) {
                    emit placesChanged(back);
                    emit placesPutBack(back);
                }
            }
        } catch (...) {
            historyError_ = describeControlError(std::current_exception());
        }
        // The run list is read again either way: a failed undo may still have moved some items back.
        const std::optional<QString> undoError = historyError_;
        reloadRuns([this, done, undoError] {
            // The reload may have put its own error in historyError_. The undo's error was copied
            // beforehand and goes back here, so the user reads why the undo failed and not why the
            // list did.
            if (undoError) historyError_ = undoError;
            historyBusy_ = false;
            notify();
            if (!disposed_) emit runsChanged();
            done->finish();
        });
    });
    return done->future();
}

QFuture<void> CleanupController::startPurge(const QString& runId) {
    if (historyBusy_) return readyVoid();
    historyBusy_ = true;
    historyError_.reset();
    // The result card of an earlier emptying goes as soon as a new one is prepared, even if this
    // preview then fails.
    purgeResult_.reset();
    notify();
    auto done = newDone();
    whenDone(engine_->cleanupPurgePreview(runId), this, [this, done, runId](QFuture<QJsonObject> f) {
        try {
            // Read first, so a failing answer leaves the fields after it untouched. Approval
            // starts at false for the new token, and the names of an earlier run are cleared
            // before this run's are read.
            purgePreview_ = PurgePreview::fromJson(f.result());
            purgeRunId_ = runId;
            purgeApproved_ = false;
            purgeItems_.clear();
        } catch (...) {
            historyError_ = describeControlError(std::current_exception());
            historyBusy_ = false;
            notify();
            done->finish();
            return;
        }
        // The preview names the items by where they are held; the run's entries give their own places. Without
        // them the card still works, naming each item by its place in the holding folder.
        whenDone(engine_->cleanupRun(runId), this, [this, done, runId](QFuture<QJsonObject> r) {
            try {
                // The preview may have been cancelled while this was read, as cancelPurge does not
                // look at historyBusy_; the names are then not stored. An error is swallowed,
                // since purgePreviewView falls back to the held path.
                if (purgeRunId_ == runId)
                    for (const RunItem& i : CleanupRun::fromJson(r.result()).items) purgeItems_.insert(i.id, i);
            } catch (...) {
            }
            // The history stays busy through both reads, so the emptying cannot be confirmed
            // before the names were asked for.
            historyBusy_ = false;
            notify();
            done->finish();
        });
    });
    return done->future();
}

void CleanupController::setPurgeApproved(bool value) {
    purgeApproved_ = value;
    notify();
}

QFuture<void> CleanupController::confirmPurge() {
    // Everything must hold at once: nothing else running, a preview with its run, and the user's
    // approval. If not, the call ends without a message.
    if (historyBusy_ || !purgePreview_ || !purgeRunId_ || !purgeApproved_) return readyVoid();
    if (purgeExpired()) {
        historyError_ = QStringLiteral("The approval expired. Preview the emptying again to continue.");
        // The approval is taken back but the expired preview stays on the card, with the message
        // telling the user to make a new one.
        purgeApproved_ = false;
        notify();
        return readyVoid();
    }
    historyBusy_ = true;
    historyError_.reset();
    notify();
    QStringList ids;
    // Exactly the previewed ids are sent with the token, so the emptying covers what the user was
    // shown.
    for (const PathBytes& i : purgePreview_->items) ids.append(i.id);
    const QString runId = *purgeRunId_;
    auto done = newDone();
    whenDone(engine_->cleanupPurge(purgePreview_->approvalToken, ids, runId), this,
             [this, done, runId](QFuture<QJsonObject> f) {
                 try {
                     purgeResult_ = PurgeResult::fromJson(f.result());
                     purgedRunId_ = runId;
                     // Recorded at once, so executionView knows of the emptying before the run
                     // list has been read again.
                     purgedRuns_.insert(runId);
                     QStringList held;
                     for (const PathBytes& i : purgePreview_->items) held.append(i.path);
                     if (!held.isEmpty() && !disposed_) emit placesChanged(held);
                 } catch (...) {
                     historyError_ = describeControlError(std::current_exception());
                 }
                 // The preview and its token serve one attempt. They go after a failure too, so
                 // another try has to start from a new preview.
                 purgePreview_.reset();
                 purgeRunId_.reset();
                 purgeApproved_ = false;
                 if (historyError_) {
                     historyBusy_ = false;
                     notify();
                     done->finish();
                     return;
                 }
                 reloadRuns([this, done] {
                     historyBusy_ = false;
                     notify();
                     if (!disposed_) emit runsChanged();
                     done->finish();
                 });
             });
    return done->future();
}

void CleanupController::cancelPurge() {
    // Drops only what leads to an emptying; the names in purgeItems_ and the result of an earlier
    // emptying are not touched.
    purgePreview_.reset();
    purgeRunId_.reset();
    purgeApproved_ = false;
    notify();
}

// --- read-outs ---

qint64 CleanupController::selectedBytes() const {
    qint64 sum = 0;
    if (mode_ == CleanupMode::categories) {
        if (!plan_) return 0;
        // Counts ticked items of the plan, so an id that is ticked but no longer listed adds
        // nothing.
        for (const CleanupItem& i : plan_->items)
            if (isTicked(i.id)) sum += i.bytes;
        return sum;
    }
    if (!duplicatesPlan_) return 0;
    // The copies of a group have one size between them: with 5 MB each and two of three copies
    // ticked, this adds 10 MB.
    for (const DuplicateGroup& g : duplicatesPlan_->groups)
        for (const QString& id : g.items)
            if (isTicked(id)) sum += g.bytesEach;
    return sum;
}

// In duplicates mode each group with a tick must keep a copy. With a, b and c and keeper a,
// ticking b and c is valid; ticking a and b is not, nor is ticking b while no keeper is chosen. A
// group without ticks sets no condition.
bool CleanupController::selectionValid() const {
    if (mode_ == CleanupMode::categories) return true;
    if (!duplicatesPlan_) return true;
    for (const DuplicateGroup& g : duplicatesPlan_->groups) {
        int ticked = 0;
        for (const QString& id : g.items) ticked += isTicked(id) ? 1 : 0;
        if (ticked == 0) continue;
        // setKeeper takes any item id, so the count is tested as well: a group with all copies
        // ticked is refused even when its recorded keeper is not one of them.
        if (!keepers_.contains(g.id) || isTicked(keepers_.value(g.id)) || ticked == g.items.size()) return false;
    }
    return true;
}

bool CleanupController::canPreview() const {
    return !selected_.isEmpty() && selectionValid() && phase_ == CleanupPhase::results;
}

bool CleanupController::previewExpired() const { return preview_ && preview_->expired(now()); }

bool CleanupController::purgeExpired() const {
    // A preview without a deadline does not expire. The deadline second itself already counts as
    // too late: with expiresAt 1000, 999 is in time and 1000 is not.
    return purgePreview_ && purgePreview_->expiresAt && now() >= *purgePreview_->expiresAt;
}

bool CleanupController::canExecute() const {
    // Asked again by execute and not only by the page, because time passes between drawing the
    // button and pressing it. Escalated items among the accepted ones need a consent of their own
    // beside the general approval.
    return phase_ == CleanupPhase::preview && approved_ && preview_ && !preview_->accepted.isEmpty() && !previewExpired() &&
           (escalationConfirmed_ || escalatedAccepted().isEmpty());
}

const FirewallVerdict* CleanupController::verdictFor(const QString& itemId) const {
    // A null result means the item was never checked, which callers treat as no objection. The
    // pointer leads into verdicts_ and must not be kept past the next change of that list.
    const auto at = verdictIndex_.constFind(itemId);
    return at == verdictIndex_.cend() ? nullptr : &verdicts_[*at].second;
}

QStringList CleanupController::escalatedAccepted() const {
    QStringList out;
    if (!preview_) return out;
    for (const PathBytes& a : preview_->accepted) {
        const FirewallVerdict* v = verdictFor(a.id);
        // Only accepted items are considered: if the engine refused an escalated one, it will not
        // move and there is nothing to consent to.
        if (v && v->decision == FirewallDecision::escalate) out.append(a.id);
    }
    return out;
}

std::optional<qint64> CleanupController::secondsToExpiry() const {
    // One countdown serves both cards and shows the nearer deadline. With now at 1000, a move
    // preview ending at 1060 and an emptying ending at 1030 give 30. At or after the deadline the
    // result is zero or negative, not absent.
    std::optional<qint64> earliest;
    auto consider = [&](std::optional<qint64> at) {
        if (at && (!earliest || *at < *earliest)) earliest = at;
    };
    // The move's deadline counts only while its preview is shown; once the move is executing, only
    // an emptying preview can give a countdown.
    if (phase_ == CleanupPhase::preview && preview_) consider(preview_->expiresAt);
    if (purgePreview_) consider(purgePreview_->expiresAt);
    if (!earliest) return std::nullopt;
    return *earliest - now();
}

QVariant CleanupController::secondsToExpiryValue() const {
    auto s = secondsToExpiry();
    // An invalid QVariant, not 0, says that there is no deadline, since 0 already means that time
    // has run out.
    return s ? QVariant(static_cast<double>(*s)) : QVariant();
}

QVariantList CleanupController::categoryRows() const {
    QVariantList out;
    for (const CleanupCategory& c : categories_)
        out.append(QVariantMap{{"id", c.id}, {"title", c.title}, {"description", c.description},
                               {"risk", riskName(c.risk)}, {"exists", c.exists}});
    return out;
}

QString CleanupController::categoryTitle(const QString& id) const {
    for (const CleanupCategory& c : categories_)
        if (c.id == id) return c.title;
    // The id stands in for the title while the categories are not loaded, or when a scan names one
    // that the list lacks.
    return id;
}

CleanupRisk CleanupController::categoryRisk(const QString& id) const {
    // The category's own mark wins. Without one, the first item of that category decides, and with
    // no item either the answer is review, so an unknown category is never presented as safe.
    for (const CleanupCategory& c : categories_)
        if (c.id == id) return c.risk;
    if (plan_)
        for (const CleanupItem& i : plan_->items)
            if (i.category == id) return i.risk;
    return CleanupRisk::review;
}

qint64 CleanupController::categorySize(const QString& id) const {
    if (!plan_) return 0;
    // The engine's total comes first; the moves and undos above keep it in step with the list. The
    // sum is used only for a category the engine gave no total.
    if (plan_->totals.contains(id)) return plan_->totals.value(id);
    qint64 sum = 0;
    for (const CleanupItem& i : plan_->items)
        if (i.category == id) sum += i.bytes;
    return sum;
}

// The one source of the listed rows for both the cards and selectShown, so the two agree on which
// items are shown.
QList<CleanupItem> CleanupController::shownItems(const QString& categoryId, bool sizeOrder) const {
    QList<CleanupItem> items;
    if (!plan_) return items;
    for (const CleanupItem& i : plan_->items)
        if (i.category == categoryId) items.append(i);
    std::stable_sort(items.begin(), items.end(), [sizeOrder](const CleanupItem& a, const CleanupItem& b) {
        // Equal sizes in the natural order of their names, as the preview of the same items lists them.
        return sizeOrder ? largerThenNatural(a.bytes, a.path, b.bytes, b.path) : naturalLess(a.path, b.path);
    });
    // The cut follows the sort, so the first 300 of the chosen order remain.
    if (items.size() > kListedPerCategory) items = items.mid(0, kListedPerCategory);
    return items;
}

QVariantMap CleanupController::categoryView(const QString& tab, bool sizeOrder) const {
    QVariantMap view;
    // An empty map means that there is no scan at all. A scan that found nothing still fills the
    // map, with "empty" set to true.
    if (!plan_) return view;
    QStringList ids;
    int safeCount = 0, personalCount = 0;
    for (const CleanupItem& i : plan_->items)
        if (!ids.contains(i.category)) ids.append(i.category);
    for (const CleanupItem& i : plan_->items) {
        // Items are counted by the risk of their category and not by their own, because the tabs
        // below filter whole categories; chip numbers and cards then match.
        if (categoryRisk(i.category) == CleanupRisk::safe) ++safeCount;
        if (categoryRisk(i.category) == CleanupRisk::personal) ++personalCount;
    }
    QStringList safeIds;
    // Taken from all categories, whichever tab is open, so the list of safe ids does not shrink
    // with the filter.
    for (const QString& id : ids)
        if (categoryRisk(id) == CleanupRisk::safe) safeIds.append(id);
    QStringList shown;
    for (const QString& id : ids) {
        const bool safe = categoryRisk(id) == CleanupRisk::safe;
        // "safe" and "check" split the categories between them without overlap; any other tab name
        // shows them all.
        if (tab == QLatin1String("safe") && !safe) continue;
        if (tab == QLatin1String("check") && safe) continue;
        shown.append(id);
    }
    std::stable_sort(shown.begin(), shown.end(), [&](const QString& a, const QString& b) {
        return sizeOrder ? largerThenNatural(categorySize(a), categoryTitle(a), categorySize(b), categoryTitle(b))
                         : naturalLess(categoryTitle(a), categoryTitle(b));
    });
    QVariantList cards;
    for (const QString& id : shown) {
        int total = 0, ticked = 0;
        for (const CleanupItem& i : plan_->items)
            if (i.category == id) {
                ++total;
                ticked += isTicked(i.id) ? 1 : 0;
            }
        QString description;
        bool known = false;
        for (const CleanupCategory& c : categories_)
            if (c.id == id) {
                description = c.description;
                known = true;
            }
        const CleanupRisk risk = categoryRisk(id);
        QVariantList rows;
        for (const CleanupItem& i : shownItems(id, sizeOrder)) {
            // An item without a reason shows its size here instead, and the modified time is added
            // only beside a real reason.
            QString first = i.reason.isEmpty() ? formatDecimal(i.bytes) : itemReason(i);
            if (!i.reason.isEmpty() && i.mtime) first += QStringLiteral(" · modified ") + formatWhen(i.mtime);
            rows.append(QVariantMap{{"id", i.id}, {"path", i.path}, {"detail", first},
                                    {"consequence", QStringLiteral("If removed: ") + removalConsequence(id, risk)},
                                    {"size", formatDecimal(i.bytes)}, {"ticked", isTicked(i.id)}});
        }
        QString subtitle = pluralize(total, QStringLiteral("item")) + QStringLiteral(" · ") + QString::number(ticked) +
                           QStringLiteral(" selected");
        if (known) subtitle += QStringLiteral(" · ") + description;
        cards.append(QVariantMap{
            {"id", id}, {"title", categoryTitle(id)}, {"risk", riskName(risk)}, {"size", formatDecimal(categorySize(id))},
            {"subtitle", subtitle}, {"items", rows},
            {"limitNote", total > kListedPerCategory
                              ? QStringLiteral("Showing the largest %1 of %2. The rest are not selectable here.")
                                    .arg(kListedPerCategory)
                                    .arg(total)
                              : QString()}});
    }
    view.insert("empty", plan_->items.isEmpty());
    view.insert("allCount", plan_->items.size());
    view.insert("safeCount", safeCount);
    // Everything that is not safe. Of 10 items with 6 safe and 4 personal, the chip says "Personal
    // 4"; with only 1 of those 4 personal it says "Check first or Personal 4".
    const qsizetype checkCount = plan_->items.size() - safeCount;
    view.insert("checkCount", checkCount);
    // The chip says the words of the badges it gathers, so a filter and its rows never name one group twice.
    const QString checkWords = personalCount == 0           ? QStringLiteral("Check first")
                               : personalCount == checkCount ? QStringLiteral("Personal")
                                                             : QStringLiteral("Check first or Personal");
    view.insert("checkLabel", checkWords + u' ' + QString::number(checkCount));
    view.insert("safeIds", safeIds);
    view.insert("cards", cards);
    view.insert("skippedNote", skippedNote(plan_->skipped, categories_));
    view.insert("hiddenByRules", hiddenByRules_);
    QStringList movedNotes;
    // The two notes are independent: items returned from another page's move leave this count and
    // enter the next one, so each item is spoken of once.
    if (movedElsewhere_ > 0)
        movedNotes << QStringLiteral("%1 from this scan %2 moved to the holding folder from another page, so %3 no longer listed here.")
                          .arg(pluralize(movedElsewhere_, QStringLiteral("item")),
                               movedElsewhere_ == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                               movedElsewhere_ == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
    if (const qsizetype back = putBack_.size(); back > 0)
        movedNotes << QStringLiteral("%1 from this scan %2 put back from the holding folder, so %3 listed here again.")
                          .arg(pluralize(back, QStringLiteral("item")), back == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                               back == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
    view.insert("movedNote", movedNotes.join(QLatin1Char(' ')));
    // Nothing hidden gives no note. With no items listed, the note explains the empty page by the
    // rules; with some listed, it names only the further ones.
    view.insert("hiddenNote", hiddenByRules_ == 0 ? QString()
                              : plan_->items.isEmpty()
                                  ? QStringLiteral("The scan found %1, and your cleanup rules hide all of them. Change the rules in Advanced tools to see them.")
                                        .arg(pluralize(hiddenByRules_, QStringLiteral("item")))
                                  : QStringLiteral("Your cleanup rules hide %1 more that the scan found.")
                                        .arg(pluralize(hiddenByRules_, QStringLiteral("item"))));
    return view;
}

QString CleanupController::riskLine() const {
    // Judged by what the preview accepted: a refused item does not move, so it cannot be lost.
    bool notSafe = false;
    if (plan_ && preview_) {
        for (const PathBytes& a : preview_->accepted)
            for (const CleanupItem& i : plan_->items)
                if (i.id == a.id && i.risk != CleanupRisk::safe) notSafe = true;
    }
    return notSafe ? QStringLiteral("You included items not marked Safe: check the list once more, they may be files you still need.")
                   : QStringLiteral("Nothing personal. An app may rebuild what it needs once.");
}

QString CleanupController::restoreLine(const QString& runId) const {
    // An empty text says that no undo of this run was answered on this page; a run put back
    // elsewhere shows that through its state.
    if (!restores_.contains(runId)) return {};
    const RestoreResult& r = restores_.value(runId);
    QString line = QStringLiteral("Restored ") + QString::number(r.restored.size());
    if (r.failed.isEmpty()) return line + QLatin1Char('.');
    // Each reason once, in the order first met: the engine's words as sentences; its free text, when that is
    // all there is, as it came.
    QStringList reasons, freeText;
    bool words = false;
    for (const FailedItem& f : r.failed) {
        const QString sentence = itemReasonSentence(f.reason);
        // True once a reason was turned into a sentence that differs from what the engine sent. If
        // none was, the reasons are raw text and go in brackets, as in "Restored 3, 1 could not be
        // restored (disk busy)."
        words = words || sentence != f.reason.trimmed();
        if (!reasons.contains(sentence)) reasons.append(sentence);
        if (!freeText.contains(f.reason)) freeText.append(f.reason);
    }
    if (!words)
        return line + QStringLiteral(", %1 could not be restored (%2).").arg(r.failed.size()).arg(freeText.join(QStringLiteral("; ")));
    return line + QStringLiteral(", %1 could not be restored. ").arg(r.failed.size()) + reasons.join(QLatin1Char(' '));
}

QVariantMap CleanupController::previewView() const {
    if (!preview_) return {};
    QVariantList accepted, blocked;
    // Sorted copies, so preview_ keeps the engine's order, and execute sends the ids in that
    // order.
    QList<PathBytes> acceptedItems = preview_->accepted;
    QList<BlockedItem> blockedItems = preview_->blocked;
    std::stable_sort(acceptedItems.begin(), acceptedItems.end(), [](const PathBytes& a, const PathBytes& b) { return naturalLess(a.path, b.path); });
    std::stable_sort(blockedItems.begin(), blockedItems.end(), [](const BlockedItem& a, const BlockedItem& b) { return naturalLess(a.path, b.path); });
    // A folder says so, as its row in the list does: everything in it moves.
    QSet<QString> folders;
    // The preview's items carry no folder mark, so it is looked up in the plan by id. Without a
    // plan, or for an id it lacks, the row says nothing about its kind.
    if (plan_)
        for (const CleanupItem& i : plan_->items)
            if (i.isDir) folders.insert(i.id);
    for (const PathBytes& a : acceptedItems)
        accepted.append(QVariantMap{{"id", a.id}, {"path", a.path}, {"size", formatDecimal(a.bytes)},
                                    {"kind", folders.contains(a.id) ? QStringLiteral("Folder and everything in it") : QString()}});
    for (const BlockedItem& b : blockedItems)
        blocked.append(QVariantMap{{"id", b.id}, {"path", b.path}, {"reason", itemReasonSentence(b.reason)}});
    const QString items = pluralize(preview_->accepted.size(), QStringLiteral("item"));
    return {{"accepted", accepted},
            {"blocked", blocked},
            {"acceptedCount", preview_->accepted.size()},
            {"items", items},
            {"total", formatDecimal(preview_->totalBytes)}};
}

QVariantMap CleanupController::firewallView() const {
    if (verdicts_.isEmpty()) return {};
    // Indexed by the value of FirewallDecision, and the subtitle reads 0 as passed, 1 as needing
    // consent and 2 as blocked. Reordering that enum would swap the numbers without an error.
    int counts[3] = {0, 0, 0};
    QVariantList tiles;
    for (const auto& [id, v] : verdicts_) {
        ++counts[static_cast<int>(v.decision)];
        // An allowed item is only counted; tiles are for those the user has to look at.
        if (v.decision == FirewallDecision::allow) continue;
        QVariantList checks;
        for (const FirewallCheck& k : v.checks)
            checks.append(QVariantMap{{"word", checkWord(k.status)}, {"tone", checkTone(k.status)}, {"title", k.title},
                                      {"plain", k.plain}, {"detail", QStringLiteral("Detail: ") + k.detail}});
        tiles.append(QVariantMap{{"id", id}, {"path", v.path}, {"subtitle", verdictSubtitle(v)},
                                 {"tone", decisionTone(v.decision)}, {"checks", checks}});
    }
    // Counts accepted items only, so it can be smaller than the number in the subtitle when the
    // engine refused some of them. With none the text is empty, and canExecute asks for no extra
    // consent.
    const QStringList escalated = escalatedAccepted();
    return {{"subtitle", QStringLiteral("%1 passed all five checks · %2 need your OK · %3 blocked")
                             .arg(counts[0])
                             .arg(counts[1])
                             .arg(counts[2])},
            {"tiles", tiles},
            {"escalation", escalated.isEmpty() ? QString()
                                                : QStringLiteral("I understand %1 may be my only copy or in recent use, and I "
                                                                 "want them moved to the holding folder anyway.")
                                                      .arg(pluralize(escalated.size(), QStringLiteral("item")))}};
}

QVariantMap CleanupController::executionView() const {
    if (!execution_) return {};
    const CleanupExecution& e = *execution_;
    QVariantList failed;
    // An item id means nothing to the user: the line names the item by its path when the move knew it.
    for (const FailedItem& f : e.failed)
        failed.append(QVariantMap{{"id", f.id}, {"name", movedPaths_.value(f.id, f.id)}, {"reason", itemReasonSentence(f.reason)}});
    const QString title = e.partial()
                              ? QStringLiteral("Partly done: %1 moved, %2 could not be")
                                    .arg(pluralize(e.moved.size(), QStringLiteral("item")))
                                    .arg(e.failed.size())
                              : pluralize(e.moved.size(), QStringLiteral("item")) + QStringLiteral(" moved to the holding folder");
    // A note that speaks of reclaimed space would contradict the fact below that nothing is freed
    // yet, so it is not shown; "rawNote" still carries it.
    const bool showNote = !e.note.isEmpty() && !e.note.contains(QLatin1String("reclaimed"), Qt::CaseInsensitive);
    const FreeSpaceTexts free = freeSpaceTexts(e.freeBefore, e.freeAfter, std::nullopt);
    qint64 leftBytes = 0;
    // dropMovedFromPlan has already removed the moved items, so the plan holds just what is left.
    // In duplicates mode the categories plan belongs to another scan and is not counted.
    const qsizetype leftCount = plan_ && mode_ == CleanupMode::categories ? plan_->items.size() : 0;
    if (leftCount > 0)
        for (const CleanupItem& i : plan_->items) leftBytes += i.bytes;
    const QString left = leftCount > 0 ? QStringLiteral("Still to clean from this scan: %1 (%2).")
                                             .arg(pluralize(leftCount, QStringLiteral("item")), formatDecimal(leftBytes))
                                       : QStringLiteral("Nothing else from this scan is left to clean.");
    // The run as it stands now: put back or emptied since, here or on History or another page (each reads the
    // run list again), it offers no undo and says what became of it.
    std::optional<RunState> state;
    // state stays empty while the list is unread or does not contain this run yet, and that is
    // treated below as still held.
    if (runs_)
        for (const CleanupRun& r : *runs_)
            if (r.runId == e.runId) state = r.state;
    const bool undone = restores_.contains(e.runId);
    const bool emptied = purgedRuns_.contains(e.runId);
    QString since;
    // An undo made here comes first, as it can tell the exact counts. An emptying known to this
    // page comes next, and the state from the run list covers what was done elsewhere.
    if (undone) since = QStringLiteral("Since then: ") + restoreLine(e.runId);
    else if (emptied || state == RunState::purged) since = QStringLiteral("Since then, these items were emptied from the holding folder.");
    else if (state == RunState::restored) since = QStringLiteral("Since then, these items were put back.");
    else if (state == RunState::partial)
        since = QStringLiteral("Since then, some of these items were put back or emptied. History shows what became of each.");
    // Any sign that the run was put back or emptied, even in part, removes the undo from this
    // page, as does a move that took nothing.
    const bool undoable = !undone && !emptied && (!state || *state == RunState::inTrash) && !e.moved.isEmpty();
    return {{"runId", e.runId},
            {"undoable", undoable},
            {"since", since},
            {"left", left},
            {"leftCount", leftCount},
            {"title", title},
            {"partial", e.partial()},
            {"movedCount", e.moved.size()},
            {"facts", QVariantList{QVariantList{"Moved to the holding folder", formatDecimal(e.bytesMoved)},
                                   QVariantList{"Free space before", free.before},
                                   QVariantList{"Free space after", free.after},
                                   // A move only changes folders on the same disk: the space comes back when the
                                   // holding folder is emptied, whatever free space did meanwhile.
                                   QVariantList{"Space freed right now", QStringLiteral("None until the holding folder is emptied")}}},
            {"note", showNote ? e.note : QString()},
            {"rawNote", e.note},
            {"failed", failed}};
}

QVariantMap CleanupController::lastRunView() const {
    if (!lastExecution_) return {};
    const CleanupExecution& e = *lastExecution_;
    // The run as History last read it; until then, as the move answered.
    CleanupRun run;
    run.runId = e.runId;
    run.moved = e.moved.size();
    run.failed = e.failed.size();
    run.bytesMoved = e.bytesMoved;
    run.state = RunState::inTrash;
    // The whole entry replaces the one made from the move's answer, so the line follows later
    // undos and emptyings.
    if (runs_)
        for (const CleanupRun& r : *runs_)
            if (r.runId == e.runId) run = r;
    const bool undone = restores_.contains(e.runId);
    return {{"runId", e.runId},
            {"line", QStringLiteral("Last clean-up: ") + runLine(run) + QStringLiteral(" · ") + formatDecimal(run.bytesMoved) + u'.'},
            // After a move, or after putting a run back, the start view is no longer "nothing scanned".
            {"startTitle", undone ? QStringLiteral("Scan again to see what is there now")
                                  : QStringLiteral("Nothing left from the last scan")}};
}

// Tries its sources from the most to the least certain and returns nullopt when none can tell,
// which heldText words differently from zero. The count is held between 0 and bytesMoved: 700
// reported for a run of 500 reads as 500.
std::optional<qint64> CleanupController::heldBytes(const CleanupRun& r) const {
    // The engine's count is the one truth, whether or not the run's files are shown.
    if (r.bytesHeld) return std::clamp<qint64>(*r.bytesHeld, 0, r.bytesMoved);
    if (r.state == RunState::inTrash) return r.bytesMoved;
    if (r.state == RunState::restored || r.state == RunState::purged) return 0;
    // Here the run is partial and has no count, so its files are added up, which is possible only
    // while it is the open run.
    if (r.runId == openRunId_ && openRunItems_) {
        qint64 held = 0;
        for (const RunItem& i : *openRunItems_)
            if (i.state == QLatin1String("in_trash")) held += i.bytes;
        return held;
    }
    // The last move of this page, put back in part from here: what did not come back is still held.
    if (lastExecution_ && lastExecution_->runId == r.runId && restores_.contains(r.runId) && !purgedRuns_.contains(r.runId)) {
        qint64 back = 0;
        for (const RestoredItem& i : restores_.value(r.runId).restored) {
            // One restored item of unknown size would make the difference too large, so the answer
            // becomes "unknown" instead of a wrong number.
            if (!movedBytes_.contains(i.id)) return std::nullopt;
            back += movedBytes_.value(i.id);
        }
        // A run of 900 bytes with 300 put back still holds 600.
        return std::max<qint64>(0, r.bytesMoved - back);
    }
    return std::nullopt;
}

QString CleanupController::heldText(const CleanupRun& r) const {
    const std::optional<qint64> held = heldBytes(r);
    // Tested first, so a run of no bytes shows a plain size and not "None held of". For 100 moved,
    // 100 held gives just the size, 40 gives "40 held of 100" in formatted sizes, and an unknown
    // amount gives the size with "moved".
    if (held && *held == r.bytesMoved) return formatDecimal(r.bytesMoved);
    if (!held) return formatDecimal(r.bytesMoved) + QStringLiteral(" moved");
    if (*held == 0) return QStringLiteral("None held of ") + formatDecimal(r.bytesMoved);
    return QStringLiteral("%1 held of %2").arg(formatDecimal(*held), formatDecimal(r.bytesMoved));
}

QVariant CleanupController::runRows() const {
    // An invalid QVariant says that the list was not read yet, while an empty list says that there
    // are no runs; the page can tell the two apart.
    if (!runs_) return QVariant();
    QVariantList out;
    for (const CleanupRun& r : *runs_) {
        static const char* const badge[] = {"In the holding folder", "Restored", "Emptied", "Partly done"};
        static const char* const tone[] = {"caution", "good", "neutral", "caution"};
        // The index into both word lists above, whose entries have to follow the order of
        // RunState. A state added to the enum needs an entry in each, or the index would run past
        // their end.
        const int s = static_cast<int>(r.state);
        const QString line = runLine(r);
        const bool open = r.runId == openRunId_;
        QVariantList files;
        QString filesNote;
        if (open && openRunItems_) {
            // In the order people read names (tmp2 before tmp10), as many as the emptying card lists; the rest
            // are counted.
            QList<const RunItem*> sorted;
            // Pointers avoid copying the items and stay good because nothing in this const method
            // changes openRunItems_.
            for (const RunItem& i : *openRunItems_) sorted.append(&i);
            // Sorting and the row text use the same place: where the file came from, or where it
            // is now when the origin is missing.
            auto place = [](const RunItem* i) { return i->from.isEmpty() ? i->to : i->from; };
            std::stable_sort(sorted.begin(), sorted.end(), [&](const RunItem* a, const RunItem* b) { return naturalLess(place(a), place(b)); });
            for (qsizetype k = 0; k < sorted.size() && k < 100; ++k) {
                const RunItem& i = *sorted[k];
                files.append(QVariantMap{{"id", i.id},
                                         {"place", breakablePath(place(&i))},
                                         {"state", (i.isDir ? QStringLiteral("Folder · ") : QString()) + runItemState(i)},
                                         {"size", formatDecimal(i.bytes)}});
            }
            // With 130 files, 100 rows are built above and the note says "and 30 more".
            if (openRunItems_->isEmpty()) filesNote = QStringLiteral("This run has no files.");
            else if (openRunItems_->size() > 100) filesNote = QStringLiteral("and %1 more").arg(openRunItems_->size() - 100);
        } else if (open) {
            // Reached while no items are there: either the read failed and its message is shown,
            // or it is still on its way.
            filesNote = openRunError_.value_or(QStringLiteral("Reading the files of this run…"));
        }
        out.append(QVariantMap{{"runId", r.runId},
                               {"open", open},
                               {"files", files},
                               {"filesNote", filesNote},
                               {"badge", QString::fromLatin1(badge[s])},
                               {"tone", QString::fromLatin1(tone[s])},
                               {"when", formatWhen(r.at)},
                               {"size", heldText(r)},
                               {"line", line},
                               {"restore", restoreLine(r.runId)},
                               // Undo and emptying only while the run holds something.
                               {"actionable", r.holdsSomething()}});
    }
    return out;
}

QVariantMap CleanupController::purgePreviewView() const {
    if (!purgePreview_) return {};
    QVariantList items;
    // Each item by its own place, as the move's preview named it; where it is held is the detail.
    struct Row {
        const PathBytes* item;
        QString place;
    };
    QList<Row> listed;
    for (const PathBytes& i : purgePreview_->items) {
        // value gives a default entry for an unknown id, so when the run's entries could not be
        // read the place is empty and the held path is used.
        const QString from = purgeItems_.value(i.id).from;
        listed.append({&i, from.isEmpty() ? i.path : from});
    }
    // Sorted by the place that is shown, so the rows keep their order for the reader even where
    // the held paths run differently.
    std::stable_sort(listed.begin(), listed.end(), [](const Row& a, const Row& b) { return naturalLess(a.place, b.place); });
    for (int i = 0; i < listed.size() && i < 100; ++i)
        items.append(QVariantMap{{"id", listed[i].item->id},
                                 {"place", breakablePath(listed[i].place)},
                                 {"kind", purgeItems_.value(listed[i].item->id).isDir ? QStringLiteral("Folder and everything in it") : QString()},
                                 {"held", breakablePath(listed[i].item->path)},
                                 {"size", formatDecimal(listed[i].item->bytes)}});
    // Zero or negative for up to 100 items, which gives no extra line. The subtitle counts and
    // totals all items, listed or not.
    const qsizetype more = purgePreview_->items.size() - 100;
    return {{"items", items},
            {"more", more > 0 ? QStringLiteral("and %1 more").arg(more) : QString()},
            {"subtitle", QStringLiteral("This permanently removes %1 (%2). It cannot be undone.")
                             .arg(pluralize(purgePreview_->items.size(), QStringLiteral("item")), formatDecimal(purgePreview_->totalBytes))}};
}

QVariantMap CleanupController::purgeResultView() const {
    if (!purgeResult_) return {};
    QVariantList failed;
    // Each item by its own place where the run's entries gave it, and why in a sentence.
    for (const FailedItem& f : purgeResult_->failed) {
        // confirmPurge drops the preview but leaves purgeItems_, so failures can still be named by
        // their own place; otherwise the id is shown.
        const QString from = purgeItems_.value(f.id).from;
        failed.append(breakablePath(from.isEmpty() ? f.id : from) + QStringLiteral(": ") + itemReasonSentence(f.reason));
    }
    // Unlike a move, an emptying can free space, so the engine's reclaimed amount is passed along
    // for the third fact.
    const FreeSpaceTexts free = freeSpaceTexts(purgeResult_->freeBefore, purgeResult_->freeAfter, purgeResult_->reclaimed);
    QVariantList facts{QVariantList{"Free space before", free.before}, QVariantList{"Free space after", free.after},
                       QVariantList{"Space freed", free.freed}};
    // The inner QVariant is needed: appending a QVariantList directly would add its two members
    // one by one, and the fact would no longer be a pair like the others.
    if (purgeResult_->bytesPurged)
        facts.append(QVariant(QVariantList{"Emptied from the holding folder", formatDecimal(*purgeResult_->bytesPurged)}));
    return {{"facts", facts},
            {"note", purgeResult_->bytesPurged
                         ? freedBesideEmptied(purgeResult_->freeBefore, purgeResult_->freeAfter, *purgeResult_->bytesPurged)
                         : QString()},
            {"failed", failed}};
}

}  // namespace vorn
