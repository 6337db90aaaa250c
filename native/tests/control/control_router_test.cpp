// The control router, its sub-routers and the shared control routines.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "control/dependency/dependency.h"
#include "control/mod.h"
#include "control/gamer/optimize.h"
#include "control/gamer/thermal.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using vorn::route_control_request;

// Builds the error reply the router should give. nlohmann's default object keeps its keys sorted,
// so the dump puts "error" before "ok" and "code" before "message", and tests can compare whole
// replies as text.
std::string failure(std::string_view code, std::string_view message) {
    return json{{"error", {{"code", code}, {"message", message}}}, {"ok", false}}.dump();
}

TEST(ControlRouter, TextThatIsNotJsonIsABadRequest) {
    // The four texts fail in different ways: a bare word, no input at all, an object cut off
    // before its closing brace, and a complete object followed by stray text. The last one shows
    // that a valid prefix is not enough.
    for (const char* text : {"hello", "", "{\"op\":\"gamer.status\"", "{\"op\":\"gamer.status\"} x"}) {
        json reply = json::parse(route_control_request(text));
        EXPECT_EQ(reply["ok"], false) << text;
        EXPECT_EQ(reply["error"]["code"], "bad_request") << text;
        // rfind with position 0 tests for a prefix. The parser's own explanation follows it and is
        // left unpinned, so a different wording there does not break the test.
        EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("request is not valid JSON: ", 0), 0u) << text;
    }
    // Nesting beyond the reader's limit is refused, not followed.
    std::string deep = R"({"op":"cleanup.scan","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    // The 200 brackets balance, so the text is well-formed JSON and a syntax error cannot explain
    // the refusal; only the depth can.
    EXPECT_EQ(json::parse(route_control_request(deep))["error"]["code"], "bad_request");
}

TEST(ControlRouter, MissingOrNonTextOpIsABadRequest) {
    // A root that is not an object, an "op" of the wrong type and a key in the wrong case all get
    // the same reply as an absent "op". The reply is compared as literal text here, which also
    // pins the escaping of the quotes inside the message.
    for (const char* text : {"[]", "{}", R"({"op":5})", R"({"op":null})", R"("gamer.status")", R"({"Op":"gamer.status"})"})
        EXPECT_EQ(route_control_request(text), R"({"error":{"code":"bad_request","message":"missing \"op\""},"ok":false})")
            << text;
}

TEST(ControlRouter, AllowListRefusesEverythingButTheThirteenOps) {
    // These are near misses for an exact, case-sensitive match: a lost dot, a changed capital, a
    // space at either end, an extra segment. "optimize.quit" is refused too, although
    // route_optimize_request knows "quit", so having a handler does not admit an op.
    struct Case {
        const char* op;
    } cases[] = {{"apps.list"},     {"cleanup.duplicates"}, {"gamerstatus"},   {"Gamer.status"},
                 {"gamer.Status"},  {"gamer.status "},      {" gamer.status"}, {""},
                 {"optimize.quit"}, {"thermal.status"},     {"pro.simulate"},  {"cleanup.scan.x"}};
    for (const auto& c : cases) {
        json request = {{"op", c.op}};
        // An empty op is still text, so it is refused as an unavailable op whose message starts
        // with a space, not reported as a missing "op".
        EXPECT_EQ(route_control_request(request.dump()),
                  failure("unsupported_platform", std::string(c.op) + " is not available on Windows."))
            << c.op;
    }
    EXPECT_EQ(route_control_request(R"({"op":"apps.list"})"),
              R"({"error":{"code":"unsupported_platform","message":"apps.list is not available on Windows."},"ok":false})");

    const std::array<const char*, 13> allowed = {
        "gamer.status",    "gamer.thermal", "gamer.preview",   "gamer.apply",     "gamer.revert",
        "cleanup.categories", "cleanup.scan", "cleanup.preview", "cleanup.execute", "cleanup.undo",
        "cleanup.history", "cleanup.purge_preview", "cleanup.purge"};
    // The requests carry nothing but the op, so a domain may well answer with an error about its
    // arguments. That is accepted here; only the allow-list's own code is ruled out.
    for (const char* op : allowed) {
        EXPECT_TRUE(vorn::platform_allows_op(op)) << op;
        // An admitted op reaches its domain: whatever the domain answers, it is not the allow-list's refusal.
        json reply = json::parse(route_control_request(json{{"op", op}}.dump()));
        // On a non-const json, operator[] adds a missing key as null. A successful reply without
        // "error" therefore compares null with the text and passes instead of throwing.
        EXPECT_NE(reply["error"]["code"], "unsupported_platform") << op;
    }
}

