// Apply and revert end to end against the simulated machine: the saved before-state, the merge of later
// applies, the rollback of every failure, and a revert that puts back exactly what was changed.
#include <gtest/gtest.h>

#include "control/gamer/gamer_apply.h"
#include "power_sim.h"

namespace vorn {
namespace {

using nlohmann::json;
using test::code_of;
using test::kBalanced;
using test::kHigh;
using test::kSaver;
using test::message_of;
using test::PowerSim;

// Looks the plan up by its exact name and returns the first match, or an empty string when there
// is none, so a plan that was renamed is not found. Callers that rename the plan must ask for its
// GUID first.
std::string created_guid_of(PowerSim& sim) {
    // A named copy keeps the "plans" array alive for the whole loop, whatever get() returns.
    const json machine = sim.get();
    for (const auto& p : machine["plans"])
        if (p["name"] == "Ultimate Performance") return p["guid"];
    return "";
}

// Two applies followed by one revert. The second apply changes other settings than the first, so
// the saved file has to grow without losing what the first apply wrote, and one revert has to undo
// both.
TEST(GamerApply, FirstApplySavesASecondKeepsAndRevertRestoresExactly) {
    PowerSim sim;
    const json original = sim.machine();
    // Taken before the clock moves on by 100 below, so the later check can tell a kept "savedAt"
    // from one rewritten by the second apply.
    const auto saved_at = sim.clock().load();

    json first = sim.preview_and_apply({{"plan", "high"}});
    ASSERT_EQ(code_of(first), "ok") << first.dump();
    EXPECT_EQ(first["before"], (json{{"gameMode", "default"},
                                     {"planGuid", kBalanced},
                                     {"planName", "Balanced (381b4222-f694-41f0-9685-ff5bb260df2e)"}}));
    EXPECT_EQ(first["after"]["planGuid"], kHigh);
    EXPECT_EQ(first["verified"], true);
    // The whole object is compared, so an extra or missing key fails too. Game Mode has its value
    // saved here although only the plan was changed; "touched" is what marks the plan alone as
    // changed by Vorn.
    EXPECT_EQ(sim.saved(), (json{{"gameMode", "default"},
                                 {"planGuid", kBalanced},
                                 {"savedAt", saved_at},
                                 {"touched", {"power_plan"}},
                                 {"version", 2}}));

    sim.clock() += 100;
    json second = sim.preview_and_apply({{"gameMode", "on"}, {"cooling", "passive"}});
    ASSERT_EQ(code_of(second), "ok") << second.dump();
    EXPECT_EQ(second["before"]["planGuid"], kBalanced) << "the settings from before the first apply";
    // The merge adds "game_mode" to "touched" and leaves "planGuid", "gameMode" and "savedAt"
    // alone. Cooling gets no word in "touched"; it becomes a "processor" entry holding the old
    // value 1. That entry names High and not Balanced, because the first apply had made High the
    // active plan.
    EXPECT_EQ(sim.saved(), (json{{"gameMode", "default"},
                                 {"planGuid", kBalanced},
                                 {"processor", {{{"planGuid", kHigh}, {"setting", "cooling"}, {"value", 1}}}},
                                 {"savedAt", saved_at},
                                 {"touched", {"power_plan", "game_mode"}},
                                 {"version", 2}}));
    EXPECT_EQ(sim.get()["gameMode"], 1);

    // One revert has to cover both applies: plan back from High to Balanced, Game Mode back to
    // "default", and cooling back to 1 on High, a plan that is no longer active afterwards.
    json revert = sim.op("revert");
    ASSERT_EQ(code_of(revert), "ok") << revert.dump();
    EXPECT_EQ(revert["verified"], true);
    EXPECT_FALSE(revert.contains("note"));
    EXPECT_EQ(revert["restored"]["planGuid"], kBalanced);
    EXPECT_EQ(revert["restored"]["gameMode"], "default");
    EXPECT_EQ(sim.machine(), original);
    EXPECT_FALSE(sim.has_saved());
    // The saved state leaves its place only after a confirmed revert and a record of it stays
    // under another name, which is why the second revert below finds nothing.
    EXPECT_TRUE(std::filesystem::exists(sim.data_dir() / "gamer-last-revert.json"));
    json nothing = sim.op("revert");
    EXPECT_EQ(code_of(nothing), "nothing_to_revert");
    EXPECT_EQ(message_of(nothing), "There is no saved state to restore.");
}

// When a request names a plan together with processor values, the values are written to the plan
// being switched to, not to the one active at the time of the request.
TEST(GamerApply, ProcessorValuesGoToTheTargetPlanAndTheFirstSavedValueWins) {
    PowerSim sim;
    const json original = sim.machine();
    ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "saver"}, {"cpuMax", "full"}, {"cpuBoost", "aggressive"}})), "ok");
    auto s = sim.get();
    EXPECT_EQ(s["active"], kSaver);
    // The simulated plans stand in a fixed order that these tests index directly: 0 is Balanced, 1
    // is High, 2 is Saver, and a plan created later is 3.
    EXPECT_EQ(s["plans"][2]["values"][test::kMaxGuid], 100);
    EXPECT_EQ(s["plans"][2]["values"][test::kBoostGuid], 2);
    EXPECT_EQ(s["plans"][0]["values"], test::sim_values()) << "the active plan's values are not touched";
    // JSON arrays compare in order, so this also fixes cpu_boost as entry 0 and cpu_max as entry
    // 1, which the index used further down depends on. The values 0 and 70 are what Saver held
    // before the apply wrote 2 and 100.
    EXPECT_EQ(sim.saved()["processor"], (json{{{"planGuid", kSaver}, {"setting", "cpu_boost"}, {"value", 0}},
                                              {{"planGuid", kSaver}, {"setting", "cpu_max"}, {"value", 70}}}));
    // Changed again by hand, then by Vorn: the older saved value stays.
    sim.change([](json& m) { m["plans"][2]["values"][test::kMaxGuid] = 50; });
    // No plan is named, so the target is the active one, Saver. This apply finds 50 and writes
    // 100, but an entry for Saver and cpu_max already exists, so 70 stays and no second entry is
    // added. Saving 50 would make the revert stop at the hand-made value.
    ASSERT_EQ(code_of(sim.preview_and_apply({{"cpuMax", "full"}})), "ok");
    EXPECT_EQ(sim.saved()["processor"][1]["value"], 70);
    EXPECT_EQ(sim.saved()["processor"].size(), 2u);
    ASSERT_EQ(code_of(sim.op("revert")), "ok");
    EXPECT_EQ(sim.machine(), original);
}

