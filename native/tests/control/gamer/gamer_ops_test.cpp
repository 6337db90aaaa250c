// The read-only gamer answers, the preview and the approval token's checks, against the simulated machine.
#include <gtest/gtest.h>

#include <thread>

#include "control/gamer/gamer_token.h"
#include "control/mod.h"
#include "power_sim.h"

namespace vorn {
namespace {

using nlohmann::json;
using test::code_of;
using test::kBalanced;
using test::kHigh;
using test::message_of;
using test::PowerSim;

// One simulated machine is carried through successive states, so the order of the blocks matters.
// Applying the High plan makes it the active one, which is why the odd processor values are later
// written to that plan, and the listing fault comes last because a failed listing leaves nothing
// else to check.
TEST(GamerStatus, AnswersTheMachineAndWhetherARevertIsAvailable) {
    PowerSim sim;
    json status = sim.op("status");
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_EQ(status["activePlanGuid"], kBalanced);
    ASSERT_EQ(status["powerPlans"].size(), 3u);
    // Comparing whole JSON objects also catches an added or missing key, which checks on single
    // fields would let through.
    EXPECT_EQ(status["powerPlans"][0], (json{{"guid", kBalanced}, {"name", "Balanced"}, {"active", true}}));
    EXPECT_EQ(status["powerPlans"][1]["active"], false);
    EXPECT_EQ(status["ultimateAvailable"], false);
    EXPECT_EQ(status["gameMode"], (json{{"state", "default"}}));
    EXPECT_EQ(status["processor"],
              (json{{"appliesTo", "plugged in (AC) on the active plan"},
                    {"cooling", {{"policy", "active"}, {"supported", true}}},
                    {"cpuBoost", {{"mode", "on"}, {"supported", true}}},
                    {"cpuMax", {{"percent", 100}, {"supported", true}}}}));
    ASSERT_EQ(status["notSupported"].size(), 3u);
    EXPECT_EQ(status["notSupported"][2]["id"], "gpu_tuning");
    EXPECT_EQ(status["canRevert"], false);
    EXPECT_NE(status["note"].get<std::string>().find("\"default\" means Windows"), std::string::npos);

    // With the data folder, a readable saved before-state makes Undo available after a restart.
    EXPECT_EQ(sim.op("status", {{"dataDir", sim.data_text()}})["canRevert"], false);
    // The apply does two jobs here: it leaves the saved before-state that turns canRevert to true,
    // and it makes High the active plan for the blocks below.
    ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "high"}})), "ok");
    EXPECT_EQ(sim.op("status", {{"dataDir", sim.data_text()}})["canRevert"], true);
    EXPECT_EQ(code_of(sim.op("status", {{"dataDir", "relative"}})), "bad_request");

    // Odd processor values and no active plan.
    sim.change([](json& s) { s["plans"][1]["values"][test::kMaxGuid] = 101; s["plans"][1]["values"][test::kBoostGuid] = 3; });
    // High sits at index 1 and is active since the apply above, so these are the values status
    // reads. A maximum of 101 is no valid percentage and becomes null, while the setting itself
    // still counts as supported. A boost value of 3 has no name of its own and is answered as
    // "other".
    json odd = sim.op("status");
    EXPECT_EQ(odd["processor"]["cpuMax"], (json{{"percent", nullptr}, {"supported", true}}));
    EXPECT_EQ(odd["processor"]["cpuBoost"]["mode"], "other");
    sim.change([](json& s) { s["active"] = nullptr; });
    json none = sim.op("status");
    EXPECT_EQ(none["activePlanGuid"], nullptr);
    // Processor values belong to a plan, so without an active one nothing can be read: the policy
    // is "unknown" and supported turns false, unlike the odd values above, which stay supported.
    EXPECT_EQ(none["processor"]["cooling"], (json{{"policy", "unknown"}, {"supported", false}}));
    EXPECT_EQ(none["processor"]["cpuMax"]["percent"], nullptr);
    for (const auto& p : none["powerPlans"]) EXPECT_EQ(p["active"], false);

    // A plan listing that fails makes the whole status an io error naming the tool, rather than an
    // answer with an empty plan list that would look like a real reading.
    sim.add_fault({{"arg", "/list"}, {"mode", "fail"}});
    json failed = sim.op("status");
    EXPECT_EQ(code_of(failed), "io");
    EXPECT_EQ(message_of(failed), "powercfg /list failed");
}

