// The app helpers: identifiers, Info.plist values through the text search or the tool, leftovers, dates.
#include <gtest/gtest.h>

#include "control/cleanup/app_ids.h"
#include "control/cleanup/app_items.h"
#include "temp_tree.h"

namespace vorn::cleanup {
namespace {

// Runs the scripted fake tool in place of the named tool, with the real runner and the caller's time limit.
class ScriptedTools : public os::ProcessRunner {
public:
    // Words handed to the fake tool as its arguments. The default makes it fail, so a test that
    // sets no script gets no value from the tool.
    std::vector<std::string> script = {"exit", "1"};
    std::vector<os::ToolCommand> calls;
    std::expected<os::ToolOutput, os::ToolError> run(const os::ToolCommand& command) override {
        // The command is recorded before it is rewritten, so tests can check the program and
        // arguments that the caller really asked for.
        calls.push_back(command);
        // Copying the command keeps its other fields, the time limit among them; only the program
        // and its arguments are replaced.
        os::ToolCommand fake = command;
        fake.program = VORN_FAKE_TOOL;
        fake.args = script;
        return os::default_process_runner().run(fake);
    }
};

class AppItems : public ::testing::Test {
protected:
    AppItems() {
        env.files = &os::default_file_ops();
        env.runner = &tools;
        // No app counts as running in these tests.
        env.running = [] { return std::vector<std::string>{}; };
        env.tool_limit = std::chrono::milliseconds(2000);
    }
    // Writes the Info.plist and returns the path of the bundle, not of the plist, as that is what
    // the helpers take.
    std::string app(const std::string& name, const std::string& plist) const {
        tree.text(name + "/Contents/Info.plist", plist);
        return tree.path(name);
    }
    static std::string plist_with(const std::string& body) { return "<?xml version=\"1.0\"?><plist><dict>" + body + "</dict></plist>"; }

