/*
 * Drives the game settings page through its steps: read the status, pick, preview, approve, apply
 * and undo. The picks go into requestPreview, whose reply holds the token that apply sends back,
 * and a new pick throws the preview and its approval away. Replies come back on this object's
 * thread, where the continuation updates the fields, calls notify and finishes the future the
 * caller holds, on failure too. phase_ and busy_ decide what canPreview, canApply and canRevert
 * let through, while temperatures have a flag of their own. The view methods turn the stored
 * replies into maps of ready text.
 */
#include "control/gamer_controller.h"

#include <QPromise>
#include <QRegularExpression>

#include "control/future_steps.h"

namespace vorn {
namespace {

// The refusal inside a failure, when it is one.
std::optional<ControlException> refusalOf(const std::exception_ptr& e) {
    // The pointer must not be null; the callers pass current_exception() from inside a catch
    // block, where it is set. Another exception type gives nullopt, and the caller then uses a
    // sentence of its own.
    try {
        std::rethrow_exception(e);
    } catch (const ControlException& c) {
        return c;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

GamerController::GamerController(std::shared_ptr<JsonControlEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {}

void GamerController::notify() {
    if (!disposed_) emit changed();
}

// Works one way. Requests under way still update the fields and finish their futures, but changed
// is no longer emitted.
void GamerController::dispose() { disposed_ = true; }

QString GamerController::phaseName() const {
    // There is no default case, so a compiler can warn when a phase is added without a name; the
    // empty string below is the fallback for that.
    switch (phase_) {
        case GamerPhase::idle: return QStringLiteral("idle");
        case GamerPhase::loaded: return QStringLiteral("loaded");
        case GamerPhase::previewing: return QStringLiteral("previewing");
        case GamerPhase::preview: return QStringLiteral("preview");
        case GamerPhase::applying: return QStringLiteral("applying");
        case GamerPhase::done: return QStringLiteral("done");
    }
    return {};
}

namespace {
// The engine's words when a Windows tool cannot be found on this system.
constexpr char kPowerToolAbsent[] = "the tool is not available on this system";
}  // namespace

// Picks the text by code, as describeControl does, but with wording for these settings. A code
// without a line here may show the engine's own message.
QString GamerController::sentence(const ControlException& e) {
    const QString& c = e.code();
    // This answer arrives as an exception although nothing failed, so it takes the same way into
    // error_ as a real refusal.
    if (c == QLatin1String("nothing_to_change")) return QStringLiteral("Nothing to change. Your PC already uses these settings.");
    if (c == QLatin1String("token_expired")) return QStringLiteral("This preview ran out of time. Press Preview again, then approve it.");
    // The engine answers verify_failed only after it rolled the change back and read the rollback back.
    if (c == QLatin1String("verify_failed"))
        return QStringLiteral("Windows did not confirm the change, so Vorn put your previous settings back.");
    if (c == QLatin1String("not_approved"))
        return QStringLiteral("This change was not approved, so nothing was changed. Preview it again and tick the box.");
    if (c == QLatin1String("nothing_to_revert")) return QStringLiteral("There is nothing to undo. Vorn has no saved earlier settings.");
    if (c == QLatin1String("bad_request")) return QStringLiteral("Vorn could not use that choice. Pick again and preview.");
    if (c == QLatin1String("not_supported")) return QStringLiteral("This PC does not offer that setting, so nothing was changed.");
    if (c == QLatin1String("unsupported")) return QStringLiteral("Game boost is not available in this build.");
    // A Windows tool that could not run or failed: its text is detail, not a sentence for the user.
    if (c == QLatin1String("io")) return QStringLiteral("Windows did not do what Vorn asked, so nothing was changed.");
    if (c == QLatin1String("busy"))
        return QStringLiteral("Another Vorn window is changing these settings right now. Nothing was changed. Try again in a moment.");
    if (c == QLatin1String("unsupported_platform") || c == QLatin1String("unknown_op"))
        return QStringLiteral("This version of Vorn for Windows cannot do that yet. Nothing was changed.");
    // Other refusals carry the engine's own sentence; one that names a machine word is detail, not a sentence.
    static const QRegularExpression machineWord(QStringLiteral("\\b[a-z0-9]+_[a-z0-9_]+\\b"));
    // The pattern is not tied to the ends of the text, so one word with an underscore anywhere is
    // enough: "power_scheme missing" gives the general sentence, while "The plan is locked." is
    // shown as it is. An empty message also gives the general sentence.
    const QString m = e.message().trimmed();
    return m.isEmpty() || machineWord.match(m).hasMatch() ? QStringLiteral("Something went wrong. Nothing was changed.") : m;
}

// Sets errorDetail_ as a side effect, so a caller that assigns the result to error_ must not clear
// the detail afterwards.
QString GamerController::refusalSentence(const ControlException& e) {
    const QString text = sentence(e);
    // The detail stays empty when the sentence is the message itself, or the page would show the
    // same words twice.
    errorDetail_ = text == e.message() ? QString() : e.message().trimmed();
    return text;
}

QString GamerController::gameModeWord(const QString& state) {
    if (state == QLatin1String("on")) return QStringLiteral("On");
    if (state == QLatin1String("off")) return QStringLiteral("Off");
    if (state == QLatin1String("default")) return QStringLiteral("Windows default");
    if (state.isEmpty()) return QStringLiteral("not known");
    return QStringLiteral("Not known");
}

// A value without a text here comes back as the engine gave it: cooling "passive" is reworded,
// while cpu_max "80" stays "80".
QString GamerController::changeValue(const QString& what, const QString& value) {
    // Tested first, so an empty Game Mode in a change reads "not set" and not the "not known" of
    // gameModeWord.
    if (value.isEmpty()) return QStringLiteral("not set");
    if (what == QLatin1String("game_mode")) return gameModeWord(value);
    if (what == QLatin1String("cooling")) {
        if (value == QLatin1String("active")) return QStringLiteral("Fan first (Active)");
        if (value == QLatin1String("passive")) return QStringLiteral("Slow the CPU first (Passive)");
    }
    if (what == QLatin1String("cpu_boost")) {
        if (value == QLatin1String("aggressive")) return QStringLiteral("Aggressive");
        if (value == QLatin1String("off")) return QStringLiteral("Off");
        if (value == QLatin1String("on")) return QStringLiteral("On");
    }
    if (what == QLatin1String("cpu_max") && value == QLatin1String("full")) return QStringLiteral("Allow 100%");
    return value;
}

// "keep" stands for a setting left as it is. A setting added later has to be compared here too, or
// picking only that one would leave canPreview false.
bool GamerController::nothingPicked() const {
    const QString keep = QStringLiteral("keep");
    return plan_ == keep && gameMode_ == keep && cooling_ == keep && cpuBoost_ == keep && cpuMax_ == keep;
}

// Needs a status that was read at some time, so Preview stays shut after a failed first load.
bool GamerController::canPreview() const {
    return status_ && phase_ != GamerPhase::previewing && phase_ != GamerPhase::applying && !busy_ && !nothingPicked();
}

// setApproved stores the tick in whatever phase it comes, so the phase and the stored preview are
// checked here as well.
bool GamerController::canApply() const { return phase_ == GamerPhase::preview && approved_ && preview_ && !busy_; }

// Undo is open when a change was applied here or the status reports one that can be undone.
// reverted_ outweighs both, so after an undo a status that still says canRevert does not open it
// again; the next apply clears the flag.
bool GamerController::canRevert() const {
    return !reverted_ && (applied_ || (status_ && status_->canRevert)) && phase_ != GamerPhase::previewing &&
           phase_ != GamerPhase::applying && !busy_;
}

QFuture<void> GamerController::load() {
    busy_ = true;
    error_.reset();
    errorDetail_.clear();
    toolMissing_ = false;
    notify();
    auto done = newDone();
    whenDone(engine_->gamerStatus(), this, [this, done](QFuture<QJsonObject> f) {
        try {
            status_ = GamerStatus::fromJson(f.result());
            // Only the first load moves the phase. A reload while a preview is shown leaves that
            // preview and its phase in place.
            if (phase_ == GamerPhase::idle) phase_ = GamerPhase::loaded;
        } catch (...) {
            // A missing tool has the same code as other "io" failures, so the message has to tell
            // them apart. contains lets the phrase stand inside a longer text; if the engine's
            // wording changes, kPowerToolAbsent must follow, or this case gets the general
            // sentence below.
            auto r = refusalOf(std::current_exception());
            // A tool that failed says so in its own words; the page shows a sentence with those words behind it.
            toolMissing_ = r && r->code() == QLatin1String("io") && r->message().contains(QLatin1String(kPowerToolAbsent));
            if (toolMissing_) {
                error_ = QStringLiteral("Game boost needs the Windows power tool (powercfg.exe), and this PC does not have "
                                        "it, so Vorn cannot read or change power settings here. Nothing was changed.");
                errorDetail_ = r->message().trimmed();
            } else if (r && r->code() != QLatin1String("io")) {
                // The text that sentence has for "io" speaks of a change Windows did not make,
                // which does not fit a mere read, so "io" is kept out of this branch.
                error_ = refusalSentence(*r);
            } else {
                error_ = QStringLiteral("Vorn could not read your power settings.");
                errorDetail_ = r ? r->message() : QString();
            }
        }
        // Runs after success and failure alike, and before the future finishes, so a waiting
        // caller finds busy_ already cleared. After a failed reload an older status_ is still
        // there.
        busy_ = false;
        notify();
        done->finish();
    });
    return done->future();
}

// field refers to one of this object's five picks. Even picking the same word again drops the
// preview and the tick, because the token belongs to the settings that were previewed.
void GamerController::choose(QString& field, const QString& word) {
    field = word;
    // The previewing and applying phases are left alone, since their continuations set phase_ when
    // the reply arrives.
    if (phase_ == GamerPhase::preview || phase_ == GamerPhase::done) phase_ = GamerPhase::loaded;
    preview_.reset();
    result_.reset();
    revertResult_.reset();
    error_.reset();
    errorDetail_.clear();
    approved_ = false;
    notify();
}

void GamerController::setPlan(const QString& w) { choose(plan_, w); }
void GamerController::setGameMode(const QString& w) { choose(gameMode_, w); }
void GamerController::setCooling(const QString& w) { choose(cooling_, w); }
void GamerController::setCpuBoost(const QString& w) { choose(cpuBoost_, w); }
void GamerController::setCpuMax(const QString& w) { choose(cpuMax_, w); }

void GamerController::setApproved(bool value) {
    approved_ = value;
    notify();
}

QFuture<void> GamerController::requestPreview() {
    // The caller gets a finished future and can chain on it without asking canPreview first.
    // Nothing is changed and no signal goes out.
    if (!canPreview()) return readyVoid();
    phase_ = GamerPhase::previewing;
    error_.reset();
    errorDetail_.clear();
    // A tick belongs to one preview and must not carry over to the next.
    approved_ = false;
    result_.reset();
    revertResult_.reset();
    notify();
    // The picks as they are sent; a setter may change the members before the reply arrives.
    const QString p = plan_, g = gameMode_, c = cooling_, b = cpuBoost_, m = cpuMax_;
    auto done = newDone();
    whenDone(engine_->gamerPreview(p, g, c, b, m), this, [=, this](QFuture<QJsonObject> f) {
        try {
            GamerPreview preview = GamerPreview::fromJson(f.result());
            // apply sends these words back with the token, so they must be the ones this preview
            // was made for. If plan A is previewed and B picked before the reply comes, the stored
            // preview still says A.
            preview.plan = p;
            preview.gameMode = g;
            preview.cooling = c;
            preview.cpuBoost = b;
            preview.cpuMax = m;
            preview_ = preview;
            phase_ = GamerPhase::preview;
        } catch (...) {
            auto r = refusalOf(std::current_exception());
            // A preview from before this request may still be stored, since the start of the
            // request leaves it in place.
            preview_.reset();
            phase_ = GamerPhase::loaded;
            error_ = r ? refusalSentence(*r) : QStringLiteral("Vorn could not prepare the preview. Nothing was changed.");
        }
        notify();
        done->finish();
    });
    return done->future();
}

// A failed read is passed over and the older status_ stays, because the change it follows has
// already gone through. then runs in both cases; without that the caller's future would not
// finish.
void GamerController::rereadStatus(std::function<void()> then) {
    whenDone(engine_->gamerStatus(), this, [this, then](QFuture<QJsonObject> f) {
        try {
            status_ = GamerStatus::fromJson(f.result());
        } catch (...) {
        }
        then();
    });
}

QFuture<void> GamerController::apply() {
    if (!canApply()) return readyVoid();
    phase_ = GamerPhase::applying;
    error_.reset();
    errorDetail_.clear();
    notify();
    const GamerPreview p = *preview_;
    auto done = newDone();
    whenDone(engine_->gamerApply(p.plan, p.gameMode, p.cooling, p.cpuBoost, p.cpuMax, p.approvalToken), this,
             [this, done](QFuture<QJsonObject> f) {
                 try {
                     result_ = GamerResult::fromJson(f.result());
                 } catch (...) {
                     auto r = refusalOf(std::current_exception());
                     if (!r) {
                         error_ = QStringLiteral("Vorn could not finish the change. Check your settings and try again.");
                         // The preview and the tick are not cleared here, so the user can send the
                         // same approval again.
                         phase_ = GamerPhase::preview;
                     } else {
                         error_ = refusalSentence(*r);
                         const QString& code = r->code();
                         // True drops the preview and asks for a new one; false keeps it with its
                         // tick. After "busy" the flag turns false and the same preview can be
                         // applied again, while "token_expired" leaves it true, because the old
                         // token no longer serves.
                         bool toLoaded = true;
                         if (code == QLatin1String("restore_failed") || code == QLatin1String("cleanup_incomplete")) {
                             // The machine may be left partly changed and the saved settings stay: Undo is the
                             // way back. The preview's token is spent.
                             applied_ = true;
                             // Left true from an earlier undo, this flag would hold canRevert shut
                             // just when Undo is needed.
                             reverted_ = false;
                         } else if (code != QLatin1String("verify_failed") && code != QLatin1String("token_expired") &&
                                    code != QLatin1String("not_approved")) {
                             toLoaded = false;
                         }
                         if (toLoaded) {
                             phase_ = GamerPhase::loaded;
                             preview_.reset();
                             approved_ = false;
                         } else {
                             phase_ = GamerPhase::preview;
                         }
                     }
                     notify();
                     done->finish();
                     // Without this return a failed change would run the success steps below and
                     // be marked as applied.
                     return;
                 }
                 applied_ = true;
                 reverted_ = false;
                 phase_ = GamerPhase::done;
                 preview_.reset();
                 approved_ = false;
                 notify();
                 // The signal above shows the result at once, and a second one follows when the
                 // new status is in. The future finishes only after that, so a waiting caller sees
                 // the status as it was read after the change.
                 rereadStatus([this, done] {
                     notify();
                     done->finish();
                 });
             });
    return done->future();
}

QFuture<void> GamerController::revert() {
    if (!canRevert()) return readyVoid();
    // There is no phase for undoing, so busy_ alone keeps preview, apply and a second undo shut
    // meanwhile.
    busy_ = true;
    error_.reset();
    errorDetail_.clear();
    notify();
    auto done = newDone();
    whenDone(engine_->gamerRevert(), this, [this, done](QFuture<QJsonObject> f) {
        try {
            revertResult_ = GamerResult::fromJson(f.result());
        } catch (...) {
            auto r = refusalOf(std::current_exception());
            if (r) {
                error_ = refusalSentence(*r);
                if (r->code() == QLatin1String("nothing_to_revert")) {
                    // With nothing saved to go back to, the flags are set as after a completed
                    // undo, and Undo is no longer offered. Other refusals leave them as they were,
                    // so it can be tried again.
                    applied_ = false;
                    reverted_ = true;
                }
            } else {
                error_ = QStringLiteral("Vorn could not undo the change. Nothing else was changed.");
            }
            busy_ = false;
            notify();
            done->finish();
            return;
        }
        // The stored result and preview describe settings that the undo has just replaced. The
        // picks themselves stay.
        result_.reset();
        preview_.reset();
        applied_ = false;
        reverted_ = true;
        phase_ = GamerPhase::loaded;
        // busy_ is cleared only after the status has been read again, so no new preview starts
        // while the old values are still shown.
        rereadStatus([this, done] {
            busy_ = false;
            notify();
            done->finish();
        });
    });
    return done->future();
}

QFuture<void> GamerController::refreshThermal() {
    // Temperatures have their own flag and error, so a reading can run beside a preview or an
    // apply without touching error_. A second call during a reading returns a finished future at
    // once and does not wait for it.
    if (thermalBusy_) return readyVoid();
    thermalBusy_ = true;
    thermalError_.reset();
    notify();
    auto done = newDone();
    whenDone(engine_->gamerThermal(), this, [this, done](QFuture<QJsonObject> f) {
        try {
            thermal_ = GamerThermal::fromJson(f.result());
        } catch (...) {
            // Unlike status_, an old reading is not kept after a failure, so thermalView gives an
            // empty map and not old temperatures.
            thermal_.reset();
            thermalError_ = QStringLiteral("Vorn could not read the temperatures from Windows.");
        }
        thermalBusy_ = false;
        notify();
        done->finish();
    });
    return done->future();
}

QString GamerController::powerReach() const {
    if (status_) {
        const GamerProcessor& p = status_->processor;
        // One thing that can be set is enough: with no plans listed but cooling supported, the
        // answer is still "changes".
        const bool any = !status_->plans.isEmpty() || p.cooling.supported || p.cpuBoost.supported || p.cpuMax.supported;
        return any ? QStringLiteral("changes") : QStringLiteral("cannot");
    }
    // Without a status only a failed read has answered: the settings could not be read, so none can change.
    return error_ && !busy_ ? QStringLiteral("cannot") : QStringLiteral("unknown");
}

QVariantMap GamerController::statusView() const {
    if (!status_) return {};
    QVariantList plans, unsupported;
    for (const GamerPlan& p : status_->plans)
        plans.append(QVariantMap{{"guid", p.guid}, {"label", p.name + (p.active ? QStringLiteral(" (in use)") : QString())}});
    for (const GamerNotSupported& n : status_->notSupported) {
        const QString id = n.id.toLower();
        // Looks for a part of the id in lower case, and the first match wins: "GPU_Fan" holds both
        // "fan" and "gpu" and reads "Fan speed control". An id without a match serves as its own
        // title.
        const QString title = id.contains(QLatin1String("fan"))         ? QStringLiteral("Fan speed control")
                              : id.contains(QLatin1String("overclock")) ? QStringLiteral("Overclocking")
                              : id.contains(QLatin1String("gpu"))       ? QStringLiteral("GPU tuning")
                                                                        : n.id;
        unsupported.append(QVariantMap{{"id", n.id}, {"title", title}, {"reason", n.reason}});
    }
    const QString planName = status_->activePlanName();
    return {{"activePlan", QStringLiteral("Power plan: ") + (planName.isEmpty() ? QStringLiteral("not known") : planName)},
            {"gameMode", QStringLiteral("Game Mode: ") + gameModeWord(status_->gameMode)},
            {"plans", plans},
            {"note", status_->note},
            {"ultimateAvailable", status_->ultimateAvailable},
            {"coolingSupported", status_->processor.cooling.supported},
            {"boostSupported", status_->processor.cpuBoost.supported},
            {"capSupported", status_->processor.cpuMax.supported},
            {"notSupported", unsupported}};
}

QVariantMap GamerController::previewView() const {
    if (!preview_) return {};
    QVariantList changes;
    // For "cpu_boost" going from an empty value to "on", the line is the label followed by ": not
    // set → On".
    for (const GamerChange& c : preview_->changes)
        changes.append(QVariantMap{{"what", c.what},
                                   {"line", c.label() + QStringLiteral(": ") + changeValue(c.what, c.from) +
                                                QStringLiteral(" → ") + changeValue(c.what, c.to)}});
    return {{"changes", changes}, {"note", preview_->note}};
}

QVariantMap GamerController::resultView() const {
    if (!result_) return {};
    auto line = [](const char* head, const GamerSnapshot& s) {
        // head is read as Latin-1, so it must hold no other characters. Plan "Balanced" with Game
        // Mode "on" gives "After: Power plan: Balanced. Game Mode: On."
        return QString::fromLatin1(head) + QStringLiteral("Power plan: ") +
               (s.planName.isEmpty() ? QStringLiteral("not known") : s.planName) + QStringLiteral(". Game Mode: ") +
               gameModeWord(s.gameMode) + QLatin1Char('.');
    };
    return {{"before", line("Before: ", result_->before)},
            {"after", line("After: ", result_->after)},
            {"verified", result_->verified ? QStringLiteral("Checked: Windows reports these settings now.")
                                           : QStringLiteral("Not confirmed: Windows did not report these settings.")}};
}

QVariantMap GamerController::thermalView() const {
    if (!thermal_) return {};
    QVariantList zones;
    // Counted by index because a zone without a name is called after its place, starting from 1:
    // the first one at 45 degrees reads "Thermal zone 1: 45.0 C".
    for (int i = 0; i < thermal_->zones.size(); ++i) {
        const GamerThermalZone& z = thermal_->zones[i];
        zones.append((z.name.isEmpty() ? QStringLiteral("Thermal zone %1").arg(i + 1) : z.name) + QStringLiteral(": ") +
                     QString::number(z.celsius, 'f', 1) + QStringLiteral(" C"));
    }
    QString note = thermal_->note;
    // A note from the engine comes first. This text fills in only when there are no readings and
    // no note to explain it.
    if (!thermal_->available && note.isEmpty())
        note = QStringLiteral("Windows did not give Vorn any temperature readings on this PC.");
    // The processor line is an empty string when Windows gave no percentage. The test asks whether
    // a value is there and not how large it is, so 0 would still be shown.
    return {{"available", thermal_->available},
            {"zones", zones},
            {"cpu", thermal_->percentOfMaxFrequency
                        ? QStringLiteral("CPU running at %1% of its top speed").arg(*thermal_->percentOfMaxFrequency)
                        : QString()},
            {"note", note}};
}

}  // namespace vorn