// Sub-routers take the action without its domain and put the domain back in the message: "nope"
// comes back as "pro.nope". A known action gets the platform's refusal instead, with code
// "unsupported" rather than "unknown_op".
TEST(ControlRouter, SubRoutersAnswerUnknownActionsWithTheirDomain) {
    json request = json::object();
    EXPECT_EQ(vorn::route_pro_request("nope", request, 0), failure("unknown_op", "unknown operation: pro.nope"));
    EXPECT_EQ(vorn::route_optimize_request("focus", request), failure("unknown_op", "unknown operation: optimize.focus"));
    EXPECT_EQ(vorn::route_optimize_request("startup.list", request),
              failure("unsupported", "startup items are only supported on macOS"));
    EXPECT_EQ(vorn::route_optimize_request("analyze", json{{"samples", 50}}),
              failure("unsupported", "process control is only available on macOS/Unix"));
    EXPECT_EQ(vorn::route_optimize_request("processes", request),
              failure("unsupported", "process control is only available on macOS/Unix"));
}

// The platform is passed in as a string, so these answers do not depend on the machine that runs
// the test. "bogus" on "windows" breaks both rules, and the reply shows which check runs first.
TEST(ControlRouter, MacOnlyDomainsCheckTheActionBeforeThePlatform) {
    json request = json::object();
    EXPECT_EQ(vorn::thermal_request("windows", "bogus", request), failure("unknown_op", "unknown operation: thermal.bogus"));
    EXPECT_EQ(vorn::thermal_request("windows", "sample", request),
              failure("unsupported", "thermal readings use macOS pmset; this operating system is not supported"));
    EXPECT_EQ(vorn::dependency_request("windows", "bogus", request),
              failure("unknown_op", "unknown operation: dependency.bogus"));
    // The target has to be valid here, because a bad one would be answered with bad_request before
    // the platform is looked at.
    EXPECT_EQ(vorn::dependency_request("linux", "app", json{{"name", "Safari"}}),
              failure("unsupported",
                      "the dependency X-Ray reads macOS process and launchd state; this operating system is not "
                      "supported"));
}

TEST(ControlReplies, SuccessForcesOkTrueAndKeepsByteOrder) {
    // An "ok" of false is overwritten, keys come out sorted at both levels, and 2.0 stays 2.0
    // rather than shrinking to 2. Clients that compare bytes depend on all three.
    EXPECT_EQ(vorn::finish_ok_answer(json::parse(R"({"ok":false,"zeta":[1,2.0],"alpha":{"b":1,"a":null}})")),
              R"({"alpha":{"a":null,"b":1},"ok":true,"zeta":[1,2.0]})");
    EXPECT_EQ(vorn::finish_ok_answer(json::parse(R"({"ok":"yes"})")), R"({"ok":true})");
    // An array has no place for an "ok" member, so it passes through unchanged.
    EXPECT_EQ(vorn::finish_ok_answer(json::array({1, 2})), "[1,2]");
    EXPECT_EQ(vorn::control_error_envelope("io", std::string("a \"quoted\"\npath")),
              R"({"error":{"code":"io","message":"a \"quoted\"\npath"},"ok":false})");
    // This overload takes a ControlError already built from a code and a message, and must give
    // the same envelope as the two-argument form above.
    EXPECT_EQ(vorn::control_error_envelope(vorn::evidence_from_str<vorn::ControlError>("busy", "later")),
              R"({"error":{"code":"busy","message":"later"},"ok":false})");
}

TEST(Optimize, QuitChecksItsArgumentsBeforeAnsweringUnsupported) {
    const std::string needs = failure("bad_request", R"(optimize.quit needs numeric "pid" and string "name")");
    const std::string unsupported = failure("unsupported", "process control is only available on macOS/Unix");
    // The largest 32-bit value, 4294967295, passes the argument checks and reaches the platform
    // answer; one more is out of range. Negative, fractional and quoted pids do not count as
    // numeric at all, so they get the general message instead of the range one.
    struct Case {
        const char* request;
        std::string reply;
    } cases[] = {
        {R"({"pid":4294967295,"name":"x"})", unsupported},
        {R"({"pid":4294967296,"name":"x"})", failure("bad_request", "pid out of range")},
        {R"({"pid":-1,"name":"x"})", needs},
        {R"({"pid":12.5,"name":"x"})", needs},
        {R"({"pid":"7","name":"x"})", needs},
        {R"({"pid":7})", needs},
        {R"({"pid":7,"name":3})", needs},
    };
    for (const auto& c : cases) EXPECT_EQ(vorn::route_optimize_request("quit", json::parse(c.request)), c.reply) << c.request;
}

TEST(Optimize, FocusStartNeedsAppsThenAnAbsoluteDataDir) {
    vorn::test::TempDir tmp;
    // An object under "apps" is reported as missing, because only a list counts. This request has
    // no "dataDir" either, so the reply also shows that "apps" is checked first.
    EXPECT_EQ(vorn::optimize_focus_start(json::parse(R"({"apps":{}})")), failure("bad_request", R"(missing "apps")"));
    EXPECT_EQ(vorn::optimize_focus_start(json::parse(R"({"apps":[],"dataDir":"rel"})")),
              failure("bad_request", R"("dataDir" must be an absolute path)"));
    auto dir = tmp.path() / "made" / "here";
    // The folder is two levels deep and neither level exists yet. It is created before the
    // platform answer is given, so even an "unsupported" reply leaves it on disk.
    EXPECT_EQ(vorn::optimize_focus_start(json{{"apps", json::array()}, {"dataDir", dir.string()}}),
              failure("unsupported", "process control is only available on macOS/Unix"));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(vorn::optimize_focus_end(json::object()), failure("bad_request", R"(missing "dataDir")"));
}

