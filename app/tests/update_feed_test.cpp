// The signed feed: envelope and signature checks, the payload reader and its range checks, the release notes.
#include <gtest/gtest.h>

#include <functional>

#include "update_signing_kit.h"
#include "updates/update_manifest.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Each test builds a payload, signs it and hands the envelope to verifyManifest together with a
// matching request. GoogleTest creates a new fixture object per test, so key pairs are not shared
// between tests. A test changes one thing at a time and compares the exact rejection name, often
// with its message, so rewording a message in the reader breaks these tests too.
class FeedTest : public ::testing::Test {
protected:
    // request() hands out the public half of this same key, so an envelope passes the signature
    // check only if it was signed with it.
    SigningKey key = SigningKey::generate();

    // The channel and platform must agree with what payload() writes by default, or every case
    // would end as wrongTarget. The clock is the constant kTestNowMs, which keeps the expiry and
    // issue time checks independent of the day the tests run.
    VerifyRequest request(qint64 lastSequence = 0) const {
        VerifyRequest r;
        r.publicKeyBase64 = key.publicBase64();
        r.expectedChannel = "alpha";
        r.expectedPlatform = "windows-x64";
        r.lastSequence = lastSequence;
        r.nowMs = kTestNowMs;
        return r;
    }

    // The 1000 filler bytes give the artifact its size, which is the 1000 that
    // AcceptsAGoodFeedAndReadsIt expects. The default sequence of 10 lies above the 0 that
    // request() reports as last seen.
    QJsonObject withRelease(qint64 sequence = 10) const {
        const QByteArray installer(1000, 'x');
        return payload(sequence, releaseObject("0.1.17", artifactFor(installer, "https://cdn.example.test/v.exe")));
    }

    // The rejection and message, or "accepted".
    std::pair<QString, QString> outcome(const QByteArray& body, const VerifyRequest& r) const {
        // Turning exceptions into plain pairs lets the tables compare success and failure in the
        // same way. The rejection handler stands before the general one because handlers are tried
        // in order. An exception of another type passes through and fails the test.
        try {
            verifyManifest(body, r);
            return {"accepted", ""};
        } catch (const UpdateVerificationException& e) {
            return {rejectionName(e.rejection()), e.message()};
        } catch (const VornError& e) {
            return {"error", e.message()};
        }
    }
};

// Replaces the second character of the quoted value that follows the marker: the offset of 2 skips
// the opening quote and the first character. The marker must be present and the JSON must have no
// blank after the colon. Swapping A for B, or anything else for A, guarantees a real change that
// stays within the base64 alphabet, so the signature still decodes but to other bytes. The
// envelope is taken by value, so the caller's copy stays intact.
QByteArray flipByteIn(QByteArray envelope, const QByteArray& after) {
    const qsizetype at = envelope.indexOf(after);
    envelope[at + after.size() + 2] = envelope[at + after.size() + 2] == 'A' ? 'B' : 'A';
    return envelope;
}

}  // namespace

TEST_F(FeedTest, AcceptsAGoodFeedAndReadsIt) {
    const UpdateManifest m = verifyManifest(signedEnvelope(key, withRelease()), request());
    EXPECT_EQ(m.channel, "alpha");
    EXPECT_EQ(m.sequence, 10);
    ASSERT_TRUE(m.latest);
    EXPECT_EQ(m.latest->version.toString(), "0.1.17");
    EXPECT_EQ(m.latest->artifact.size, 1000);
    EXPECT_EQ(m.latest->notes, (QStringList{"Faster scans.", "Fixes a crash."}));
    EXPECT_EQ(m.latest->rolloutPercent, 100);
}