// Follows a created plan through its whole life: made on the first request, its GUID recorded,
// found again on a later request, and deleted by the revert.
TEST(GamerApply, UltimateIsCreatedRecordedReusedAndRemovedByRevert) {
    PowerSim sim;
    const json original = sim.machine();
    json applied = sim.preview_and_apply({{"plan", "ultimate"}});
    ASSERT_EQ(code_of(applied), "ok") << applied.dump();
    // Asserted non-empty before use, since an empty result would mean that no plan was made and
    // would make the comparisons below meaningless.
    const std::string created = created_guid_of(sim);
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(sim.get()["active"], created);
    EXPECT_EQ(sim.saved()["createdPlanGuid"], created);
    // With nlohmann::json, braces around a single string build a one-element array, so this
    // compares against a list and not a plain string.
    EXPECT_EQ(sim.saved()["touched"], (json{"power_plan"}));
    EXPECT_EQ(applied["after"]["planName"], "Ultimate Performance (" + created + ")");
    EXPECT_EQ(sim.op("status")["ultimateAvailable"], false) << "only the template GUID itself counts";

    // Away and back: the plan made earlier is the one "ultimate" means now; nothing new is made.
    ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "balanced"}})), "ok");
    // The plan is the only difference from the current state, hence one change. Its "to" text
    // carries the GUID of the existing plan, which shows that the recorded plan was resolved and
    // not the template.
    json again = sim.op("preview", {{"plan", "ultimate"}});
    ASSERT_EQ(again["changes"].size(), 1u);
    EXPECT_EQ(again["changes"][0]["to"], "Ultimate Performance (" + created + ")");
    ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "ultimate"}})), "ok");
    // Three plans at the start plus the one created; a second duplicate would make five.
    EXPECT_EQ(sim.get()["plans"].size(), 4u);

    // The created plan is active at this point, so the revert has to switch back to Balanced as
    // well as remove the plan for the machine to equal its start.
    json revert = sim.op("revert");
    ASSERT_EQ(code_of(revert), "ok") << revert.dump();
    EXPECT_EQ(sim.machine(), original);
}

TEST(GamerApply, MergeRules) {
    PowerSim sim;
    // A file written by an older build: no "touched" list. A later apply does not give it one.
    std::filesystem::create_directories(sim.data_dir());
    ASSERT_TRUE(write_saved_gamer_state(sim.data_dir() / "gamer-before.json",
                                        {{"version", 2}, {"savedAt", 1}, {"planGuid", kBalanced}, {"gameMode", "off"},
                                         {"extra", "kept"}}));
    ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "high"}, {"gameMode", "on"}})), "ok");
    // Plan and Game Mode were both changed, yet the file reads exactly as before: no "touched" is
    // added, "savedAt" stays 1, and the unknown key "extra" survives the merge. Adding a partial
    // "touched" would narrow what a revert of this older file puts back.
    EXPECT_EQ(sim.saved(), (json{{"version", 2}, {"savedAt", 1}, {"planGuid", kBalanced}, {"gameMode", "off"},
                                 {"extra", "kept"}}));
    // The first write never replaces a file that stands there.
    auto second = write_saved_gamer_state(sim.data_dir() / "gamer-before.json", json::object());
    // An assertion and not an expectation, because error() may be read only when the result holds
    // no value.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the saved original state already exists and was not replaced");
    EXPECT_EQ(sim.saved()["extra"], "kept");
    // The refused write must not leave its temporary file behind either.
    EXPECT_FALSE(std::filesystem::exists(sim.data_dir() / "gamer-before.json.tmp"));
    // Without "touched", the revert puts back both the plan and Game Mode.
    ASSERT_EQ(code_of(sim.op("revert")), "ok");
    EXPECT_EQ(sim.get()["active"], kBalanced);
    // 0 stands for "off", the value in the file. The simulated machine began at "default", so this
    // shows that the revert follows the file.
    EXPECT_EQ(sim.get()["gameMode"], 0);
}

