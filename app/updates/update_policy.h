// The update policy: from a verified feed document, the installed version and a few facts about this
// installation, one decision (offer, require, or why not). Pure functions; safe from any thread.
#pragma once

#include <QString>

#include <optional>

#include "updates/semver.h"
#include "updates/update_manifest.h"

namespace vorn {

enum class UpdateOutcome {
    upToDate,
    available,
    requiredUpdate,
    skipped,
    notYetInRollout,
    incompatibleOs,
    needsIntermediate,
    installedVersionWithdrawn
};
QString outcomeName(UpdateOutcome outcome);

struct UpdateDecision {
    UpdateOutcome outcome = UpdateOutcome::upToDate;
    std::optional<ReleaseInfo> release;
    QString message;
    bool required = false;
    bool offersDownload() const {
        return release && (outcome == UpdateOutcome::available || outcome == UpdateOutcome::requiredUpdate);
    }
};

// 0..9999: the first four bytes of SHA-256("vorn-rollout|<seed>|<version>") big-endian, modulo 10000.
int rolloutBucket(const QString& seed, const SemVer& version);
// rolloutPercent * 100, halves away from zero.
int rolloutThreshold(double percent);

UpdateDecision decide(const SemVer& current, const UpdateManifest& manifest, const QString& osVersion,
                      const QString& seed, const std::optional<SemVer>& skipped);

}  // namespace vorn