TEST_F(FeedTest, RefusesTamperedFeeds) {
    const SigningKey other = SigningKey::generate();
    const QByteArray good = signedEnvelope(key, withRelease());
    // The bare signed text is kept so that rows can pair a genuine signature with a different
    // text. The extra blank row shows that the signature covers the exact bytes: the JSON would
    // parse to the same values and is refused all the same.
    const QByteArray goodText = QJsonDocument(withRelease()).toJson(QJsonDocument::Compact);

    // The withdrawn entry carries build metadata and the release does not, yet the feed must be
    // refused. Matching therefore ignores the part after the plus sign.
    QJsonObject withdrawnRelease = withRelease();
    withdrawnRelease.insert("withdrawn", QJsonArray{"0.1.17+rebuilt"});
    QJsonObject withdrawnSelf = withRelease();
    withdrawnSelf.insert("withdrawn", QJsonArray{"0.1.16"});

    // Each row names the sequence already seen, the expected rejection and its full message. The
    // expired row sets expiresAt equal to the current time, so a feed is already expired at that
    // very millisecond. The row with a changed format keeps its valid signature, since the format
    // name lies outside the signed text, and must still be refused.
    struct Case {
        const char* name;
        // A function rather than a finished envelope, so each row can change its own copy and sign
        // it again when the loop reaches it. The lambdas capture by reference and must run while
        // the locals above are alive.
        std::function<QByteArray()> body;
        qint64 lastSequence;
        const char* rejection;
        QString message;
    } cases[] = {
        {"payload byte changed", [&] { QByteArray t = goodText; t.replace("0.1.17", "0.1.18"); return envelopeOf(t, key.sign(goodText)); },
         0, "badSignature", "signature does not match the embedded update key"},
        {"signature byte changed", [&] { return flipByteIn(good, "\"signature\":"); }, 0, "badSignature",
         "signature does not match the embedded update key"},
        {"extra blank in signed text", [&] { return envelopeOf(goodText + " ", key.sign(goodText)); }, 0, "badSignature",
         "signature does not match the embedded update key"},
        {"wrong key", [&] { return signedEnvelope(other, withRelease()); }, 0, "badSignature",
         "signature does not match the embedded update key"},
        {"signature not base64", [&] { QByteArray b = good; b.replace("\"signature\":\"", "\"signature\":\"%%"); return b; }, 0,
         "badSignature", "signature does not match the embedded update key"},
        {"another channel", [&] { return signedEnvelope(key, payload(10, QJsonValue::Null, "beta")); }, 0, "wrongTarget",
         "manifest is for beta/windows-x64"},
        {"another platform", [&] { return signedEnvelope(key, payload(10, QJsonValue::Null, "alpha", "macos-arm64")); }, 0,
         "wrongTarget", "manifest is for alpha/macos-arm64"},
        {"expired", [&] { QJsonObject p = payload(); p["expiresAt"] = isoAt(kTestNowMs); return signedEnvelope(key, p); }, 0,
         "expired", "expired 2030-01-15T12:00:00.000Z"},
        {"issued 601 s ahead", [&] { QJsonObject p = payload(); p["issuedAt"] = isoAt(kTestNowMs + 601'000); return signedEnvelope(key, p); },
         0, "notYetValid", "issued in the future"},
        {"lower sequence", [&] { return signedEnvelope(key, payload(9)); }, 10, "replayed", "sequence 9 is older than 10 already seen"},
        {"format changed", [&] { QByteArray b = good; b.replace("vorn-update-envelope-1", "vorn-update-envelope-2"); return b; }, 0,
         "malformed", "not an update envelope"},
        {"not JSON", [] { return QByteArray("{not json"); }, 0, "malformed", "not JSON"},
        {"invalid UTF-8", [] { return QByteArray("{\"format\":\"\xff\"}"); }, 0, "malformed", "not JSON"},
        {"signed text not JSON", [&] { return envelopeOf("[1,2", key.sign("[1,2")); }, 0, "malformed", "signed text is not JSON"},
        {"schema 2", [&] { QJsonObject p = payload(); p["schema"] = 2; return signedEnvelope(key, p); }, 0, "unsupportedSchema",
         "schema 2"},
        {"withdrawn release", [&] { return signedEnvelope(key, withdrawnRelease); }, 0, "malformed",
         "latest release 0.1.17 is withdrawn"},
        {"no schema", [&] { QJsonObject p = payload(); p.remove("schema"); return signedEnvelope(key, p); }, 0,
         "unsupportedSchema", "schema null"},
    };
    for (const Case& c : cases) {
        const auto [rejection, message] = outcome(c.body(), request(c.lastSequence));
        EXPECT_EQ(rejection, QLatin1String(c.rejection)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    // A withdrawn installed version is no rejection: the feed is read and the policy requires the update.
    EXPECT_EQ(outcome(signedEnvelope(key, withdrawnSelf), request()).first, "accepted");
}

TEST_F(FeedTest, TimesAndSequencesAtTheirEdges) {
    // Signs a payload that differs only in issuedAt and returns just the rejection name, leaving
    // the message out of the comparison.
    auto issued = [&](qint64 ms) {
        QJsonObject p = payload();
        p["issuedAt"] = isoAt(ms);
        return outcome(signedEnvelope(key, p), request()).first;
    };
    // The two checks lie one second either side of the ten minute mark: 599 s ahead is tolerated
    // as clock difference, 601 s is not. The exact mark itself is left untested.
    EXPECT_EQ(issued(kTestNowMs + 599'000), "accepted");
    EXPECT_EQ(issued(kTestNowMs + 601'000), "notYetValid");
    // A sequence equal to the last one seen passes, so the same feed can be fetched repeatedly.
    // Only a lower one counts as a replay, as 9 after 10 does in the table of tampered feeds.
    EXPECT_EQ(outcome(signedEnvelope(key, payload(10)), request(10)).first, "accepted");

    // Out-of-range or fractional sequence numbers and times without a zone are refused outright.
    struct Case {
        const char* name;
        // Held as a JSON value so that rows can carry a number or a text. The limit is 2^53 - 1
        // because JSON numbers are read as doubles, and from 2^53 on neighbouring integers can no
        // longer be told apart.
        QJsonValue sequence;
        // In the offset row, 13:00 at +02:00 is 11:00 UTC, an hour before the fixed time of 12:00.
        // Were the offset ignored, the feed would seem issued an hour ahead and be refused, so the
        // row also checks the conversion.
        QString issuedAt;
        const char* rejection;
    } cases[] = {
        {"huge sequence", 1e300, isoAt(kTestNowMs), "malformed"},
        {"negative sequence", -1, isoAt(kTestNowMs), "malformed"},
        {"2^53", 9007199254740992.0, isoAt(kTestNowMs), "malformed"},
        {"fraction", 10.5, isoAt(kTestNowMs), "malformed"},
        {"sequence as text", "10", isoAt(kTestNowMs), "malformed"},
        {"largest integer", 9007199254740991.0, isoAt(kTestNowMs), "accepted"},
        {"no zone", 10, "2030-01-15T11:00:00", "malformed"},
        {"offset", 10, "2030-01-15T13:00:00+02:00", "accepted"},
        {"date only", 10, "2030-01-15", "malformed"},
        {"month 13", 10, "2030-13-15T11:00:00Z", "malformed"},
    };
    for (const Case& c : cases) {
        QJsonObject p = payload();
        p["sequence"] = c.sequence;
        p["issuedAt"] = c.issuedAt;
        EXPECT_EQ(outcome(signedEnvelope(key, p), request()).first, QLatin1String(c.rejection)) << c.name;
    }
    // 13:30:00.250 minus the offset of 1:30 is 12:00:00.250 UTC, so both the half-hour offset and
    // the milliseconds must be read.
    EXPECT_EQ(parseIsoTimeMs("2030-01-15T13:30:00.250+01:30"), kTestNowMs + 250);
}

TEST_F(FeedTest, ReadsReleasesStrictly) {
    // toObject() returns copies, so the edited artifact has to be put back into latest, and latest
    // into the payload, before signing. An edit that removes the artifact from latest would be
    // undone by that step.
    auto withArtifact = [&](const std::function<void(QJsonObject&, QJsonObject&)>& edit) {
        QJsonObject p = withRelease();
        QJsonObject latest = p["latest"].toObject();
        QJsonObject artifact = latest["artifact"].toObject();
        edit(latest, artifact);
        latest["artifact"] = artifact;
        p["latest"] = latest;
        return outcome(signedEnvelope(key, p), request());
    };
    using P = std::pair<QString, QString>;
    // The hash is accepted in upper case hex as well, while its length is strict: the next check
    // drops one of its 64 digits and is refused.
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["sha256"] = a["sha256"].toString().toUpper(); }).first,
              "accepted");
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["sha256"] = a["sha256"].toString().left(63); }),
              (P{"malformed", "artifact hash or size"}));
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["size"] = 0; }), (P{"malformed", "artifact hash or size"}));
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["size"] = -5; }), (P{"malformed", "artifact hash or size"}));
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["url"] = "http://cdn.example.test/v.exe"; }),
              (P{"malformed", "artifact URL must be https"}));
    // Mirrors follow the same https rule as the main URL, and a loopback address gets no exception
    // here.
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["mirrors"] = QJsonArray{"http://127.0.0.1/v.exe"}; }),
              (P{"malformed", "artifact URL must be https"}));
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a.remove("edSignature"); }),
              (P{"malformed", "field \"edSignature\" must be text"}));
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["size"] = "1000"; }),
              (P{"malformed", "field \"size\" must be number"}));
    EXPECT_EQ(withArtifact([](QJsonObject& l, QJsonObject&) { l["rollout"] = QJsonObject{{"percent", 100.5}}; }),
              (P{"malformed", "rollout percent"}));
    // A percent of the wrong kind does not refuse the feed, unlike a number out of range such as
    // 100.5 above.
    EXPECT_EQ(withArtifact([](QJsonObject& l, QJsonObject&) { l["rollout"] = QJsonObject{{"percent", "5"}}; }).first,
              "accepted");
    EXPECT_EQ(withArtifact([](QJsonObject& l, QJsonObject&) { l["version"] = "v2"; }),
              (P{"malformed", "bad version \"v2\""}));
    EXPECT_EQ(withArtifact([](QJsonObject& l, QJsonObject&) { l["publishedAt"] = "yesterday"; }),
              (P{"malformed", "field \"publishedAt\" is not a date"}));
    // Wrong kinds in optional fields are plain errors, not rejections.
    EXPECT_EQ(withArtifact([](QJsonObject& l, QJsonObject&) { l["minimumOs"] = 10; }).first, "error");
    EXPECT_EQ(withArtifact([](QJsonObject&, QJsonObject& a) { a["mirrors"] = "https://x.test"; }).first, "error");

    // The missing artifact is built by hand because withArtifact would insert it again.
    QJsonObject p = withRelease();
    QJsonObject latest = p["latest"].toObject();
    latest.remove("artifact");
    p["latest"] = latest;
    EXPECT_EQ(outcome(signedEnvelope(key, p), request()), (P{"malformed", "field \"artifact\" must be object"}));
    p = payload();
    p["latest"] = 5;
    EXPECT_EQ(outcome(signedEnvelope(key, p), request()), (P{"malformed", "latest"}));
    p = payload();
    p["withdrawn"] = QJsonArray{"0.1.x"};
    EXPECT_EQ(outcome(signedEnvelope(key, p), request()), (P{"malformed", "bad version \"0.1.x\""}));
    p = payload();
    p["blockedBelow"] = 3;  // not a text: counts as absent
    EXPECT_FALSE(verifyManifest(signedEnvelope(key, p), request()).blockedBelow);
}

