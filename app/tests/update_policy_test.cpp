// The update policy: the rollout bucket of the worked example, the threshold rounding and the decision table.
#include <gtest/gtest.h>

#include "updates/update_policy.h"

using namespace vorn;

namespace {

// The bucket is computed from this seed and the version, so the expected 1877 and the two
// decisions around it hold for this text only.
const QString kSeed = QStringLiteral("0123456789abcdef0123456789abcdef");

// The defaults describe a release open to everyone and not critical, so a row states only what it
// is about. The artifact is filled in with a well-formed hash of 64 digits and a size above zero.
ReleaseInfo release(const char* version, double percent = 100, bool critical = false) {
    ReleaseInfo r;
    r.version = SemVer::parse(version);
    r.rolloutPercent = percent;
    r.critical = critical;
    r.artifact.kind = "exe";
    r.artifact.url = "https://cdn.example.test/x.exe";
    r.artifact.size = 10;
    r.artifact.sha256 = QString(64, u'a');
    return r;
}

// Passing no release gives a feed without an offer, which the table uses for its "no release"
// rows. Nothing is withdrawn or blocked until the caller sets it.
UpdateManifest manifestWith(std::optional<ReleaseInfo> latest) {
    UpdateManifest m;
    m.channel = "alpha";
    m.platform = "windows-x64";
    m.latest = std::move(latest);
    return m;
}

}  // namespace

TEST(Rollout, WorkedExample) {
    EXPECT_EQ(rolloutBucket(kSeed, SemVer::parse("0.1.17")), 1877);
    // The threshold is the percent times 100, rounded. Rounding matters because a value such as
    // 18.77 has no exact binary form and truncation could lose one step.
    EXPECT_EQ(rolloutThreshold(18.77), 1877);
    EXPECT_EQ(rolloutThreshold(18.78), 1878);
    EXPECT_EQ(rolloutThreshold(12.5), 1250);
    EXPECT_EQ(rolloutThreshold(100), 10000);
    EXPECT_EQ(rolloutThreshold(0), 0);
    // 0.005 times 100 is 0.5, which becomes 1 and not 0.
    EXPECT_EQ(rolloutThreshold(0.005), 1);  // halves away from zero

    const SemVer current = SemVer::parse("0.1.16");
    // A computer is in the rollout when its bucket is strictly below the threshold. Bucket 1877
    // against threshold 1877 has to wait, and one hundredth of a percent more gives 1878 and lets
    // it in.
    EXPECT_EQ(decide(current, manifestWith(release("0.1.17", 18.77)), "10.0", kSeed, {}).outcome,
              UpdateOutcome::notYetInRollout);
    EXPECT_EQ(decide(current, manifestWith(release("0.1.17", 18.78)), "10.0", kSeed, {}).outcome,
              UpdateOutcome::available);
    // Stable per seed and version; another version draws another bucket.
    EXPECT_EQ(rolloutBucket(kSeed, SemVer::parse("0.1.17")), rolloutBucket(kSeed, SemVer::parse("0.1.17+b")));
    // The version is part of the draw, so a computer that comes late for one release need not be
    // late for the next. Build metadata does not count, as the check above shows.
    EXPECT_NE(rolloutBucket(kSeed, SemVer::parse("0.1.17")), rolloutBucket(kSeed, SemVer::parse("0.1.18")));
}