TEST(GamerThermal, ZonesFrequencyAndTheirAbsence) {
    PowerSim sim;
    json t = sim.op("thermal");
    EXPECT_EQ(t, (json{{"available", true},
                       {"cpu", {{"percentOfMaxFrequency", 87}}},
                       {"note",
                        "Temperatures are the ACPI thermal zones Windows reports; they are not necessarily the CPU "
                        "core temperature, and many PCs expose none."},
                       {"ok", true},
                       {"zones", {{{"celsius", 27.0}, {"name", "\\_TZ.THM0"}}, {{"celsius", 48.1}, {"name", "\\_TZ.CPUZ"}}}}}));
    // Both sources are taken away at once, the zones from the machine and the counter tool by a
    // fault. Absence is an ordinary answer here and not an error: available turns false and zones
    // is an empty array rather than null, so a caller can loop over it without a check.
    sim.change([](json& s) { s.erase("zones"); });
    sim.add_fault({{"tool", "typeperf"}, {"mode", "fail"}, {"times", -1}});
    t = sim.op("thermal");
    EXPECT_EQ(t["available"], false);
    EXPECT_EQ(t["zones"], json::array());
    EXPECT_EQ(t["cpu"]["percentOfMaxFrequency"], nullptr);
    // rfind with position 0 can match only at the start, so this checks the prefix of the note and
    // leaves the rest of its wording free.
    EXPECT_EQ(t["note"].get<std::string>().rfind("Windows does not report temperature sensors", 0), 0u);
}

TEST(GamerPreview, ChangesAndTheTokenText) {
    PowerSim sim;
    // Four settings are asked for but three changes come back, because a setting that already has
    // the wanted value is left out of the list.
    json p = sim.op("preview", {{"plan", "high"}, {"gameMode", "on"}, {"cooling", "passive"}, {"cpuMax", "full"}});
    ASSERT_EQ(p["ok"], true) << p.dump();
    // The array comparison fixes the order too: the plan first, then Game Mode, then the processor
    // setting.
    EXPECT_EQ(p["changes"], (json{{{"from", "Balanced (381b4222-f694-41f0-9685-ff5bb260df2e)"},
                                   {"to", "High performance (8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c)"},
                                   {"what", "power_plan"}},
                                  {{"from", "default"}, {"to", "on"}, {"what", "game_mode"}},
                                  {{"from", "active"}, {"to", "passive"}, {"what", "cooling"}}}))
        << "cpuMax is already 100% on the High plan, whose values are the ones read";
    // The expiry is counted from the simulated clock, so the test needs no waiting and the 600 can
    // be checked exactly.
    EXPECT_EQ(p["expiresAt"], sim.clock().load() + 600);
    const std::string token = p["approvalToken"];
    // The token opens with its own expiry in plain decimal, followed by a dot. The check on the
    // whole prefix ties that number to the expiresAt answered beside it.
    EXPECT_EQ(token.rfind(std::to_string(sim.clock().load() + 600) + ".", 0), 0u);
    auto parts = parse_token_shape(token);
    // The parts are dereferenced below, so a token of the wrong shape has to stop the test here.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->fingerprint.size(), 64u);
    EXPECT_EQ(parts->hash.size(), 64u);
    EXPECT_EQ(p["note"], "Apply saves your current settings first, verifies the result, and Revert puts them back.");
    EXPECT_FALSE(sim.has_saved()) << "a preview writes nothing";

    // The first preview changed nothing, so Balanced is still the starting plan. Creating the plan
    // is listed before switching to it, and the target reads "(new)" instead of a GUID because the
    // plan does not exist yet.
    json ultimate = sim.op("preview", {{"plan", "ultimate"}});
    EXPECT_EQ(ultimate["changes"],
              (json{{{"from", "not present"}, {"to", "Ultimate Performance"}, {"what", "create_plan"}},
                    {{"from", "Balanced (381b4222-f694-41f0-9685-ff5bb260df2e)"},
                     {"to", "Ultimate Performance (new)"},
                     {"what", "power_plan"}}}));
}

