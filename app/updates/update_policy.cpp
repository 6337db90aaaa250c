/*
 * Turns a feed document, the installed version and a few local facts into one update decision,
 * with no state kept between calls. The installed version is first tested against the withdrawn
 * list and the blocked floor, since either makes an update mandatory. A newer release then passes
 * its gates in a fixed order: operating system, intermediate version, the user's skip, staged
 * rollout. The first gate that refuses ends the decision. Rollout compares a bucket hashed from
 * seed and version with a threshold, both on a scale of 10000.
 */
#include "updates/update_policy.h"

#include <cmath>

#include "updates/update_crypto.h"

namespace vorn {

QString outcomeName(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::upToDate: return QStringLiteral("upToDate");
        case UpdateOutcome::available: return QStringLiteral("available");
        case UpdateOutcome::requiredUpdate: return QStringLiteral("requiredUpdate");
        case UpdateOutcome::skipped: return QStringLiteral("skipped");
        case UpdateOutcome::notYetInRollout: return QStringLiteral("notYetInRollout");
        case UpdateOutcome::incompatibleOs: return QStringLiteral("incompatibleOs");
        case UpdateOutcome::needsIntermediate: return QStringLiteral("needsIntermediate");
        case UpdateOutcome::installedVersionWithdrawn: return QStringLiteral("installedVersionWithdrawn");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new outcome lacks a name.
    return QString();
}

// The same seed and version give the same bucket, so an installation admitted at 10 percent stays
// admitted at 25. Hashing the version in gives each release its own order of installations.
int rolloutBucket(const QString& seed, const SemVer& version) {
    const QByteArray text = QByteArrayLiteral("vorn-rollout|") + seed.toLatin1() + '|' + version.toString().toLatin1();
    const QByteArray digest = sha256(text);
    // The quint8 step matters where char is signed: a byte such as 0xFF would otherwise widen with
    // ones and overwrite the higher bytes. Bytes 00 01 00 00 give 65536, so bucket 5536.
    const quint32 n = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                      (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    return int(n % 10000u);
}

// A bucket is admitted when it is below this value: 12.5 gives 1250 and admits 0 to 1249, 0 admits
// none, and 100 gives 10000, above the highest bucket. Rounding is needed because 0.29 * 100 comes
// out just under 29.
int rolloutThreshold(double percent) { return int(std::round(percent * 100)); }

UpdateDecision decide(const SemVer& current, const UpdateManifest& manifest, const QString& osVersion,
                      const QString& seed, const std::optional<SemVer>& skipped) {
    // Strictly below: with a floor of 2.0.0, version 1.9.9 is blocked and 2.0.0 is not.
    const bool blocked = manifest.blockedBelow && current < *manifest.blockedBelow;
    bool withdrawn = false;
    for (const SemVer& w : manifest.withdrawn) withdrawn = withdrawn || w == current;
    const bool mustUpdate = blocked || withdrawn;

    UpdateDecision d;
    if (manifest.latest && manifest.latest->version > current) {
        const ReleaseInfo& release = *manifest.latest;
        const QString version = release.version.toString();
        // Set before the gates, so a refusal still carries the release it refers to;
        // offersDownload() also checks the outcome.
        d.release = release;
        // This gate and the next hold for critical and mandatory updates too.
        if (release.minimumOs && compareDotted(osVersion, *release.minimumOs) < 0) {
            d.outcome = UpdateOutcome::incompatibleOs;
            d.message = version + QStringLiteral(" needs ") + *release.minimumOs +
                        QStringLiteral(" or later; this computer runs ") + osVersion + u'.';
            return d;
        }
        if (release.minimumFromVersion && current < *release.minimumFromVersion) {
            d.outcome = UpdateOutcome::needsIntermediate;
            d.message = version + QStringLiteral(" can only be installed from ") + release.minimumFromVersion->toString() +
                        QStringLiteral(" or later. Install the latest full release from the website first.");
            return d;
        }
        // A critical release, or an installed version that must go, ignores both the user's skip
        // and the rollout.
        if (!release.critical && !mustUpdate) {
            if (skipped && *skipped == release.version) {
                d.outcome = UpdateOutcome::skipped;
                d.message = QStringLiteral("You skipped ") + version + u'.';
                return d;
            }
            if (rolloutBucket(seed, release.version) >= rolloutThreshold(release.rolloutPercent)) {
                d.outcome = UpdateOutcome::notYetInRollout;
                d.message = version + QStringLiteral(" is rolling out gradually and has not reached this computer yet.");
                return d;
            }
        }
        // A critical release alone stays "available" and is not marked required.
        d.outcome = mustUpdate ? UpdateOutcome::requiredUpdate : UpdateOutcome::available;
        d.required = mustUpdate;
        if (withdrawn) d.message = QStringLiteral("This version was withdrawn.");
        else if (blocked) d.message = QStringLiteral("This version is no longer supported.");
        return d;
    }
    if (!mustUpdate) return d;
    // Also the outcome for a blocked version; only the message tells the two apart. No release is
    // set, so nothing is offered for download.
    d.outcome = UpdateOutcome::installedVersionWithdrawn;
    d.required = true;
    d.message = withdrawn ? QStringLiteral("This version (") + current.toString() +
                                QStringLiteral(") was withdrawn. A corrected release has not been published yet; Vorn "
                                               "will offer it as soon as it is.")
                          : QStringLiteral("This version is no longer supported. A newer release has not been published yet.");
    return d;
}

}  // namespace vorn