// Each setting's value to go back to is taken when Vorn first changes that setting, so a value changed by
// hand in between, or unreadable at the first apply, is never what a revert writes back.
TEST(GamerApply, ASettingsBeforeValueIsTakenWhenVornFirstChangesIt) {
    PowerSim sim;
    // Makes Game Mode unreadable while leaving the power plans usable, so an apply that only sets
    // cooling can still go through.
    sim.change([](json& m) { m["regDenied"] = true; });
    ASSERT_EQ(code_of(sim.preview_and_apply({{"cooling", "passive"}})), "ok");
    EXPECT_FALSE(sim.saved().contains("gameMode")) << "an unreadable Game Mode is not saved as \"unknown\"";
    // The list is present but empty: the apply changed only a processor value, and those are
    // tracked by their own entries. An empty list means that neither plan nor Game Mode was
    // changed, unlike a missing list, which makes a revert restore both.
    EXPECT_EQ(sim.saved()["touched"], json::array());
    // Later: Game Mode readable (off), the plan switched by hand to Saver; Vorn then changes both.
    sim.change([](json& m) { m.erase("regDenied"); m["gameMode"] = 0; m["active"] = kSaver; });
    // Vorn changes the plan and Game Mode for the first time here, so their values to go back to
    // are read now. Balanced was active at the first apply, but Saver is saved because that is
    // what this apply replaces.
    ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "high"}, {"gameMode", "on"}})), "ok");
    EXPECT_EQ(sim.saved()["gameMode"], "off");
    EXPECT_EQ(sim.saved()["planGuid"], kSaver);
    json revert = sim.op("revert");
    ASSERT_EQ(code_of(revert), "ok") << revert.dump();
    EXPECT_EQ(sim.get()["active"], kSaver);
    EXPECT_EQ(sim.get()["gameMode"], 0);
    // Cooling was changed while Balanced was active, so its old value 1 returns to plan 0,
    // although the active plan is now Saver.
    EXPECT_EQ(sim.get()["plans"][0]["values"][test::kCoolingGuid], 1);
}

TEST(GamerApply, ARolledBackApplyLeavesTheSavedStateAsItWas) {
    PowerSim sim;
    ASSERT_EQ(code_of(sim.preview_and_apply({{"cooling", "passive"}})), "ok");
    // Holds just the cooling entry from the successful apply. The failed one must bring the file
    // back to this content, because leftovers would make a later revert write settings that Vorn
    // did not change in the end.
    const json saved = sim.saved();
    // The next apply would add "power_plan", "game_mode" and a processor entry; its Game Mode write fails.
    sim.add_fault({{"tool", "reg"}, {"arg", "add"}, {"mode", "fail"}});
    json failed = sim.preview_and_apply({{"plan", "high"}, {"gameMode", "on"}, {"cpuMax", "full"}});
    EXPECT_EQ(code_of(failed), "io");
    EXPECT_EQ(sim.saved(), saved) << "no word, entry or replaced value of the failed apply stays";
    EXPECT_EQ(sim.get()["active"], kBalanced);

    // An apply that created the file archives it on rollback, so nothing is left to revert.
    PowerSim fresh;
    // A fault without "times" fires once. The switch to High fails, but the rollback's own call
    // works, so the answer is the plain "io" with the tool's message and not "restore_failed".
    fresh.add_fault({{"arg", "/setactive"}, {"mode", "fail"}});
    json rolled = fresh.preview_and_apply({{"plan", "high"}});
    EXPECT_EQ(code_of(rolled), "io");
    EXPECT_EQ(message_of(rolled), "powercfg /setactive failed");
    EXPECT_FALSE(fresh.has_saved());
    EXPECT_EQ(code_of(fresh.op("revert")), "nothing_to_revert");
}

TEST(GamerApply, AToolThatHangsIsKilledAndTheApplyRolledBack) {
    PowerSim sim;
    const json original = sim.machine();
    // Shortens the wait for the hanging tool so that the test ends soon; without a limit the apply
    // would wait on a process that does not finish.
    sim.use_time_limit(std::chrono::seconds(3));
    // Preview and apply are issued separately to place the fault between them. The apply carries
    // the token that the preview returned for the same words.
    json p = sim.op("preview", {{"plan", "high"}, {"gameMode", "on"}});
    sim.add_fault({{"tool", "reg"}, {"arg", "add"}, {"mode", "hang"}});
    json r = sim.op("apply", {{"plan", "high"}, {"gameMode", "on"}, {"approvalToken", p["approvalToken"]}});
    EXPECT_EQ(code_of(r), "io");
    EXPECT_EQ(message_of(r), "C:\\Windows\\System32\\reg.exe did not finish in time");
    EXPECT_EQ(sim.machine(), original);
    EXPECT_FALSE(sim.has_saved());
}

