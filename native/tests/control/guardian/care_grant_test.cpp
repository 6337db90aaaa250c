// What the guardian's policy file grants a care run in advance.
#include <gtest/gtest.h>

#include "guardian_fixture.h"

namespace vorn::guardian::test {
namespace {

// Checks which action kinds a policy file lets a care run take without approval, and the note that
// explains the answer. The table writes raw file text, or no file, into a fresh folder and
// compares what the grant reads back. The second test changes the policy through guardian
// operations instead and reads the grant after each one, so what the guardian stores and what a
// care run is granted have to agree.
TEST(CareGrant, ReadsOnlyGrantingClassBPolicies) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        // An empty file still counts as found, while text that is not valid UTF-8 gives the same
        // false and the same note as no file.
        bool found;
        // With nothing listed, a signal brings its own kind, such as cleanup.move for
        // storage_growth. Two signals that map to optimize.quit give one entry. In the listed case
        // the number 3 is dropped and "kind" joins "kinds".
        std::set<std::string> kinds;
        const char* note;
    } cases[] = {
        {"no file", nullptr, false, {}, "No granted policy: nothing runs without your approval."},
        {"empty file", "", true, {}, "The policy file could not be read, so it grants nothing."},
        {"not text", "{\"enabled\":\"\xff\"}", false, {}, "No granted policy: nothing runs without your approval."},
        {"no policies", "{\"version\":1}", true, {},
         "The policy grants no class-B action kinds, so nothing runs without your approval."},
        {"two quit signals",
         R"({"policies":{"memory_pressure_recurring":{"class":"B","enabled":true},"bg_cpu_anomaly":{"class":"B","enabled":true}}})",
         true, {"optimize.quit"}, "Granted for: optimize.quit."},
        {"listed kinds replace the default",
         R"({"policies":{"storage_growth":{"class":"B","enabled":true,"kinds":["cleanup.purge",3],"kind":"x.y"}}})", true,
         {"cleanup.purge", "x.y"}, "Granted for: cleanup.purge, x.y."},
        {"lower-case class", R"({"policies":{"storage_growth":{"class":"b","enabled":true}}})", true, {},
         "The policy grants no class-B action kinds, so nothing runs without your approval."},
        {"class C", R"({"policies":{"storage_growth":{"class":"C","enabled":true}}})", true, {},
         "The policy grants no class-B action kinds, so nothing runs without your approval."},
        {"paused policy", R"({"policies":{"storage_growth":{"class":"B","enabled":true,"paused":true}}})", true, {},
         "The policy grants no class-B action kinds, so nothing runs without your approval."},
        {"enabled as text", R"({"enabled":"yes","policies":{"storage_growth":{"class":"B","enabled":true}}})", true,
         {"cleanup.move"}, "Granted for: cleanup.move."},
        {"switched off", R"({"enabled":false,"policies":{"storage_growth":{"class":"B","enabled":true}}})", true, {},
         "The policy is paused or revoked, so it grants nothing."},
        {"revoked", R"({"revoked":true,"policies":{"storage_growth":{"class":"B","enabled":true}}})", true, {},
         "The policy is paused or revoked, so it grants nothing."},
        {"array form", R"({"policies":[{"signal":"startup_regression","class":"B","enabled":true},{"class":"B","enabled":true}]})",
         true, {"optimize.startup.disable"}, "Granted for: optimize.startup.disable."},
    };
    for (const auto& c : cases) {
        GuardianFolder g;
        // The empty string is not a null pointer, so the empty-file case does write a file.
        if (c.file) put(g.file("policy.json"), c.file);
        CareGrant grant = g.grant();
        EXPECT_EQ(grant.found, c.found) << c.name;
        EXPECT_EQ(grant.covered_kinds, c.kinds) << c.name;
        EXPECT_EQ(grant.note, c.note) << c.name;
    }
}

TEST(CareGrant, FollowsWhatTheGuardianWrites) {
    GuardianFolder g;
    g.grant_storage();
    EXPECT_EQ(g.grant().covered_kinds, std::set<std::string>{"cleanup.move"});
    g.ok("set_policy", {{"signal", "startup_regression"}, {"enabled", true}, {"class", "B"}});
    EXPECT_EQ(g.grant().covered_kinds, (std::set<std::string>{"cleanup.move", "optimize.startup.disable"}));
    g.ok("pause");
    EXPECT_TRUE(g.grant().covered_kinds.empty());
    g.ok("resume");
    // Pausing hides the grants without dropping them: both kinds return with no second set_policy.
    EXPECT_EQ(g.grant().covered_kinds.size(), 2u);
    g.ok("revoke_all");
    EXPECT_TRUE(g.grant().covered_kinds.empty());
    // Revoking leaves a policy file behind, which tells it apart from never having granted
    // anything.
    EXPECT_TRUE(g.grant().found);
}

}  // namespace
}  // namespace vorn::guardian::test
