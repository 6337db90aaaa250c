// The game boost controller over a scripted control client: every transition and guard, each refusal's
// sentence, and the readers' defaults.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "control/gamer_controller.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using vorn::test::ScriptedControl;

namespace {

const char* kStatus = R"({"powerPlans":[{"guid":"g1","name":"Balanced","active":true},{"guid":"g2"}],
  "activePlanGuid":"g1","gameMode":{"state":"off"},"ultimateAvailable":false,"notSupported":[{"id":"FAN_curve","reason":"needs the maker's tool"}],
  "processor":{"cooling":{"supported":true,"policy":"active"},"cpuBoost":{"supported":false},"cpuMax":{"supported":true,"percent":100}}})";

struct Fixture {
    std::shared_ptr<ScriptedControl> engine = std::make_shared<ScriptedControl>();
    GamerController c{engine};
    void loaded() {
        engine->answer("gamer.status", kStatus);
        awaitFuture(c.load());
    }
    void previewed() {
        loaded();
        c.setPlan("high");
        engine->answer("gamer.preview", R"({"changes":[{"what":"power_plan","from":"Balanced","to":"High performance"},{"what":"game_mode","from":"","to":"on"}],"approvalToken":"tok","expiresAt":9})");
        awaitFuture(c.requestPreview());
        c.setApproved(true);
    }
};

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

}  // namespace

TEST(GamerModels, StatusDefaultsAndNames) {
    const GamerStatus s = GamerStatus::fromJson(obj(kStatus));
    EXPECT_EQ(s.plans[1].name, "g2");  // no name: the GUID
    EXPECT_EQ(s.activePlanName(), "Balanced");
    EXPECT_EQ(s.processor.cpuMax.value, "100");
    EXPECT_EQ(s.processor.cpuBoost.value, "unknown");
    const GamerStatus bare = GamerStatus::fromJson(obj(R"({"activePlanGuid":"gx","gameMode":"on","powerPlans":[{"guid":"g","name":""}]})"));
    EXPECT_EQ(bare.gameMode, "unknown");
    EXPECT_EQ(bare.activePlanName(), "gx");
    EXPECT_FALSE(bare.processor.cooling.supported);
    EXPECT_THROW(GamerStatus::fromJson(obj(R"({"powerPlans":"x"})")), ReplyTypeError);
    EXPECT_TRUE(GamerStatus::fromJson(obj(R"({"canRevert":true})")).canRevert);
    EXPECT_TRUE(GamerStatus::fromJson(obj(R"({"revertAvailable":true})")).canRevert);
    const GamerThermal t = GamerThermal::fromJson(obj(R"({"available":false,"zones":[{"celsius":40}],"cpu":{"percentOfMaxFrequency":80}})"));
    EXPECT_TRUE(t.zones.isEmpty());
    EXPECT_FALSE(t.percentOfMaxFrequency);
    const GamerThermal u = GamerThermal::fromJson(obj(R"({"available":true,"zones":[{"celsius":"hot"},{"name":"","celsius":41.26}]})"));
    ASSERT_EQ(u.zones.size(), 1);
    const GamerResult r = GamerResult::fromJson(obj(R"({"after":{"planName":null,"powerPlan":"High","gameMode":"on"},"note":"n"})"));
    EXPECT_EQ(r.after.planName, "High");
    EXPECT_EQ(r.after.gameMode, "on");
    EXPECT_EQ(r.note, "n");
}