TEST(Decide, Table) {
    // The rows also fix which rule wins. An unsuitable system beats a required update, a required
    // update ignores the rollout, and a critical release ignores both the rollout and an earlier
    // skip. When a version is both withdrawn and blocked, the withdrawal supplies the message.
    struct Case {
        const char* name;
        std::optional<ReleaseInfo> latest;
        QList<SemVer> withdrawn;
        // Versions lower than this are no longer supported: 0.1.16 lies below 0.2.0, so the
        // installed version is blocked in the rows that set it.
        std::optional<SemVer> blockedBelow;
        QString os;
        std::optional<SemVer> skipped;
        UpdateOutcome outcome;
        // Stays true when there is no release to install, because the installed version is
        // unusable either way.
        bool required;
        // A release is also handed back when it cannot be installed now, as when it is skipped,
        // waiting for rollout or unsuitable for the system. It is absent when the program is up to
        // date or nothing has been published.
        bool hasRelease;
        QString message;
    };
    // The system version is compared part by part: 10.0.19045 agrees in the first two parts and
    // falls short in the third.
    ReleaseInfo needsOs = release("0.2.0");
    needsOs.minimumOs = "10.0.22000";
    // The installed 0.1.16 is lower than the 0.2.0 this release demands as a starting point, so
    // the direct step is refused.
    ReleaseInfo needsFrom = release("0.3.0");
    needsFrom.minimumFromVersion = SemVer::parse("0.2.0");
    const Case cases[] = {
        {"same version", release("0.1.16"), {}, {}, "10.0", {}, UpdateOutcome::upToDate, false, false, ""},
        {"older release", release("0.1.2"), {}, {}, "10.0", {}, UpdateOutcome::upToDate, false, false, ""},
        {"no release", std::nullopt, {}, {}, "10.0", {}, UpdateOutcome::upToDate, false, false, ""},
        {"newer", release("0.1.17"), {}, {}, "10.0", {}, UpdateOutcome::available, false, true, ""},
        {"withdrawn, rollout 0", release("0.1.17", 0), {SemVer::parse("0.1.16")}, {}, "10.0", {},
         UpdateOutcome::requiredUpdate, true, true, "This version was withdrawn."},
        {"blocked, no release", std::nullopt, {}, SemVer::parse("0.2.0"), "10.0", {},
         UpdateOutcome::installedVersionWithdrawn, true, false,
         "This version is no longer supported. A newer release has not been published yet."},
        {"withdrawn, no release", std::nullopt, {SemVer::parse("0.1.16+x")}, {}, "10.0", {},
         UpdateOutcome::installedVersionWithdrawn, true, false,
         "This version (0.1.16) was withdrawn. A corrected release has not been published yet; Vorn will offer it "
         "as soon as it is."},
        {"blocked and withdrawn", release("0.2.0"), {SemVer::parse("0.1.16")}, SemVer::parse("0.2.0"), "10.0", {},
         UpdateOutcome::requiredUpdate, true, true, "This version was withdrawn."},
        {"blocked", release("0.2.0"), {}, SemVer::parse("0.2.0"), "10.0", {}, UpdateOutcome::requiredUpdate, true, true,
         "This version is no longer supported."},
        {"skipped", release("0.1.17"), {}, {}, "10.0", SemVer::parse("0.1.17"), UpdateOutcome::skipped, false, true,
         "You skipped 0.1.17."},
        {"skipped but critical", release("0.1.17", 100, true), {}, {}, "10.0", SemVer::parse("0.1.17"),
         UpdateOutcome::available, false, true, ""},
        {"critical ignores rollout", release("0.1.17", 0, true), {}, {}, "10.0", {}, UpdateOutcome::available, false,
         true, ""},
        {"rollout 0", release("0.1.17", 0), {}, {}, "10.0", {}, UpdateOutcome::notYetInRollout, false, true,
         "0.1.17 is rolling out gradually and has not reached this computer yet."},
        {"os too old, even when withdrawn", needsOs, {SemVer::parse("0.1.16")}, {}, "10.0.19045", {},
         UpdateOutcome::incompatibleOs, false, true, "0.2.0 needs 10.0.22000 or later; this computer runs 10.0.19045."},
        {"needs intermediate", needsFrom, {}, {}, "10.0", {}, UpdateOutcome::needsIntermediate, false, true,
         "0.3.0 can only be installed from 0.2.0 or later. Install the latest full release from the website first."},
    };
    // Versions compare by number, not as text: 0.1.2 is older than 0.1.16 because 2 is less than
    // 16, although as text it would sort after it.
    const SemVer current = SemVer::parse("0.1.16");
    for (const Case& c : cases) {
        UpdateManifest m = manifestWith(c.latest);
        m.withdrawn = c.withdrawn;
        m.blockedBelow = c.blockedBelow;
        const UpdateDecision d = decide(current, m, c.os, kSeed, c.skipped);
        // Comparing the names rather than the enum values makes a failed row readable.
        EXPECT_EQ(outcomeName(d.outcome), outcomeName(c.outcome)) << c.name;
        EXPECT_EQ(d.required, c.required) << c.name;
        EXPECT_EQ(bool(d.release), c.hasRelease) << c.name;
        EXPECT_EQ(d.message, c.message) << c.name;
    }
}