TEST(GamerPreview, Refusals) {
    PowerSim sim;
    // A value of the wrong type counts as not given, so the number 5 as a plan asks for nothing,
    // while an unknown word is an error that quotes it. "Keep" and "ON" show that the words are
    // case-sensitive. In the row with " keep" the error names the cooling and not the plan.
    struct Case {
        json request;
        std::string code, message;
    } cases[] = {
        {json::object(), "nothing_to_change", "Everything you asked for is already set."},
        {{{"plan", "balanced"}, {"plan", "balanced"}}, "nothing_to_change", "Everything you asked for is already set."},
        {{{"plan", 5}}, "nothing_to_change", "Everything you asked for is already set."},
        {{{"plan", "Keep"}}, "bad_request", "unknown plan \"Keep\""},
        {{{"plan", " keep"}, {"cooling", "cold"}}, "bad_request", "unknown cooling \"cold\""},
        {{{"gameMode", "ON"}}, "bad_request", "unknown gameMode \"ON\""},
        {{{"plan", "ultimate"}, {"cpuMax", "full"}},
         "bad_request",
         "Processor settings cannot be combined with creating the Ultimate Performance plan. Switch to that plan "
         "first, then change them."},
        {{{"cooling", "passive"}, {"dataDir", "relative/dir"}}, "bad_request", "\"dataDir\" must be an absolute path"},
    };
    // The request is printed with each failure, since the rows share one loop and several expect
    // the same code.
    for (const auto& c : cases) {
        json r = sim.op("preview", c.request);
        EXPECT_EQ(code_of(r), c.code) << c.request.dump();
        EXPECT_EQ(message_of(r), c.message) << c.request.dump();
    }
    // The handler is called directly because sim.op gets past this check: the same empty request
    // sent through it above reached "nothing_to_change". The temporary environment lives until the
    // end of the full expression, by which time the answer is already parsed.
    json no_dir = json::parse(handle_gamer_op("preview", json::object(), *std::make_unique<GamerEnv>(sim.env()), 0));
    EXPECT_EQ(message_of(no_dir), "missing \"dataDir\"");

    // Removing index 1 takes High off the machine. Balanced stays at index 0, which the edits
    // below rely on.
    sim.change([](json& s) { s["plans"].erase(1); });
    EXPECT_EQ(message_of(sim.op("preview", {{"plan", "high"}})),
              "the power plan 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c is not present on this PC");
    // A setting the plan lacks, and one whose present value Vorn could never write back.
    sim.change([](json& s) { s["plans"][0]["values"].erase(test::kBoostGuid); s["plans"][0]["values"][test::kCoolingGuid] = 2; });
    // The boost value is gone from the active plan, so there would be nothing to save and later
    // restore. The request is turned down at the preview, before any token is made.
    json lacks = sim.op("preview", {{"cpuBoost", "aggressive"}});
    EXPECT_EQ(code_of(lacks), "not_supported");
    EXPECT_EQ(message_of(lacks),
              "This PC does not support changing \"cpu_boost\" on the active power plan, so nothing was changed.");
    // Cooling now reads 2, while the two named policies are 0 for passive and 1 for active. Asking
    // for a valid policy is refused all the same, because it is the present value that could not
    // be restored.
    EXPECT_EQ(message_of(sim.op("preview", {{"cooling", "passive"}})),
              "This PC does not support changing \"cooling\" on the active power plan, so nothing was changed.");

    // Game Mode that cannot be read is shown; the apply then refuses to change it.
    sim.change([](json& s) { s["regDenied"] = true; });
    json unknown = sim.op("preview", {{"gameMode", "on"}});
    EXPECT_EQ(unknown["changes"], (json{{{"from", "unknown"}, {"to", "on"}, {"what", "game_mode"}}}));
    // The preview inside this helper succeeds, as the one above did, so the refusal comes from the
    // apply.
    json refused = sim.preview_and_apply({{"gameMode", "on"}});
    EXPECT_EQ(message_of(refused), "cannot read the current Game Mode setting, so nothing was changed");
    // The refusal comes before the before-state is written, so no Undo is offered for a change
    // that never happened.
    EXPECT_FALSE(sim.has_saved());
}