TEST(GamerApply, AWriteThatDoesNotTakeIsRolledBackWithAnHonestMessage) {
    PowerSim sim;
    const json original = sim.machine();
    // In "ignore" mode the write silently has no effect and no error is reported, so only reading
    // the settings back reveals it. That is why the code is "verify_failed" and not "io".
    sim.add_fault({{"arg", "/setacvalueindex"}, {"mode", "ignore"}});
    json r = sim.preview_and_apply({{"cooling", "passive"}});
    EXPECT_EQ(code_of(r), "verify_failed");
    EXPECT_EQ(message_of(r), "the settings did not read back as requested; your previous settings were restored");
    EXPECT_EQ(sim.machine(), original);

    // When the rollback cannot confirm itself, the answer says so and never claims a restore.
    PowerSim failing;
    // "times" of -1 keeps the fault in place for every matching call, so the switch back during
    // the rollback fails just as the switch forward did, and the restore cannot be confirmed.
    failing.add_fault({{"arg", "/setactive"}, {"mode", "fail"}, {"times", -1}});
    json unconfirmed = failing.preview_and_apply({{"plan", "high"}});
    EXPECT_EQ(code_of(unconfirmed), "restore_failed");
    // rfind with position 0 can match only at the start, so this is a prefix check: the cause
    // comes first, the unconfirmed restore after it.
    EXPECT_EQ(message_of(unconfirmed).rfind("powercfg /setactive failed. Vorn could not confirm", 0), 0u);
    PowerSim both;
    json p = both.op("preview", {{"gameMode", "on"}, {"cooling", "passive"}});
    // Game Mode takes, cooling does not; then the rollback's Game Mode write fails.
    both.change([](json& m) { m["faults"] = {{{"arg", "/setacvalueindex"}, {"mode", "ignore"}},
                                             {{"tool", "reg"}, {"arg", "delete"}, {"mode", "fail"}}}; });
    // Game Mode is switched on with "reg add", which works here, but going back to "default" is
    // done with "reg delete", which fails. The rollback therefore leaves Game Mode on.
    json restore_failed = both.op("apply", {{"gameMode", "on"}, {"cooling", "passive"}, {"approvalToken", p["approvalToken"]}});
    EXPECT_EQ(code_of(restore_failed), "restore_failed");
    EXPECT_EQ(message_of(restore_failed),
              "the settings did not read back as requested. Vorn could not confirm that your previous settings were "
              "put back, so your PC may be changed. Your original settings are saved: press Undo (revert) to try "
              "again.");
    // The message tells the user to press Undo, so the saved state has to survive the failed
    // rollback; archiving it here would leave nothing for that Undo to work with.
    EXPECT_TRUE(both.has_saved());
    both.change([](json& m) { m["faults"] = json::array(); });
    ASSERT_EQ(code_of(both.op("revert")), "ok");
    // A fresh PowerSim serves as the untouched reference, since no snapshot was taken of this one.
    EXPECT_EQ(both.machine(), PowerSim().machine());
}