TEST(GamerController, LoadPreviewApplyUndo) {
    Fixture f;
    EXPECT_FALSE(f.c.canPreview());
    f.loaded();
    EXPECT_EQ(f.c.phase(), GamerPhase::loaded);
    EXPECT_TRUE(f.c.nothingPicked());
    EXPECT_FALSE(f.c.canPreview());
    EXPECT_FALSE(f.c.canRevert());
    EXPECT_EQ(f.engine->last("gamer.status").value("dataDir").toString(), "/data/Vorn");
    f.previewed();
    EXPECT_EQ(f.c.phase(), GamerPhase::preview);
    const QVariantList lines = f.c.previewView()["changes"].toList();
    EXPECT_EQ(lines[0].toMap()["line"].toString(), "Power plan: Balanced → High performance");
    EXPECT_EQ(lines[1].toMap()["line"].toString(), "Game Mode: not set → On");
    EXPECT_TRUE(f.c.canApply());
    f.engine->answer("gamer.apply", R"({"before":{"activePlanName":"Balanced","gameMode":{"state":"off"}},"after":{"activePlanName":"High performance"},"verified":true})");
    awaitFuture(f.c.apply());
    EXPECT_EQ(f.engine->last("gamer.apply").toJson(),
              QByteArray(R"({"op":"gamer.apply","plan":"high","gameMode":"keep","cooling":"keep","cpuBoost":"keep","cpuMax":"keep","approvalToken":"tok","dataDir":"/data/Vorn"})"));
    EXPECT_EQ(f.c.phase(), GamerPhase::done);
    EXPECT_EQ(f.c.resultView()["before"].toString(), "Before: Power plan: Balanced. Game Mode: Off.");
    EXPECT_EQ(f.c.resultView()["after"].toString(), "After: Power plan: High performance. Game Mode: not known.");
    EXPECT_EQ(f.engine->count("gamer.status"), 3);  // two loads, then read again after the apply
    EXPECT_TRUE(f.c.canRevert());
    f.engine->answer("gamer.revert", R"({"note":"The plan you used before is gone, so Vorn switched to Balanced."})");
    awaitFuture(f.c.revert());
    EXPECT_TRUE(f.c.hasRevertResult());
    EXPECT_EQ(f.c.revertNote(), "The plan you used before is gone, so Vorn switched to Balanced.");
    EXPECT_FALSE(f.c.canRevert());
    EXPECT_EQ(f.c.phase(), GamerPhase::loaded);
}

TEST(GamerController, ChoiceChangesDropPreviewAndResult) {
    Fixture f;
    f.previewed();
    f.c.setGameMode("on");
    EXPECT_EQ(f.c.phase(), GamerPhase::loaded);
    EXPECT_FALSE(f.c.previewModel());
    EXPECT_FALSE(f.c.approved());
}

TEST(GamerController, ApplyRefusalsByCode) {
    struct Case {
        const char* code;
        const char* message;
        GamerPhase phase;
        bool previewKept, undoOffered;
        const char* sentence;
    } cases[] = {
        {"verify_failed", "m", GamerPhase::loaded, false, false,
         "Windows did not confirm the change, so Vorn put your previous settings back."},
        {"restore_failed", "Vorn could not put everything back; press Undo (revert) to try again.", GamerPhase::loaded, false, true,
         "Vorn could not put everything back; press Undo (revert) to try again."},
        {"cleanup_incomplete", "A created plan may remain; press Undo.", GamerPhase::loaded, false, true,
         "A created plan may remain; press Undo."},
        {"token_expired", "", GamerPhase::loaded, false, false, "This preview ran out of time. Press Preview again, then approve it."},
        {"not_approved", "", GamerPhase::loaded, false, false,
         "This change was not approved, so nothing was changed. Preview it again and tick the box."},
        {"stale_preview", "The settings changed since the preview.", GamerPhase::preview, true, false,
         "The settings changed since the preview."},
        {"io", "cannot start C:\\Windows\\System32\\powercfg.exe: not found", GamerPhase::preview, true, false,
         "Windows did not do what Vorn asked, so nothing was changed."},
        {"bad_state", "", GamerPhase::preview, true, false, "Something went wrong. Nothing was changed."},
    };
    for (const Case& k : cases) {
        Fixture f;
        f.previewed();
        f.engine->refuse("gamer.apply", k.code, k.message);
        awaitFuture(f.c.apply());
        EXPECT_EQ(f.c.error(), QString::fromUtf8(k.sentence)) << k.code;
        // The engine's words stay behind the sentence when the sentence is not them.
        EXPECT_EQ(f.c.errorDetail(), f.c.error() == QString::fromUtf8(k.message) ? QString() : QString::fromUtf8(k.message))
            << k.code;
        EXPECT_EQ(f.c.phase(), k.phase) << k.code;
        EXPECT_EQ(f.c.previewModel().has_value(), k.previewKept) << k.code;
        EXPECT_EQ(f.c.approved(), k.previewKept) << k.code;
        EXPECT_EQ(f.c.canRevert(), k.undoOffered) << k.code;
    }
}