    test::TempTree tree;
    ScriptedTools tools;
    AppsEnv env;
};

TEST(AppIds, BundleIdFromFileName) {
    struct Case {
        const char* name;
        const char* id;
    };
    // Blanks, the .plist ending and the group prefixes are dropped, and the rest is lowered. A
    // team prefix counts only in capitals and digits, so it has to be judged before the lowering;
    // otherwise the last two rows would give the same id.
    for (auto c : {Case{" com.Example.Editor.plist ", "com.example.editor"},
                   Case{"group.com.example.Editor", "com.example.editor"},
                   Case{"systemgroup.com.example.x", "com.example.x"},
                   Case{"TEAMID1234.com.example.editor", "com.example.editor"},
                   Case{"teamid1234.com.example.editor", "teamid1234.com.example.editor"}})
        EXPECT_EQ(bundle_id_from_file_name(c.name), c.id) << c.name;
}

TEST(AppIds, SyntaxAndAppleIds) {
    EXPECT_TRUE(is_bundle_id_syntax("com.example.editor"));
    EXPECT_TRUE(is_bundle_id_syntax("com.Example.Editor"));
    // Capitals are allowed in later parts but not in the first. The next lines refuse two parts,
    // an empty part and a first part of one letter.
    EXPECT_FALSE(is_bundle_id_syntax("Com.example.editor"));
    EXPECT_FALSE(is_bundle_id_syntax("com.example"));
    EXPECT_FALSE(is_bundle_id_syntax("com..example"));
    EXPECT_FALSE(is_bundle_id_syntax("c.example.x"));
    for (const char* id : {"com.apple.Safari", "com.apple", "apple.tool"})
        EXPECT_EQ(app_exclusion_reason(id), "apple_app") << id;
    // The prefix must end at a dot or at the end of the id, so com.applesoft is not taken for
    // com.apple.
    EXPECT_FALSE(app_exclusion_reason("com.applesoft.tool"));
    // The comparison ignores case, so a bundle cannot escape the exclusion by its spelling.
    EXPECT_EQ(app_exclusion_reason("COM.PELMORA.VORN"), "vorn_itself");
    EXPECT_EQ(app_exclusion_reason("com.pelmora.vorn.helper"), "vorn_itself");
    EXPECT_FALSE(app_exclusion_reason("com.pelmora.vornx"));
}

TEST_F(AppItems, XmlPlistIsReadWithoutTheTool) {
    // Entities are decoded once: &amp;lt; becomes &lt; and stays so. Replacing &amp; before &lt;
    // would turn it into a bare < sign.
    auto path = app("Editor.app", plist_with("<key>CFBundleIdentifier</key><string> com.example.A&amp;lt;B </string>"));
    EXPECT_EQ(info_plist_value(env, path, "CFBundleIdentifier"), "com.example.A&lt;B");
    EXPECT_TRUE(tools.calls.empty());
}

TEST_F(AppItems, ToolIsAskedWhenTheTextHasNoValue) {
    // Another key stands between the wanted key and its string; the tool answers.
    auto path = app("Editor.app", plist_with("<key>CFBundleIdentifier</key><key>X</key><string>no</string>"));
    // The tool's answer is trimmed like the text value, so its leading blank and newline vanish.
    tools.script = {"text", " com.example.editor\n"};
    EXPECT_EQ(info_plist_value(env, path, "CFBundleIdentifier"), "com.example.editor");
    // This must stop the test on failure, since the lines below index the first call.
    ASSERT_EQ(tools.calls.size(), 1u);
    EXPECT_EQ(tools.calls[0].program, "/usr/bin/plutil");
    EXPECT_EQ(tools.calls[0].args,
              (std::vector<std::string>{"-extract", "CFBundleIdentifier", "raw", "-o", "-",
                                        tree.path("Editor.app/Contents/Info.plist")}));
    // Without a limit on the command, a tool that hangs would hold up the caller for good.
    ASSERT_TRUE(tools.calls[0].time_limit);

    tools.script = {"exit", "1"};
    EXPECT_FALSE(info_plist_value(env, path, "CFBundleIdentifier"));
    // The tool succeeds here, but the answer still holds an unfilled build variable and is refused
    // as an identifier.
    tools.script = {"text", "com.example.$(PRODUCT)"};
    EXPECT_FALSE(info_plist_value(env, path, "CFBundleIdentifier"));
    EXPECT_FALSE(info_plist_value(env, tree.path("Missing.app"), "CFBundleIdentifier"));
}

TEST_F(AppItems, HungToolIsKilledAtItsLimitAndGivesNoValue) {
    // Ten bytes: the eight of the binary plist header and two that are not valid UTF-8. There is
    // no XML to search, so the tool has to be asked.
    auto path = app("Binary.app", std::string("bplist00\xff\xfe", 10));
    // After a minute the fake tool would print a well-formed id, so a caller that waited for it
    // would return a value and fail the test.
    tools.script = {"sleep", "60000", "text", "com.example.late"};
    env.tool_limit = std::chrono::milliseconds(200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(info_plist_value(env, path, "CFBundleIdentifier"));
    // The bound is wide enough for a slow machine, yet far below the tool's 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(last_used_date(env, path));
}

TEST_F(AppItems, LeftoverCandidatesInTableOrderThenGroupContainers) {
    tree.dir("home/Library/Group Containers/TEAMID1234.com.example.editor");
    tree.dir("home/Library/Group Containers/group.com.example.Editor");
    tree.dir("home/Library/Group Containers/group.com.other.app");
    auto found = find_app_leftovers(env, tree.path("home"), "com.example.Editor");
    // Nine fixed places come first, at 0 to 8, then the two matching group folders. The fixed ones
    // are candidates only: none of them was created here. The folder of com.other.app is left out.
    ASSERT_EQ(found.size(), 11u);
    EXPECT_EQ(found[0].path, tree.path("home/Library/Caches/com.example.Editor"));
    EXPECT_EQ(found[4].path, tree.path("home/Library/Saved Application State/com.example.Editor.savedState"));
    EXPECT_EQ(found[5].path, tree.path("home/Library/Preferences/com.example.Editor.plist"));
    EXPECT_EQ(found[5].klass, "settings");
    // Group folders are matched by the id inside their name without regard to case, so both
    // spellings of editor are found.
    EXPECT_EQ(found[9].path, tree.path("home/Library/Group Containers/TEAMID1234.com.example.editor"));
    EXPECT_EQ(found[10].klass, "data");
    // A malformed id gives no candidates at all, although the group folders would match it if case
    // were ignored.
    EXPECT_TRUE(find_app_leftovers(env, tree.path("home"), "Com.Example.Editor").empty());
    EXPECT_EQ(leftover_bundle_id("/h/Library/Saved Application State/com.example.editor.savedState"), "com.example.editor");
    EXPECT_EQ(leftover_bundle_id("/h/Library/Preferences/com.example.Editor.plist"), "com.example.editor");
}

TEST_F(AppItems, InspectAppBundle) {
    auto good = app("Editor.app", plist_with("<key>CFBundleIdentifier</key><string>com.example.editor</string>"));
    auto apple = app("Safari.app", plist_with("<key>CFBundleIdentifier</key><string>com.apple.Safari</string>"));
    // An empty result means there is no objection; otherwise the result is the reason for the
    // refusal.
    EXPECT_FALSE(inspect_app_bundle(env, "app_bundle", good));
    EXPECT_EQ(inspect_app_bundle(env, "app_bundle", apple), "apple_app");
    // The .app ending is compared with case, so this is refused for its name, while Gone.app
    // passes that check and fails on reading.
    EXPECT_EQ(inspect_app_bundle(env, "app_bundle", tree.path("Editor.App")), "not_an_app");
    EXPECT_EQ(inspect_app_bundle(env, "app_bundle", tree.path("Gone.app")), "unreadable_bundle");
    // Leftovers are judged by the id in their path alone; nothing exists at these paths.
    EXPECT_EQ(inspect_app_bundle(env, "app_leftover", "/h/Library/Caches/notanid"), "not_a_bundle_id");
    EXPECT_EQ(inspect_app_bundle(env, "app_leftover", "/h/Library/Caches/com.apple.x"), "apple_app");
    EXPECT_FALSE(inspect_app_bundle(env, "temp", "/anything"));
}

TEST(AppDates, DaysFromCivilAndLastUsedParsing) {
    // Thirty years of 365 days and 7 leap days make 10957, and January and February 2000 add 31
    // and 29.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // 400 years are 146097 days, so 1 March 1600 is 11017 - 146097 = -135080, and the leap day is
    // one less.
    EXPECT_EQ(days_from_civil(1600, 2, 29), -135081);
    const std::int64_t midnight = 1704067200;  // 2024-01-01 00:00:00 UTC
    // A zone ahead of UTC is subtracted: one and a half hours are 5400 seconds. With no zone, the
    // time is read as UTC.
    EXPECT_EQ(parse_last_used("2024-01-01 00:00:00 +0130\n"), midnight - 5400);
    EXPECT_EQ(parse_last_used("2024-01-01 00:00:00 -0130"), midnight + 5400);
    EXPECT_EQ(parse_last_used("2024-01-01 00:00:00"), midnight);
    EXPECT_FALSE(parse_last_used("(null)"));
    EXPECT_FALSE(parse_last_used("2024-13-01 00:00:00 +0000"));
}

TEST(AppBundleNames, RunningAndDisplayName) {
    std::vector<std::string> exes = {"/Applications/Editor.app/Contents/MacOS/Editor", "/usr/bin/other"};
    EXPECT_TRUE(app_is_running(exes, "/Applications/Editor.app"));
    // The path must match up to a folder boundary; Edit is only the start of the text Editor.app.
    EXPECT_FALSE(app_is_running(exes, "/Applications/Edit"));
    EXPECT_EQ(app_display_name("/Applications/Notes.app"), "Notes");
}

}  // namespace
}  // namespace vorn::cleanup