TEST(GamerApply, ACreatedPlanIsNeverLeftUnseenNorAdoptedWrongly) {
    // The tool prints no GUID but the one new plan carries the template's name: it is the one.
    {
        PowerSim sim;
        sim.add_fault({{"arg", "/duplicatescheme"}, {"mode", "noguid"}});
        ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "ultimate"}})), "ok");
        // The GUID was worked out without any help from the tool's output. It must be recorded all
        // the same, or a revert would not know which plan to remove.
        EXPECT_EQ(sim.saved()["createdPlanGuid"], created_guid_of(sim));
    }
    // Two plans appeared: neither is taken, and the answer names them.
    {
        PowerSim sim;
        sim.add_fault({{"arg", "/duplicatescheme"}, {"mode", "noguid_extra"}});
        json r = sim.preview_and_apply({{"plan", "ultimate"}});
        // With two candidates a guess could make Vorn activate, and later delete, a plan that is
        // not its own. The apply stops instead, leaves both plans in place and rolls back its
        // saved state.
        EXPECT_EQ(code_of(r), "io");
        EXPECT_EQ(message_of(r).rfind("could not identify the new Ultimate Performance plan; these power plans appeared "
                                      "meanwhile and were left in place: Ultimate Performance (",
                                      0),
                  0u)
            << message_of(r);
        EXPECT_NE(message_of(r).find("Other plan ("), std::string::npos);
        EXPECT_EQ(sim.get()["active"], kBalanced);
        EXPECT_FALSE(sim.has_saved());
    }
    // The GUID cannot be recorded for the revert, not even on a second try: the plan is removed at once.
    {
        PowerSim sim;
        // Passes calls on to the real file operations and counts the writes of new files. The
        // first write succeeds and each later one reports a full disk, which lets the original
        // state be saved but not the record of the new plan's GUID.
        struct FailSecondWrite : os::ForwardingFileOps {
            using ForwardingFileOps::ForwardingFileOps;
            int writes = 0;
            std::expected<void, os::IoError> write_new_at(os::Folder& dir, const std::string& name,
                                                          std::string_view d) override {
                // The counter rises before the test, so failed attempts are counted as well; one
                // success and two failures give the 3 expected below.
                if (++writes >= 2) return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
                return target().write_new_at(dir, name, d);
            }
        } fs(os::default_file_ops());
        // Goes through the simulation's own environment, so nothing the preview writes is counted
        // in fs.writes.
        json p = sim.op("preview", {{"plan", "ultimate"}});
        // The environment is built by hand to put the failing file operations in place, while the
        // runner and the clock remain those of the simulation.
        GamerEnv env{sim.runner(), fs, [&] { return sim.clock().load(); }};
        json r = json::parse(handle_gamer_op(
            "apply", {{"plan", "ultimate"}, {"approvalToken", p["approvalToken"]}, {"dataDir", sim.data_text()}}, env,
            sim.clock()));
        EXPECT_EQ(code_of(r), "io");
        EXPECT_NE(message_of(r).find("No space left on device"), std::string::npos) << message_of(r);
        EXPECT_EQ(fs.writes, 3) << "the first save, then the GUID's record twice";
        // A plan whose GUID is in no file could not be removed by a later revert, so it has to be
        // gone before the apply answers.
        EXPECT_EQ(sim.machine(), PowerSim().machine()) << "the new plan is gone";
    }
    // A rollback that cannot remove an unrecorded plan names it.
    {
        PowerSim sim;
        struct FailRecord : os::ForwardingFileOps {
            using ForwardingFileOps::ForwardingFileOps;
            int writes = 0;
            std::expected<void, os::IoError> write_new_at(os::Folder& dir, const std::string& name,
                                                          std::string_view d) override {
                if (++writes >= 2) return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
                return target().write_new_at(dir, name, d);
            }
        } fs(os::default_file_ops());
        // Deletion fails on every try, so neither the immediate removal nor the rollback can get
        // rid of the plan that could not be recorded.
        sim.add_fault({{"arg", "/delete"}, {"mode", "fail"}, {"times", -1}});
        json p = sim.op("preview", {{"plan", "ultimate"}});
        GamerEnv env{sim.runner(), fs, [&] { return sim.clock().load(); }};
        json r = json::parse(handle_gamer_op(
            "apply", {{"plan", "ultimate"}, {"approvalToken", p["approvalToken"]}, {"dataDir", sim.data_text()}}, env,
            sim.clock()));
        EXPECT_EQ(code_of(r), "cleanup_incomplete");
        // The plan is still on the machine, so the helper finds it by name. The answer must carry
        // its GUID because the saved state does not have it.
        EXPECT_NE(message_of(r).find("(" + created_guid_of(sim) + ") could not be removed"), std::string::npos)
            << message_of(r);
    }
}

TEST(GamerApply, ADamagedSavedStateIsSetAsideAndReported) {
    // Three kinds of damage: JSON cut off in the middle, valid JSON that is a list and not an
    // object, and bytes that are not text in UTF-8.
    for (const std::string damage : {std::string("{\"version\": 2, \"touch"), std::string("[1,2]"), std::string("\xff\xfe")}) {
        PowerSim sim;
        std::filesystem::create_directories(sim.data_dir());
        {
            // The stream is a temporary, destroyed at the end of the statement, so the file is
            // flushed and closed before the request reads it. Binary mode keeps the bytes exactly
            // as given.
            std::ofstream(sim.data_dir() / "gamer-before.json", std::ios::binary) << damage;
        }
        json r = sim.op("preview", {{"plan", "high"}});
        EXPECT_EQ(code_of(r), "io");
        // The name contains the simulated time, which this test does not advance, so it can be
        // computed after the request.
        const std::string aside = "gamer-before.corrupt-" + std::to_string(sim.clock().load()) + ".json";
        EXPECT_NE(message_of(r).find("set them aside as " + aside), std::string::npos) << message_of(r);
        EXPECT_TRUE(std::filesystem::exists(sim.data_dir() / aside));
        EXPECT_FALSE(sim.has_saved());
        // Once: the next request works again.
        EXPECT_EQ(code_of(sim.preview_and_apply({{"plan", "high"}})), "ok");
    }
    PowerSim sim;
    std::filesystem::create_directories(sim.data_dir());
    std::ofstream(sim.data_dir() / "gamer-before.json") << "nope";
    // A status request only reports. It leaves the damaged file where it is, as the next line
    // shows: the first revert still meets it and answers "io", and only then is it set aside, so
    // the second revert finds nothing.
    EXPECT_EQ(sim.op("status", {{"dataDir", sim.data_text()}})["canRevert"], false);
    EXPECT_EQ(code_of(sim.op("revert")), "io");
    EXPECT_EQ(code_of(sim.op("revert")), "nothing_to_revert");
}

