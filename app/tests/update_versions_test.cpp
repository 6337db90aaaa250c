// Versions and the updater's build settings: semantic-version parsing and precedence, the loose comparison
// of operating-system versions, the platform id and the feed address.
#include <gtest/gtest.h>

#include "updates/semver.h"
#include "updates/update_config.h"

using namespace vorn;

// Pins down which version texts parse and how they rank, how operating-system versions compare,
// and which platforms and addresses the updater accepts. Most checks are tables run through one
// loop, with the row's text in the failure message so that the failing row can be told apart. A
// new rule usually needs only a new row, except for the precedence chain, where the position of an
// entry is itself the expectation.
TEST(SemVer, ParsesTrimmedTextsAndRefusesOthers) {
    struct Case {
        const char* text;
        const char* form;  // nullptr: a format error
    } cases[] = {
        {" 1.2.3 ", "1.2.3"},         {"1.2", nullptr},           {"v1.2.3", nullptr},
        {"1.2.3-", nullptr},          {"1.2.3+", nullptr},        {"1.2.3-a..b", "1.2.3-a..b"},
        {"1.0.0+build.7", "1.0.0"},   {"1.2.3-rc.1+x", "1.2.3-rc.1"},
        {"99999999999999999999.0.0", nullptr},  // beyond 64 bits
        {"١.٢.٣", nullptr},           // digits of another script are not decimal digits here
    };
    // The form is what toString gives back, not the input: build metadata is accepted and dropped,
    // so "1.2.3-rc.1+x" becomes "1.2.3-rc.1". A bare "-" or "+" at the end is refused, yet an
    // empty part between two dots is kept.
    for (const Case& c : cases) {
        const std::optional<SemVer> v = SemVer::tryParse(QString::fromUtf8(c.text));
        if (!c.form) {
            EXPECT_FALSE(v) << c.text;
            continue;
        }
        // Stops the test here, because the next line dereferences the value.
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->toString(), QLatin1String(c.form)) << c.text;
    }
    const SemVer empty = SemVer::parse(QStringLiteral("1.2.3-a..b"));
    EXPECT_EQ(empty.preRelease(), (QStringList{"a", "", "b"}));
    try {
        SemVer::parse(QStringLiteral("v1"));
        // Reached only when parse does not throw.
        FAIL();
    } catch (const VersionFormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("not a semantic version"));
        EXPECT_EQ(e.source(), QStringLiteral("v1"));
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Listed from lowest to highest, and each entry is compared with its neighbour in both
    // directions. A longer pre-release ranks above its own prefix, and a release above its
    // pre-releases.
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        const SemVer a = SemVer::parse(chain[i]), b = SemVer::parse(chain[i + 1]);
        EXPECT_LT(a.compareTo(b), 0) << chain[i] << " < " << chain[i + 1];
        EXPECT_GT(b.compareTo(a), 0);
        EXPECT_TRUE(a <= b);
    }
    // Numeric parts compare as numbers, since as text "10" would come before "2". A numeric part
    // ranks below one with letters.
    EXPECT_TRUE(SemVer::parse("1.0.0-2") < SemVer::parse("1.0.0-10"));
    EXPECT_TRUE(SemVer::parse("1.0.0-10") < SemVer::parse("1.0.0-a"));
    EXPECT_TRUE(SemVer::parse("1.0.0+build.7") == SemVer::parse("1.0.0"));
    // Versions that compare equal must hash equal, so build metadata stays out of the hash too.
    EXPECT_EQ(SemVer::parse("1.0.0+a").hashCode(), SemVer::parse("1.0.0").hashCode());
}

TEST(CompareDotted, CountsEveryRunOfDigits) {
    // Text around the digits is ignored and missing parts count as zero: "Build 9" is 9 against
    // 10, which gives -1, and "10" equals "10.0". The result must be exactly -1, 0 or 1, not just
    // any negative or positive number.
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"10", "10.0", 0},   {"", "0", 0},          {"Build 9", "10", -1},
                 {"10.0.2", "10.0", 1}, {"10.0.19045", "10.0.22000", -1}, {"6.1", "10", -1}};
    for (const Case& c : cases) EXPECT_EQ(compareDotted(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(UpdateConfig, PlatformAndAddresses) {
    EXPECT_EQ(platformIdFor("windows x86_64 (x64)"), "windows-x64");
    EXPECT_EQ(platformIdFor("Windows_X64"), "windows-x64");
    EXPECT_EQ(platformIdFor("windows arm64"), "unsupported");
    // A Linux or macOS build must never be offered the Windows installer.
    EXPECT_EQ(platformIdFor("linux x86_64 (x64)"), "unsupported");

    const UpdateConfig c = UpdateConfig::make("https://updates.example.test/", "key", "windows-x64", "0.1.16");
    // The trailing slash is dropped, so the manifest address gets no double slash before "v1".
    EXPECT_EQ(c.baseUrl, "https://updates.example.test");
    EXPECT_TRUE(c.enabled());
    EXPECT_FALSE(c.allowLocalHttp);
    EXPECT_EQ(c.manifestUri("alpha").toString(), "https://updates.example.test/v1/update/alpha/windows-x64.json");
    EXPECT_EQ(c.defaultChannel, "alpha");

    EXPECT_FALSE(UpdateConfig::make("", "key", "windows-x64", "0.1.16").enabled());
    EXPECT_FALSE(UpdateConfig::make("https://u.test", "key", "unsupported", "0.1.16").enabled());
    EXPECT_TRUE(UpdateConfig::make("http://127.0.0.1:8080", "k", "windows-x64", "0.1.16").allowLocalHttp);
    // The host decides this, not the scheme, so https on localhost sets it too. The whole host
    // name must match; beginning with "localhost" is not enough.
    EXPECT_TRUE(UpdateConfig::make("https://localhost", "k", "windows-x64", "0.1.16").allowLocalHttp);
    EXPECT_FALSE(UpdateConfig::make("https://localhost.evil.test", "k", "windows-x64", "0.1.16").allowLocalHttp);

    // The build settings of this build.
    const UpdateConfig built = UpdateConfig::fromEnvironment();
    // Has to be raised together with the version the build is given.
    EXPECT_EQ(built.version, "0.1.16");
}

TEST(UpdateConfig, SafeUrls) {
    struct Case {
        const char* url;
        bool allowLocal;
        bool safe;
    } cases[] = {
        {"https://cdn.example.test/a.exe", false, true}, {"http://cdn.example.test/a.exe", true, false},
        {"http://127.0.0.1:9/a.exe", true, true},        {"http://127.0.0.1:9/a.exe", false, false},
        {"http://localhost/a.exe", true, true},           {"ftp://127.0.0.1/a.exe", true, false},
        {"https:///nohost", false, false},                {"file:///etc/passwd", true, false},
    };
    // allowLocal opens up plain http for the local host and nothing more: http to another host,
    // ftp and file addresses stay refused with it on.
    for (const Case& c : cases) EXPECT_EQ(isSafeUpdateUrl(QUrl(c.url), c.allowLocal), c.safe) << c.url;
}
