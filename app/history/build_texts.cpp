/*
 * Composes the sentences shown about what this build changes, what it reaches over the network and
 * what it leaves out. The functions that take an argument choose between fixed wordings, so either
 * variant can be produced whatever the configuration is. Their overloads without one take the
 * answer from `UpdateConfig::fromEnvironment()`, except `controlStatement()`, which passes a fixed
 * word. The `BuildTexts` getters at the end hand the configured variants to QML. Nothing is stored
 * here, so the functions can be called in any order.
 */
#include "history/build_texts.h"

#include "service/build_identity.h"
#include "updates/update_config.h"

namespace vorn {

// The match is exact and case-sensitive, and any word other than the two tested gets the
// conditional wording: "unknown", an empty string and "Changes" all read as "only where this PC
// offers them".
QString controlStatement(const QString& power) {
    const QString moves = QStringLiteral("This build moves files only into its holding folder, and only after you approve a "
                                         "cleanup; it deletes them for good only after a second approval. ");
    const QString boost =
        power == QLatin1String("changes")
            ? QStringLiteral("Game boost changes power settings and puts them back on request. ")
        : power == QLatin1String("cannot")
            ? QStringLiteral("Game boost cannot read or change power settings on this PC, so it changes nothing here. ")
            : QStringLiteral("Game boost changes power settings only where this PC offers them, and puts them back on "
                             "request. ");
    // The parts are joined without separators, so `moves` and every form of `boost` must end in a
    // space.
    return moves + boost + QStringLiteral("Vorn never quits apps.");
}

// Claims neither ability nor inability, so the text holds before any status has been read.
QString controlStatement() { return controlStatement(QStringLiteral("unknown")); }

QString storageCardSubtitle() {
    return QStringLiteral("Volumes are measured live. Scans read sizes and names only; only Clean up moves files, into "
                          "Vorn's holding folder, after you approve.");
}

QString appearanceSubtitle() {
    // The choice is kept in memory only: a restart opens in Auto again.
    return QStringLiteral("Auto follows your Windows setting. Light and Dark last until you close Vorn, which opens in Auto.");
}

QString settingsSubtitle(bool updates) {
    return updates ? QStringLiteral("Appearance, history, updates and what this build can do. Everything here applies to "
                                    "this computer only.")
                   : QStringLiteral("Appearance, history and what this build can do. Everything here applies to this "
                                    "computer only.");
}

bool updatesConfigured() { return UpdateConfig::fromEnvironment().enabled(); }

// Looks at the address alone, whereas `updatesConfigured()` relies on `enabled()`, so this can be
// true while that is false.
bool serviceConfigured() { return !UpdateConfig::fromEnvironment().baseUrl.isEmpty(); }

QString reachStatement(bool updates, bool service) {
    const QString reads = QStringLiteral(
        "Vorn reads the folders you choose and, for Clean up, the cache, temporary and download folders it lists. ");
    // A check that finds a newer version downloads it at once, and feedback and usage counts go to the same
    // service address: the sentence names every use the build has.
    if (updates)
        return reads + QStringLiteral("It goes online only to ask the update feed whether a newer version exists, when you "
                                      "press Check now or switch automatic checks on, and to download that version; and "
                                      "to send feedback or usage counts when you press Send, with exactly what their "
                                      "previews show.");
    // Reached only without updates. The order matters because the updates sentence already covers
    // feedback and usage counts: (true, true) returns above, and testing `service` first would
    // drop the update check from that text. With (true, false) `service` is ignored.
    if (service)
        return reads + QStringLiteral("It goes online only to send feedback or usage counts when you press Send, with "
                                      "exactly what their previews show.");
    return reads + QStringLiteral("It makes no network connections in this alpha.");
}

QString reachStatement() { return reachStatement(updatesConfigured(), serviceConfigured()); }

// The list has two entries in either case; the flag changes only the second, from automatic
// installing to the whole of updating.
QStringList unavailableInThisBuild(bool updates) {
    return {QStringLiteral("Fan, clock and voltage control (no supported interface on this PC)"),
            updates ? QStringLiteral("Automatic installing of updates (Vorn checks the update list, downloads and "
                                     "verifies an update, and you run the installer yourself)")
                    : QStringLiteral("Checking for, downloading and installing updates (this build has no update "
                                     "service)")};
}

QStringList unavailableInThisBuild() { return unavailableInThisBuild(updatesConfigured()); }

QString aboutBuildText(bool updates) {
    return QStringLiteral("Vorn ") + QLatin1String(kAppVersion) + QStringLiteral(". ") +
           (updates ? QStringLiteral("Use Check now under Updates to see whether a newer version is available.")
                    : QStringLiteral("This build does not check for updates: it has no update service."));
}

QString aboutBuildText() { return aboutBuildText(updatesConfigured()); }

QString intelligenceStatement(bool service) {
    // Left without a full stop because both endings continue it: one adds " unless you choose…"
    // with its leading space, the other just the stop.
    const QString rules = QStringLiteral(
        "Everything Vorn concludes is calculated on this computer from recorded measurements using fixed rules and "
        "statistics. No artificial-intelligence service is used and nothing about your device is sent anywhere");
    // Without a service the feedback sheet only copies the message, so there is no sending to speak of.
    return rules + (service ? QStringLiteral(" unless you choose to send feedback, and then you see exactly what is "
                                             "included first.")
                            : QStringLiteral("."));
}

QString intelligenceStatement() { return intelligenceStatement(serviceConfigured()); }

// These getters back properties declared CONSTANT, so QML bindings do not look for later changes:
// the configuration behind them has to stay the same while the app runs.
QString BuildTexts::version() const { return QLatin1String(kAppVersion); }
QString BuildTexts::about() const { return aboutBuildText(); }
QString BuildTexts::reach() const { return reachStatement(); }
QStringList BuildTexts::unavailable() const { return unavailableInThisBuild(); }
QString BuildTexts::intelligence() const { return intelligenceStatement(); }

}  // namespace vorn