// Revert of saved states with parts that cannot be put back: every valid part still is, the rest is named.
TEST(GamerRevert, SavedStatesPartByPart) {
    // Well formed as a GUID but matching no plan. The "two notes" case uses "bad", which is not a
    // GUID at all; both lead to the same fallback to Balanced.
    const std::string gone = "00000009-1111-4222-8333-444455556666";
    struct Case {
        const char* name;
        json saved;
        // It is "ok" in every case below: a part that cannot be put back is skipped and described
        // in the note, and does not make the revert fail.
        std::string code;
        // Compared in full, so wording and order count: with two problems the plan's sentence
        // comes before the processor's, joined by a space. For boost, 7 is a whole number beyond
        // the accepted range, while -1 and 1.5 are not accepted as values at all, hence the
        // different sentence.
        std::string note;  // "": no note
    } cases[] = {
        {"empty touched", {{"touched", json::array()}, {"planGuid", kHigh}, {"gameMode", "on"}}, "ok", ""},
        {"plan gone, Balanced there",
         {{"touched", {"power_plan"}}, {"planGuid", gone}},
         "ok",
         "The saved power plan is not valid or no longer exists on this PC, so Vorn switched to the Balanced plan instead."},
        {"unknown Game Mode",
         {{"touched", {"power_plan", "game_mode"}}, {"planGuid", kSaver}, {"gameMode", "unknown"}},
         "ok",
         "The saved Game Mode value is not valid, so Game Mode was not restored."},
        {"boost 7",
         {{"touched", json::array()}, {"processor", {{{"setting", "cpu_boost"}, {"planGuid", kHigh}, {"value", 7}}}}},
         "ok",
         "A saved processor value is out of range, so it was not restored."},
        {"boost -1",
         {{"touched", json::array()}, {"processor", {{{"setting", "cpu_boost"}, {"planGuid", kHigh}, {"value", -1}}}}},
         "ok",
         "A saved processor setting is not valid, so it was not restored."},
        {"boost 1.5",
         {{"touched", json::array()}, {"processor", {{{"setting", "cpu_boost"}, {"planGuid", kHigh}, {"value", 1.5}}}}},
         "ok",
         "A saved processor setting is not valid, so it was not restored."},
        {"processor not a list",
         {{"touched", json::array()}, {"processor", "x"}},
         "ok",
         "The saved processor settings are not valid, so they were not restored."},
        {"entry on a deleted plan",
         {{"touched", json::array()}, {"processor", {{{"setting", "cpu_boost"}, {"planGuid", gone}, {"value", 1}}}}},
         "ok",
         "The power plan used for the cpu_boost setting no longer exists, so that setting was not restored."},
        {"two notes",
         {{"touched", {"power_plan"}}, {"planGuid", "bad"},
          {"processor", {{{"setting", "cooling"}, {"planGuid", gone}, {"value", 0}}}}},
         "ok",
         "The saved power plan is not valid or no longer exists on this PC, so Vorn switched to the Balanced plan "
         "instead. The power plan used for the cooling setting no longer exists, so that setting was not restored."},
    };
    for (const auto& c : cases) {
        PowerSim sim;
        // Starts on High with Game Mode on, so going back to Saver or Balanced is a real change.
        sim.change([](json& m) { m["active"] = kHigh; m["gameMode"] = 1; });
        std::filesystem::create_directories(sim.data_dir());
        ASSERT_TRUE(write_saved_gamer_state(sim.data_dir() / "gamer-before.json", c.saved));
        json r = sim.op("revert");
        EXPECT_EQ(code_of(r), c.code) << c.name << " " << r.dump();
        // Checks that the key is absent, because value("note", "") could not tell a missing note
        // from an empty one.
        if (c.note.empty()) EXPECT_FALSE(r.contains("note")) << c.name;
        else EXPECT_EQ(r.value("note", ""), c.note) << c.name;
        // The saved state is archived even when a note was given. Trying again would meet the same
        // invalid part, so keeping the file would leave the user with an Undo that never finishes.
        EXPECT_FALSE(sim.has_saved()) << c.name;
    }

    // Boost 6 is put back although Vorn never writes it.
    PowerSim six;
    std::filesystem::create_directories(six.data_dir());
    ASSERT_TRUE(write_saved_gamer_state(
        six.data_dir() / "gamer-before.json",
        {{"touched", json::array()}, {"processor", {{{"setting", "cpu_boost"}, {"planGuid", kHigh}, {"value", 6}}}}}));
    ASSERT_EQ(code_of(six.op("revert")), "ok");
    // 6 is accepted and 7 is refused above, so the range for restoring is wider than what Vorn
    // offers to set; a value that was there before must be able to return.
    EXPECT_EQ(six.get()["plans"][1]["values"][test::kBoostGuid], 6);

    // Nothing valid to go back to and no Balanced: the plan stays as it is, and the answer says so.
    PowerSim bare;
    // Removes Balanced, the plan at index 0, and moves the active mark to High so that it does not
    // point at a deleted plan.
    bare.change([](json& m) { m["plans"].erase(0); m["active"] = kHigh; });
    std::filesystem::create_directories(bare.data_dir());
    ASSERT_TRUE(write_saved_gamer_state(bare.data_dir() / "gamer-before.json", {{"touched", {"power_plan"}}, {"planGuid", kBalanced}}));
    json r = bare.op("revert");
    EXPECT_EQ(r.value("note", ""),
              "The saved power plan is not valid and Balanced is not available, so the power plan was not changed.");
    EXPECT_EQ(bare.get()["active"], kHigh);
}