TEST(GamerToken, ShapeChecks) {
    // A token is expiry, fingerprint and hash, split by exactly two dots. The expiry is a signed
    // 64-bit decimal with at most one sign and at least one digit: -9223372036854775808 is the
    // lowest that fits, and 9223372036854775808 is one above the highest. The fingerprint must be
    // hex in either case and may be empty, so "g" fails. The hash is not checked for hex, so "x"
    // and an empty one pass; this is a check of shape only.
    struct Case {
        const char* token;
        bool ok;
    } cases[] = {
        {"1.ab.cd", true},          {"+1.AB.", true},       {"-9223372036854775808..x", true},
        {"9223372036854775808.a.b", false}, {"+.a.b", false},  {".a.b", false},
        {"1.a.b.c", false},         {"1.ab", false},        {"1.g.b", false},
        {"", false},                {"1 .a.b", false},      {"++1.a.b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_token_shape(c.token).has_value(), c.ok) << c.token;
    // The fingerprint may have up to 64 hex digits, the length a real one has, and 65 is refused.
    EXPECT_TRUE(parse_token_shape("1." + std::string(64, 'f') + ".x"));
    EXPECT_FALSE(parse_token_shape("1." + std::string(65, 'f') + ".x"));
}

TEST(GamerToken, ApplyChecksTheTokenBeforeChangingAnything) {
    PowerSim sim;
    const json words = {{"plan", "high"}};
    json p = sim.op("preview", words);
    const std::string token = p["approvalToken"];
    // The snapshot is taken after the preview and compared once all the refusals are done, so a
    // single change made by any of them would show.
    const std::string machine = sim.machine().dump();
    // The previewed words are filled in only where the row has not set them. This lets the row
    // with "saver" replace the plan, while the others repeat the approved request and differ in
    // just the part under test.
    auto apply_with = [&](json request) {
        for (auto& [k, v] : words.items())
            if (!request.contains(k)) request[k] = v;
        return sim.op("apply", request);
    };
    const std::string mismatch = "approval token is missing or does not match this request";
    auto tampered = token;
    // The last character always becomes a different hex digit, 0 turning into 1 and anything else
    // into 0. The token keeps its valid shape, so it is the comparison of the hash that has to
    // refuse it.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    // All rows expect the same message, so an answer does not reveal which part failed to match.
    // The last row moves the expiry 100 later and keeps the rest from the first dot on, which
    // shows that the hash also covers the expiry.
    struct Case {
        json request;
        std::string code, message;
    } cases[] = {
        {json::object(), "not_approved", mismatch},
        {{{"approvalToken", 5}}, "not_approved", mismatch},
        {{{"approvalToken", tampered}}, "not_approved", mismatch},
        {{{"approvalToken", token}, {"gameMode", "on"}}, "not_approved", mismatch},
        {{{"approvalToken", token}, {"plan", "saver"}}, "not_approved", mismatch},
        // Another data folder, even the same one written differently.
        {{{"approvalToken", token}, {"dataDir", sim.data_text() + "/"}}, "not_approved", mismatch},
        {{{"approvalToken", std::to_string(p["expiresAt"].get<std::int64_t>() + 100) + token.substr(token.find('.'))}},
         "not_approved",
         mismatch},
    };
    for (const auto& c : cases) {
        json r = apply_with(c.request);
        EXPECT_EQ(code_of(r), c.code) << c.request.dump();
        EXPECT_EQ(message_of(r), c.message) << c.request.dump();
    }
    EXPECT_EQ(sim.machine().dump(), machine);
    EXPECT_FALSE(sim.has_saved());

    // Good during its last second, expired after it.
    sim.clock() = p["expiresAt"].get<std::uint64_t>() + 1;
    // Being late does not spend the token: the same one is accepted below once the clock is set
    // back.
    json late = apply_with({{"approvalToken", token}});
    EXPECT_EQ(code_of(late), "token_expired");
    EXPECT_EQ(message_of(late), "approval token has expired; preview again");
    // The limit is inclusive, so a clock equal to expiresAt still passes and one more than that
    // does not.
    sim.clock() = p["expiresAt"].get<std::uint64_t>();
    EXPECT_EQ(code_of(apply_with({{"approvalToken", token}})), "ok");

    // The verified change moved the folder's generation: the token no longer matches at all.
    EXPECT_EQ(message_of(apply_with({{"approvalToken", token}})), mismatch);
}

// A change made through one spelling of the data folder voids the tokens previewed through another, even when
// the machine is back as it was previewed.
TEST(GamerToken, EverySpellingOfOneFolderSharesItsGeneration) {
    PowerSim sim;
    const json words = {{"plan", "high"}};
    // Both the folder and the plan words are put into every request, so the spelling of the folder
    // and the token are the only things that vary.
    auto with_dir = [&](const std::string& dir, json request) {
        request["dataDir"] = dir;
        for (auto& [k, v] : words.items()) request[k] = v;
        return request;
    };
    const std::string plain = sim.data_text(), slashed = sim.data_text() + "/";
    // Both tokens are made before anything changes and so belong to the same generation. Each is
    // used only with the spelling it was previewed with, because another spelling alone would
    // already be a mismatch.
    json first = sim.op("preview", with_dir(plain, json::object()));
    json second = sim.op("preview", with_dir(slashed, json::object()));
    const std::string machine = sim.machine().dump();
    ASSERT_EQ(code_of(sim.op("apply", with_dir(slashed, {{"approvalToken", second["approvalToken"]}}))), "ok");
    json undone = sim.op("revert", {{"dataDir", slashed}});
    ASSERT_EQ(code_of(undone), "ok") << undone.dump();
    // The machine must be exactly as it was previewed. Otherwise the refusal below could come from
    // changed settings instead of from the generation, and the test would prove nothing.
    ASSERT_EQ(sim.machine().dump(), machine);
    json stale = sim.op("apply", with_dir(plain, {{"approvalToken", first["approvalToken"]}}));
    EXPECT_EQ(message_of(stale), "approval token is missing or does not match this request");
    EXPECT_EQ(sim.machine().dump(), machine);
}

TEST(GamerToken, ATokenIsSpentEvenWhenItsApplyFailed) {
    PowerSim sim;
    json p = sim.op("preview", {{"gameMode", "on"}});
    // The fault hits the registry write, so the apply gets past all the token checks before it
    // fails.
    sim.add_fault({{"tool", "reg"}, {"arg", "add"}, {"mode", "fail"}});
    json failed = sim.op("apply", {{"gameMode", "on"}, {"approvalToken", p["approvalToken"]}});
    EXPECT_EQ(code_of(failed), "io");
    EXPECT_EQ(message_of(failed), "reg add failed");
    // The answer is "already used" and not the mismatch that follows a successful apply, so the
    // failed one did not move the generation. A new attempt needs a new preview.
    json again = sim.op("apply", {{"gameMode", "on"}, {"approvalToken", p["approvalToken"]}});
    EXPECT_EQ(message_of(again), "this approval token was already used; preview again");
}

TEST(GamerToken, ExpiryIsJudgedAfterTheWaitForTheLock) {
    PowerSim sim;
    json p = sim.op("preview", {{"plan", "high"}});
    const auto expires = p["expiresAt"].get<std::uint64_t>();
    // The request arrived in time but waited for the lock past the expiry.
    sim.clock() = expires + 5;
    GamerEnv env = sim.env();
    // The last argument is the time the request arrived, here exactly the expiry and so still in
    // time, while the clock in the environment is already 5 past it. The handler is called
    // directly to set the two apart; judging by the arrival time would let this request through.
    json late = json::parse(handle_gamer_op(
        "apply", {{"plan", "high"}, {"approvalToken", p["approvalToken"]}, {"dataDir", sim.data_text()}}, env, expires));
    EXPECT_EQ(code_of(late), "token_expired");
}

TEST(GamerToken, AChangedMachineOrAFinishedChangeVoidsOlderTokens) {
    PowerSim sim;
    // Both tokens come from the same machine and generation. The first is used to show a changed
    // machine, and the second stays unused until another change has finished.
    json first = sim.op("preview", {{"plan", "high"}});
    json second = sim.op("preview", {{"gameMode", "on"}});
    // Windows changed the plan in between: the re-plan differs.
    sim.change([](json& s) { s["active"] = kHigh; });
    // The token itself is genuine for this request, so the code is "stale_preview" and not
    // "not_approved": High is already active, and planning again no longer gives the change that
    // was approved.
    json stale = sim.op("apply", {{"plan", "high"}, {"approvalToken", first["approvalToken"]}});
    EXPECT_EQ(code_of(stale), "stale_preview");
    EXPECT_EQ(message_of(stale), "Your settings changed since the preview, so nothing was applied. Preview again.");
    // Refused before it was spent: once the machine is as previewed again, the token still works.
    sim.change([](json& s) { s["active"] = kBalanced; });
    ASSERT_EQ(code_of(sim.op("apply", {{"plan", "high"}, {"approvalToken", first["approvalToken"]}})), "ok");
    // This token was never used and has not expired, and Game Mode is still as previewed. Only the
    // finished plan change stands between its preview and now, and that is enough to void it.
    json voided = sim.op("apply", {{"gameMode", "on"}, {"approvalToken", second["approvalToken"]}});
    EXPECT_EQ(code_of(voided), "not_approved");
    EXPECT_EQ(message_of(voided), "approval token is missing or does not match this request");
}

TEST(GamerLock, AnotherWindowHoldingTheDataFolderIsBusy) {
    PowerSim sim;
    // The lock file is created inside the data folder, so the folder has to exist before the lock
    // can be taken.
    std::filesystem::create_directories(sim.data_dir());
    auto other = os::try_lock_file(sim.data_dir() / "gamer.lock");
    ASSERT_TRUE(other);
    // The apply carries no token and still answers "busy", so the lock is taken before the token
    // is looked at.
    for (const char* action : {"preview", "apply", "revert"}) {
        json r = sim.op(action, {{"plan", "high"}});
        EXPECT_EQ(code_of(r), "busy") << action;
        EXPECT_EQ(message_of(r), kGamerBusyMessage);
    }
    other->release();
    // Releasing the lock is all it takes; the refused calls leave nothing behind that blocks the
    // next one.
    EXPECT_EQ(code_of(sim.op("preview", {{"plan", "high"}})), "ok");
}

TEST(GamerDispatch, UnknownActionsAndTheRouter) {
    PowerSim sim;
    // The message names the operation with its "gamer." prefix, although the simulator is given
    // the bare action.
    EXPECT_EQ(sim.op("boost"), json::parse(control_error_envelope("unknown_op", "unknown operation: gamer.boost")));
    // Through the router on this machine: no Windows tools, so a reading fails as the runner says.
    json status = json::parse(route_control_request(R"({"op":"gamer.status"})"));
#if !defined(_WIN32)
    EXPECT_EQ(code_of(status), "io");
    EXPECT_EQ(message_of(status).rfind("cannot start C:\\Windows\\System32\\powercfg.exe", 0), 0u);
    // The same lack of tools that fails status is a normal answer for thermal, which reports that
    // no reading is available.
    json thermal = json::parse(route_control_request(R"({"op":"gamer.thermal"})"));
    EXPECT_EQ(thermal["available"], false);
#endif
}

}  // namespace
}  // namespace vorn