TEST(Optimize, SampleCountIsClamped) {
    // Non-negative integers are clamped to 1 through 20, so 0 becomes 1 and 50 becomes 20. Other
    // values are not clamped but replaced by the default of 5, which is why -3 gives 5 and not 1.
    struct Case {
        const char* request;
        std::uint64_t count;
    } cases[] = {{R"({"samples":0})", 1}, {R"({"samples":7})", 7},    {R"({"samples":50})", 20},
                 {R"({"samples":-3})", 5}, {R"({"samples":2.5})", 5}, {"{}", 5}};
    for (const auto& c : cases) EXPECT_EQ(vorn::sample_count_arg(json::parse(c.request)), c.count) << c.request;
}

json metric(double mean, double spread, int samples) { return {{"mean", mean}, {"spread", spread}, {"samples", samples}}; }

// For cpuPct, spreads of 1 and 2 give a noise band of 4.0. The rise from 40 to 45 is 5, which is
// beyond the band, and more CPU counts as worse. availableBytes has no spread, so its floor of
// 67108864 bytes alone decides.
TEST(Optimize, CompareCallsOnlyChangesBeyondNoiseAndFloor) {
    json before = {{"metrics", {{"cpuPct", metric(40, 1, 5)}, {"availableBytes", metric(1e9, 0, 5)}}}};
    json after = {{"metrics", {{"cpuPct", metric(45, 2, 5)}, {"availableBytes", metric(1e9 + 67108864, 0, 5)}}}};
    json reply = json::parse(vorn::route_optimize_request("compare", {{"before", before}, {"after", after}}));
    ASSERT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["metrics"]["cpuPct"]["noiseBand"], 4.0);
    EXPECT_EQ(reply["metrics"]["cpuPct"]["direction"], "worse");
    EXPECT_EQ(reply["metrics"]["availableBytes"]["direction"], "no_change");  // exactly the floor is not beyond it
    EXPECT_EQ(reply["honest"], "No improvement measured. Measured regression beyond noise: cpuPct: 40 -> 45.");
    EXPECT_FALSE(reply["metrics"]["cpuPct"].contains("note"));

    // Two samples on one side are too few: even a jump from 40 to 90 with no spread at all stays
    // "no_change", and a note is added. With five samples on both sides, as above, there is no
    // note.
    json few = {{"metrics", {{"cpuPct", metric(40, 0, 2)}}}};
    json big = {{"metrics", {{"cpuPct", metric(90, 0, 5)}}}};
    auto answer = vorn::compare_snapshots(few, big);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["metrics"]["cpuPct"]["direction"], "no_change");
    EXPECT_TRUE((*answer)["metrics"]["cpuPct"].contains("note"));

    EXPECT_EQ(vorn::route_optimize_request("compare", {{"before", before}}),
              failure("bad_request", R"(optimize.compare needs "before" and "after" snapshots)"));
    EXPECT_EQ(vorn::route_optimize_request("compare", {{"before", before}, {"after", json::object()}}),
              failure("bad_request", R"(both snapshots need a "metrics" object (pass optimize.snapshot results unchanged))"));
    // cpuPct is on both sides but has no mean here, and diskPct is missing from the first
    // snapshot, so nothing is left to compare. That is an error, not an empty success.
    json other = {{"metrics", {{"cpuPct", {{"spread", 1}}}, {"diskPct", metric(1, 0, 5)}}}};
    EXPECT_EQ(vorn::route_optimize_request("compare", {{"before", before}, {"after", other}}),
              failure("bad_request", "snapshots share no comparable metrics"));
}

// A negative spread would turn the noise band negative and call any change significant.
TEST(Optimize, CompareRefusesANegativeSpreadOnEitherSide) {
    const std::string refused = R"("cpuPct" has a negative spread; spreads are never below 0)";
    // Each case spoils one side and keeps the other valid, so checking only one snapshot would
    // fail one of them. The message names the metric but not the side, hence one expected text for
    // both.
    struct Case {
        json before, after;
    } cases[] = {
        {metric(40, -3, 5), metric(45, 1, 5)},
        {metric(40, 1, 5), metric(45, -0.5, 5)},
    };
    for (const auto& c : cases) {
        json before = {{"metrics", {{"cpuPct", c.before}}}}, after = {{"metrics", {{"cpuPct", c.after}}}};
        EXPECT_EQ(vorn::route_optimize_request("compare", {{"before", before}, {"after", after}}),
                  failure("bad_request", refused))
            << c.before << " " << c.after;
    }
}

}  // namespace