// A revert reports each step as restored or not restored and gives up the saved state only when
// all of them are confirmed.
TEST(GamerRevert, StepsThatDoNotTakeKeepTheSavedState) {
    // The removal fails, or its tool cannot even be started: either way the plan stays and so does the saved state.
    for (const char* mode : {"fail", "nostart"}) {
        PowerSim sim;
        ASSERT_EQ(code_of(sim.preview_and_apply({{"plan", "ultimate"}})), "ok");
        // The fault fires once, so it stops the first revert's removal and the retry below runs
        // without it.
        sim.add_fault({{"arg", "/delete"}, {"mode", mode}});
        json r = sim.op("revert");
        EXPECT_EQ(code_of(r), "revert_incomplete") << mode;
        EXPECT_EQ(message_of(r), "Restored: power plan. Not restored: removal of the plan Vorn created. The saved state "
                                 "was kept so you can press Undo again to retry.")
            << mode;
        EXPECT_TRUE(sim.has_saved()) << mode;
        // The first revert had already switched back to Balanced, so the retry must cope with a
        // step that is done and still complete the removal.
        ASSERT_EQ(code_of(sim.op("revert")), "ok") << mode;
        EXPECT_EQ(sim.machine(), PowerSim().machine()) << mode;
    }

    // Not even the first reading can start: nothing is touched, and the answer names the tool that did not start.
    PowerSim unread;
    ASSERT_EQ(code_of(unread.preview_and_apply({{"plan", "high"}})), "ok");
    const json applied = unread.machine();
    // Faults can be tied to a call number; calls() + 1 is the very next tool call, here the first
    // reading of the revert.
    unread.add_fault({{"call", unread.calls() + 1}, {"mode", "nostart"}});
    json r = unread.op("revert");
    EXPECT_EQ(code_of(r), "io");
    EXPECT_EQ(message_of(r), "cannot start C:\\Windows\\System32\\powercfg.exe: Internal error.");
    EXPECT_EQ(unread.machine(), applied);
    EXPECT_TRUE(unread.has_saved());

    PowerSim none;
    ASSERT_EQ(code_of(none.preview_and_apply({{"gameMode", "on"}})), "ok");
    // Game Mode goes back to "default" by a "reg delete" that silently does nothing here. Reading
    // the value back is what turns this into "Not restored"; the tool itself reports no failure.
    none.add_fault({{"tool", "reg"}, {"arg", "delete"}, {"mode", "ignore"}});
    EXPECT_EQ(message_of(none.op("revert")),
              "Restored: nothing. Not restored: Game Mode. The saved state was kept so you can press Undo again to retry.");

    // A created plan the user renamed since is theirs now: left in place, and said so.
    PowerSim renamed;
    ASSERT_EQ(code_of(renamed.preview_and_apply({{"plan", "ultimate"}})), "ok");
    // Read before the rename, because the helper searches by the original name.
    const std::string created = created_guid_of(renamed);
    renamed.change([](json& m) { m["plans"][3]["name"] = "My games"; });
    json kept = renamed.op("revert");
    ASSERT_EQ(code_of(kept), "ok") << kept.dump();
    EXPECT_EQ(kept["note"], "The power plan Vorn created (" + created + ") was renamed since, so Vorn left it in place.");
    // Still four plans: the renamed one was not deleted. The revert counts as complete, since
    // leaving the plan is a decision and not a failed step.
    EXPECT_EQ(renamed.get()["plans"].size(), 4u);
}