TEST_F(FeedTest, SizeLimitOfTheBody) {
    // Padding outside the signed text brings the body to exactly the limit, then one byte beyond.
    QByteArray body = signedEnvelope(key, payload());
    // Removes the closing brace so that another field can follow. The 10 in the next line counts
    // the added characters around the padding: eight to open the pad field and two to close text
    // and object. The size is read before the append, so the sum lands exactly on the limit.
    body.chop(1);
    body += ",\"pad\":\"" + QByteArray(kMaxManifestBytes - body.size() - 10, 'p') + "\"}";
    ASSERT_EQ(body.size(), kMaxManifestBytes);
    EXPECT_EQ(outcome(body, request()).first, "accepted");
    // Inserting before the final quote and brace lengthens the pad text only. The JSON stays valid
    // and the signature still matches, leaving the size as the sole reason to refuse.
    body.insert(body.size() - 2, 'p');
    EXPECT_EQ(outcome(body, request()), (std::pair<QString, QString>{"malformed", "manifest too large"}));
}

TEST(ReleaseNotes, CleansAndLimits) {
    // The first entry becomes "a b" once its blanks are trimmed and collapsed. The second is then
    // a duplicate, the third is empty and the number is no text, so one note remains.
    EXPECT_EQ(cleanReleaseNotes(QJsonArray{"  a   b  ", "a b", "", 7}), QStringList{"a b"});
    EXPECT_TRUE(cleanReleaseNotes(QJsonValue("a")).isEmpty());
    QJsonArray many;
    for (int i = 0; i < 20; ++i) many.append(QStringLiteral("note %1").arg(i));
    const QStringList kept = cleanReleaseNotes(many);
    // The first twelve are kept in their order, which makes "note 11" the last one.
    ASSERT_EQ(kept.size(), 12);
    EXPECT_EQ(kept.last(), "note 11");
    // The note has 241 characters, with its only blank at position 239. The cut falls right behind
    // that blank, so the test sees whether it is trimmed.
    const QString longNote = QString(238, u'x') + QStringLiteral(" yy");
    const QStringList cut = cleanReleaseNotes(QJsonArray{longNote});
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0], QString(238, u'x') + QChar(0x2026));  // trailing blank removed before the ellipsis
}