TEST(GamerController, SentencesOfEveryCode) {
    struct Case {
        const char* code;
        const char* sentence;
    } cases[] = {
        {"nothing_to_change", "Nothing to change. Your PC already uses these settings."},
        {"nothing_to_revert", "There is nothing to undo. Vorn has no saved earlier settings."},
        {"bad_request", "Vorn could not use that choice. Pick again and preview."},
        {"not_supported", "This PC does not offer that setting, so nothing was changed."},
        {"unsupported", "Game boost is not available in this build."},
        {"revert_incomplete", "msg"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GamerController::sentence(ControlException(k.code, "msg")), QString::fromUtf8(k.sentence)) << k.code;
}

TEST(GamerController, UndoSurvivesARestartThroughTheStatus) {
    Fixture f;
    f.engine->answer("gamer.status", R"({"canRevert":true})");
    awaitFuture(f.c.load());
    EXPECT_TRUE(f.c.canRevert());
    f.engine->refuse("gamer.revert", "nothing_to_revert");
    awaitFuture(f.c.revert());
    EXPECT_FALSE(f.c.canRevert());
    EXPECT_EQ(f.c.error(), "There is nothing to undo. Vorn has no saved earlier settings.");
}

TEST(GamerController, AToolThatCannotRunReadsAsASentenceWithItsDetail) {
    Fixture f;
    f.engine->refuse("gamer.status", "io", "cannot start C:\\Windows\\System32\\powercfg.exe: access denied");
    awaitFuture(f.c.load());
    EXPECT_EQ(f.c.error(), "Vorn could not read your power settings.");
    EXPECT_EQ(f.c.errorDetail(), "cannot start C:\\Windows\\System32\\powercfg.exe: access denied");
    f.engine->answer("gamer.status", R"({"canRevert":true})");
    awaitFuture(f.c.load());
    EXPECT_EQ(f.c.error(), QString());
    EXPECT_EQ(f.c.errorDetail(), QString());  // a later success clears both
}

TEST(GamerController, AbsentPowerToolSaysWhyAndOffersNoRetry) {
    Fixture f;
    f.engine->refuse("gamer.status", "io",
                     "cannot start C:\\Windows\\System32\\powercfg.exe: the tool is not available on this system");
    awaitFuture(f.c.load());
    EXPECT_TRUE(f.c.error().contains("this PC does not have it")) << f.c.error().toStdString();
    EXPECT_FALSE(f.c.canRetry());
    f.engine->refuse("gamer.status", "io", "cannot start C:\\Windows\\System32\\powercfg.exe: access denied");
    awaitFuture(f.c.load());
    EXPECT_EQ(f.c.error(), "Vorn could not read your power settings.");
    EXPECT_TRUE(f.c.canRetry());  // a tool that failed once may run the next time
}

TEST(GamerController, FailuresThatAreNotRefusals) {
    Fixture f;
    f.engine->answer("gamer.status", R"({"notSupported":7})");
    awaitFuture(f.c.load());
    EXPECT_EQ(f.c.error(), "Vorn could not read your power settings.");
    EXPECT_EQ(f.c.phase(), GamerPhase::idle);
    f.loaded();
    f.c.setCpuMax("full");
    f.engine->answer("gamer.preview", R"({"changes":[],"expiresAt":"soon"})");
    awaitFuture(f.c.requestPreview());
    EXPECT_EQ(f.c.error(), "Vorn could not prepare the preview. Nothing was changed.");
    EXPECT_EQ(f.c.phase(), GamerPhase::loaded);
    f.engine->answer("gamer.thermal", R"({"available":true,"zones":5})");
    awaitFuture(f.c.refreshThermal());
    EXPECT_EQ(f.c.thermalError(), "Vorn could not read the temperatures from Windows.");
}

TEST(GamerController, GuardsWhileRequestsRun) {
    Fixture f;
    f.loaded();
    f.c.setPlan("saver");
    f.engine->hold("gamer.preview");
    auto p = f.c.requestPreview();
    EXPECT_TRUE(f.c.locked());
    f.c.requestPreview();
    EXPECT_EQ(f.engine->count("gamer.preview"), 1);
    f.engine->release();
    awaitFuture(p);
    f.engine->hold("gamer.thermal");
    auto t = f.c.refreshThermal();
    f.c.refreshThermal();
    EXPECT_EQ(f.engine->count("gamer.thermal"), 1);
    f.engine->release();
    awaitFuture(t);
    EXPECT_FALSE(f.c.thermalBusy());
}

TEST(GamerController, ThermalView) {
    Fixture f;
    f.engine->answer("gamer.thermal", R"({"available":true,"zones":[{"name":"","celsius":41.26}],"cpu":{"percentOfMaxFrequency":87.9},"note":""})");
    awaitFuture(f.c.refreshThermal());
    const QVariantMap v = f.c.thermalView();
    EXPECT_EQ(v["zones"].toStringList(), QStringList{"Thermal zone 1: 41.3 C"});
    EXPECT_EQ(v["cpu"].toString(), "CPU running at 87% of its top speed");
    f.engine->answer("gamer.thermal", R"({"available":false})");
    awaitFuture(f.c.refreshThermal());
    EXPECT_EQ(f.c.thermalView()["note"].toString(), "Windows did not give Vorn any temperature readings on this PC.");
}