// An injected failure at each tool call of an apply in turn, and a write that silently does not take at
// each call in turn: the machine ends either as before, or as requested, or as the answer says, and every
// answer that leaves something changed keeps the saved state so that a revert brings the machine back.
struct FaultCase {
    const char* name;
    // The settings to request, without "approvalToken"; each run copies them and adds the token
    // from its own preview.
    json words;
    const char* mode;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure output; without it the
// parameter would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name << " / " << c.mode; }

class GamerFaultAtEachCall : public ::testing::TestWithParam<FaultCase> {};

TEST_P(GamerFaultAtEachCall, NeverHalfChangedAndUnreported) {
    const FaultCase& c = GetParam();
    int calls = 0;
    json wanted;
    {
        // A run without faults measures how many tool calls the apply makes and records the
        // machine it should end with. These two results drive the loop below.
        PowerSim clean;
        json p = clean.op("preview", c.words);
        // Read after the preview, so only the calls of the apply itself are counted.
        const int before = clean.calls();
        json words = c.words;
        words["approvalToken"] = p["approvalToken"];
        ASSERT_EQ(code_of(clean.op("apply", words)), "ok");
        calls = clean.calls() - before;
        wanted = clean.machine();
    }
    // Guards against an empty pass: if the count were zero, the loop would not run and the test
    // would succeed without checking anything.
    ASSERT_GT(calls, 5);
    for (int k = 1; k <= calls; ++k) {
        PowerSim sim;
        const json original = sim.machine();
        json p = sim.op("preview", c.words);
        // Set after the preview so that k counts from the apply's first call. If the preview used
        // 4 calls, k = 3 puts the fault on call 7.
        sim.add_fault({{"call", sim.calls() + k}, {"mode", c.mode}});
        json words = c.words;
        words["approvalToken"] = p["approvalToken"];
        json r = sim.op("apply", words);
        const std::string code = code_of(r);
        const std::string where = std::string(c.name) + " " + c.mode + " at call " + std::to_string(k) + ": " + r.dump();
        if (code == "ok") {
            json now = sim.machine();
            EXPECT_EQ(now["active"].is_string(), true) << where;
            // A fault may hit a call whose result is not decisive, so "ok" is allowed, but only
            // with the full requested state. The comparison includes the active plan's GUID, so
            // for "ultimate" the simulation has to give the created plan the same GUID in each
            // run.
            EXPECT_EQ(now, wanted) << where;
            EXPECT_TRUE(sim.has_saved()) << where;
        } else if (code == "restore_failed" || code == "cleanup_incomplete") {
            // These two codes admit that something may still be changed, so they are acceptable
            // only with a saved state to revert from. Without it the steps below make no sense,
            // hence the assertion.
            ASSERT_TRUE(sim.has_saved()) << where;
            sim.change([](json& m) { m["faults"] = json::array(); });
            json revert = sim.op("revert");
            EXPECT_EQ(code_of(revert), "ok") << where << " then " << revert.dump();
            EXPECT_EQ(sim.machine(), original) << where;
        } else {
            // Any other code claims that nothing is changed, so the machine must equal its start
            // and no saved state may remain to offer a pointless Undo.
            EXPECT_TRUE(code == "io" || code == "verify_failed" || code == "stale_preview") << where;
            EXPECT_EQ(sim.machine(), original) << where;
            EXPECT_FALSE(sim.has_saved()) << where;
        }
    }
}

// Two requests, each with three ways to break a call. One combines plan, Game Mode and processor
// values; the other has to create a plan, which adds the steps of duplicating and recording it.
INSTANTIATE_TEST_SUITE_P(
    Flows, GamerFaultAtEachCall,
    ::testing::Values(
        FaultCase{"plan+mode+processor",
                  {{"plan", "high"}, {"gameMode", "on"}, {"cooling", "passive"}, {"cpuBoost", "off"}},
                  "fail"},
        FaultCase{"plan+mode+processor",
                  {{"plan", "high"}, {"gameMode", "on"}, {"cooling", "passive"}, {"cpuBoost", "off"}},
                  "ignore"},
        FaultCase{"plan+mode+processor",
                  {{"plan", "high"}, {"gameMode", "on"}, {"cooling", "passive"}, {"cpuBoost", "off"}},
                  "nostart"},
        FaultCase{"ultimate+mode", {{"plan", "ultimate"}, {"gameMode", "off"}}, "fail"},
        FaultCase{"ultimate+mode", {{"plan", "ultimate"}, {"gameMode", "off"}}, "ignore"},
        FaultCase{"ultimate+mode", {{"plan", "ultimate"}, {"gameMode", "off"}}, "nostart"}),
    [](const auto& info) {
        // GoogleTest needs unique test names without characters such as "+". "plan+mode+processor"
        // with "fail" becomes "plan_mode_processor_fail", and the mode at the end keeps the cases
        // of one request apart.
        std::string n = std::string(info.param.name) + "_" + info.param.mode;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A tool that fails, or that cannot be started at all, at each call of a revert in turn: the revert either
// confirms everything or keeps the saved state, and a retry then brings the machine back.
TEST(GamerRevert, FaultAtEachCallInTurnThenARetryRestoresEverything) {
    // Gives the revert three things to undo: the active plan, Game Mode and the created plan.
    const json words = {{"plan", "ultimate"}, {"gameMode", "on"}};
    int calls = 0;
    {
        PowerSim clean;
        ASSERT_EQ(code_of(clean.preview_and_apply(words)), "ok");
        // Read after the apply, so the count covers the revert alone.
        const int before = clean.calls();
        ASSERT_EQ(code_of(clean.op("revert")), "ok");
        calls = clean.calls() - before;
    }
    ASSERT_GT(calls, 5);
    for (const char* mode : {"fail", "nostart"}) {
        for (int k = 1; k <= calls; ++k) {
            PowerSim sim;
            const json original = sim.machine();
            ASSERT_EQ(code_of(sim.preview_and_apply(words)), "ok");
            // The state between apply and revert, needed to show that a revert answering "io" has
            // changed nothing at all.
            const json applied = sim.machine();
            sim.add_fault({{"call", sim.calls() + k}, {"mode", mode}});
            json r = sim.op("revert");
            const std::string where =
                std::string("revert ") + mode + " at call " + std::to_string(k) + ": " + r.dump();
            if (code_of(r) == "ok") {
                EXPECT_EQ(sim.machine(), original) << where;
                EXPECT_FALSE(sim.has_saved()) << where;
                continue;
            }
            EXPECT_TRUE(sim.has_saved()) << where;
            if (code_of(r) == "io") EXPECT_EQ(sim.machine(), applied) << where;  // refused before any change
            else EXPECT_EQ(code_of(r), "revert_incomplete") << where;
            // The faults need no clearing: this one was tied to a single call number that has
            // already passed. The retry may start from a half-reverted machine, for example with
            // the plan back but the created plan still there, and must still end at the original
            // state.
            json retry = sim.op("revert");
            EXPECT_EQ(code_of(retry), "ok") << where << " retry " << retry.dump();
            EXPECT_EQ(sim.machine(), original) << where;
        }
    }
}

}  // namespace
}  // namespace vorn
