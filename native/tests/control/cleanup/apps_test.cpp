// The apps domain over fixture bundles: the list, the uninstall preview with its leftovers and token, and the
// uninstall as an ordinary cleanup run that undo puts back.
#include <gtest/gtest.h>

#include "change_fixture.h"
#include "control/cleanup/cleanup_apps.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

// The smallest plist that gives an app its id and version; the list test relies on the default
// version.
std::string plist(const std::string& id, const std::string& version = "1.2") {
    return "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key><string>" + id +
           "</string><key>CFBundleShortVersionString</key><string>" + version + "</string></dict></plist>";
}

class Apps : public ChangeFixture {
protected:
    void SetUp() override {
        ChangeFixture::SetUp();
        // The callback reads the member on each call, so a test can start or quit an app between
        // two requests.
        io.apps.running = [this] { return running; };
        fx.dir("Applications", kOld);
    }
    // Makes a bundle of two files, both with an old modification time; the size is that of the
    // executable alone.
    std::string bundle(const std::string& name, const std::string& id, std::size_t size = 100) {
        fx.file("Applications/" + name + "/Contents/MacOS/bin", size, kOld);
        std::string p = fx.file("Applications/" + name + "/Contents/Info.plist", 0, kOld);
        { std::ofstream(os::path_from_utf8(p), std::ios::binary) << plist(id); }
        CleanupFixture::set_mtime(p, kOld);
        return fx.path("Applications/" + name);
    }
    // The request always names the fixture's own folder, so the list never depends on the apps of
    // the machine.
    json list(json extra = json::object()) {
        extra["appDirs"] = {fx.path("Applications")};
        return json::parse(list_apps(fx.request(extra), io.apps));
    }
    json preview(const std::string& app, json extra = json::object()) {
        extra["appPath"] = app;
        extra["appDirs"] = {fx.path("Applications")};
        return json::parse(preview_app_uninstall(paths, fx.request(extra), io));
    }
    // Sends back the accepted ids with the plan and token of the preview, as a user would who
    // agrees to all that was offered.
    json uninstall(const json& previewed) {
        std::vector<std::string> ids;
        // Only accepted rows are sent, not every item shown.
        for (const auto& row : previewed["accepted"]) ids.push_back(row["id"]);
        return json::parse(uninstall_app(
            paths, fx.request({{"planId", previewed["planId"]}, {"itemIds", ids}, {"approvalToken", previewed["approvalToken"]}}), io));
    }

    std::vector<std::string> running;
};

TEST_F(Apps, ListsBundlesDirectlyInsideTheFoldersBySize) {
    bundle("Big.app", "com.example.big", 5000);
    bundle("Small.app", "com.example.small", 10);
    bundle("Safari.app", "com.apple.Safari");
    bundle("Vorn.app", "com.pelmora.vorn");
    // A bundle without an Info.plist, which is counted as unreadable.
    fx.dir("Applications/Broken.app", kOld);
    // One folder too deep: it is neither listed nor counted among the excluded.
    fx.file("Applications/Sub/Nested.app/Contents/Info.plist", 1, kOld);
#ifndef _WIN32
    // A link to an app is passed over as well; listing it would count the same bytes twice.
    fs::create_directory_symlink(os::path_from_utf8(fx.path("Applications/Big.app")), os::path_from_utf8(fx.path("Applications/Link.app")));
#endif
    // An app counts as running when an executable inside its bundle is.
    running = {fx.path("Applications/Small.app/Contents/MacOS/bin")};
    json reply = list();
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    // Of all the entries only Big and Small remain, the larger one first.
    ASSERT_EQ(reply["apps"].size(), 2u) << reply.dump();
    EXPECT_EQ(reply["apps"][0]["name"], "Big");
    EXPECT_EQ(reply["apps"][0]["version"], "1.2");
    EXPECT_EQ(reply["apps"][0]["running"], false);
    EXPECT_EQ(reply["apps"][1]["running"], true);
    EXPECT_EQ(std::string(reply["apps"][0]["id"]).size(), 20u);
    // Safari is the Apple app, Vorn the protected one and Broken the unreadable one.
    EXPECT_EQ(reply["excluded"], (json{{"apple", 1}, {"protected", 1}, {"unreadable", 1}}));
    EXPECT_EQ(reply["appDirs"], json::array({fx.path("Applications")}));
    EXPECT_EQ(reply["complete"], true);
    EXPECT_EQ(reply["note"], kAppsListNote);
    EXPECT_EQ(reply["totalBytes"], reply["apps"][0]["bytes"].get<std::uint64_t>() + reply["apps"][1]["bytes"].get<std::uint64_t>());

    // Two entries are too few to walk these bundles, and the reply has to say that it is not the
    // whole picture.
    json tight = list({{"maxEntries", 2}});
    EXPECT_EQ(tight["complete"], false);
}

TEST_F(Apps, PreviewOffersTheAppAndItsLeftoversWithAToken) {
    std::string app = bundle("Editor.app", "com.example.Editor");
    fx.file("Library/Caches/com.example.Editor/blob", 300, kOld);
    fx.file("Library/Preferences/com.example.Editor.plist", 40, kOld);
    json reply = preview(app);
    ASSERT_TRUE(reply["ok"]) << reply.dump();
    // The app and two leftovers. The app comes first, then the leftovers in the order of their
    // table, caches before preferences.
    ASSERT_EQ(reply["items"].size(), 3u) << reply.dump();
    EXPECT_EQ(reply["accepted"].size(), 3u) << reply.dump();
    EXPECT_EQ(reply["items"][0]["class"], "app");
    EXPECT_EQ(reply["items"][1]["class"], "cache");
    EXPECT_EQ(reply["items"][1]["risk"], "safe");
    EXPECT_EQ(reply["items"][1]["matchedBy"], "Named exactly for this app's bundle ID, com.example.Editor");
    EXPECT_EQ(reply["items"][2]["class"], "settings");
    EXPECT_TRUE(reply["approvalToken"].is_string());
    EXPECT_EQ(reply["leftoversSkipped"], 0);
    // Null means that nothing was held back; otherwise this names the reason.
    EXPECT_EQ(reply["match"]["leftoversWithheld"], nullptr);
    EXPECT_EQ(reply["app"]["running"], false);

    json alone = preview(app, {{"includeLeftovers", false}});
    EXPECT_EQ(alone["items"].size(), 1u);

    running = {app + "/Contents/MacOS/bin"};
    json busy = preview(app);
    // Without a token the uninstall cannot be approved, so a running app can be looked at but not
    // removed.
    EXPECT_TRUE(busy["approvalToken"].is_null());
    EXPECT_EQ(busy["note"], "The app is running. Quit it, then look again.");
}

TEST_F(Apps, PreviewRefusals) {
    std::string apple = bundle("Safari.app", "com.apple.Safari");
    EXPECT_EQ(preview(apple)["reason"], "apple_app");
    fx.dir("Applications/Nameless.app", kOld);
    EXPECT_EQ(preview(fx.path("Applications/Nameless.app"))["reason"], "unreadable_bundle");
    // This bundle is readable and its id is allowed; it is blocked because it does not lie
    // directly in one of the app folders.
    std::string nested = bundle("Sub/Deep.app", "com.example.deep");
    json deep = preview(nested);
    EXPECT_EQ(deep["error"]["code"], "blocked");
    EXPECT_EQ(deep["path"], nested);
    EXPECT_EQ(json::parse(preview_app_uninstall(paths, fx.request(), io))["error"]["message"], R"(missing "appPath")");
}

TEST_F(Apps, ASecondCopyWithholdsTheLeftovers) {
    std::string app = bundle("Editor.app", "com.example.editor");
    // The other copy spells the id in capitals. Ids are compared without case here, so it still
    // counts as the same app.
    bundle("Editor Copy.app", "COM.EXAMPLE.EDITOR");
    fx.file("Library/Caches/com.example.editor/blob", 300, kOld);
    json reply = preview(app);
    // Only the app is offered: its caches and settings may still be in use by the other copy.
    EXPECT_EQ(reply["items"].size(), 1u);
    EXPECT_EQ(reply["match"]["leftoversWithheld"], "shared_bundle_id");
    EXPECT_EQ(reply["match"]["sharedWith"], json::array({fx.path("Applications/Editor Copy.app")}));
}

TEST_F(Apps, UninstallIsARunThatUndoPutsBack) {
    std::string app = bundle("Editor.app", "com.example.editor");
    std::string cache = fx.file("Library/Caches/com.example.editor/blob", 300, kOld);
    json previewed = preview(app);
    ASSERT_TRUE(previewed["approvalToken"].is_string()) << previewed.dump();

    // The app starts after the preview, so the token is good and the uninstall has to look again
    // for itself.
    running = {app + "/Contents/MacOS/bin"};
    json refused = uninstall(previewed);
    EXPECT_EQ(refused["reason"], "app_running");
    EXPECT_EQ(refused["moved"], json::array());
    // The refusal comes before any run is recorded, so there is nothing to undo.
    EXPECT_TRUE(runs().empty());
    running.clear();

    // The same plan and token work once the app has quit: the refusal did not use them up.
    json done = uninstall(previewed);
    ASSERT_TRUE(done["ok"]) << done.dump();
    // Two moves, the bundle and the cache folder; the blob goes along inside its folder.
    ASSERT_EQ(done["moved"].size(), 2u) << done.dump() << previewed.dump();
    EXPECT_EQ(done["moved"][0]["from"], app);  // the app moves first
    EXPECT_FALSE(present(app));
    EXPECT_FALSE(present(cache));
    json back = undo(done["runId"]);
    EXPECT_EQ(back["restored"].size(), 2u) << back.dump() << done.dump();
    EXPECT_TRUE(present(app + "/Contents/Info.plist"));
    EXPECT_TRUE(present(cache));
}

// The app's own move fails.
class AppWillNotMove : public os::ForwardingFileOps {
public:
    // Everything except the rename is passed on to the real file operations.
    AppWillNotMove(os::FileOps& target, std::string app) : ForwardingFileOps(target), app_(std::move(app)) {}
    std::expected<void, os::IoError> rename_at(os::Folder& from_dir, const std::string& from_name, os::Folder& to_dir,
                                               const std::string& to_name) override {
        // The source folder and name are joined to find the app's own move; the leftovers would
        // move normally if they were tried.
        if (os::join_path(from_dir.path(), from_name) == app_)
            return std::unexpected(os::IoError{os::IoKind::PermissionDenied, "injected"});
        return target().rename_at(from_dir, from_name, to_dir, to_name);
    }

private:
    std::string app_;
};

TEST_F(Apps, LeftoversStayWhenTheAppCannotMove) {
    std::string app = bundle("Editor.app", "com.example.editor");
    std::string cache = fx.file("Library/Caches/com.example.editor/blob", 300, kOld);
    std::string prefs = fx.file("Library/Preferences/com.example.editor.plist", 30, kOld);
    json previewed = preview(app);
    ASSERT_EQ(previewed["accepted"].size(), 3u) << previewed.dump();
    AppWillNotMove stuck(os::default_file_ops(), app);
    // Set only after the preview, so that the plan is made with the ordinary operations. The
    // object is local and has to outlive the uninstall call below.
    io.files = &stuck;
    json done = uninstall(previewed);
    EXPECT_EQ(done["error"]["message"], "nothing could be moved");
    ASSERT_EQ(done["failed"].size(), 3u) << done.dump();
    // The app carries the real error, while the leftovers are marked as held back because of it.
    // Moving them anyway would strip a still installed app of its settings.
    EXPECT_EQ(done["failed"][0]["reason"], "io:PermissionDenied");
    EXPECT_EQ(done["failed"][1]["reason"], "app_not_moved");
    EXPECT_EQ(done["failed"][2]["reason"], "app_not_moved");
    EXPECT_TRUE(present(cache));
    EXPECT_TRUE(present(prefs));
}

TEST_F(Apps, ALeftoverOfAnotherAppRefusesTheWholeSelection) {
    std::string app = bundle("Editor.app", "com.example.editor");
    fx.file("Library/Caches/com.example.editor/blob", 300, kOld);
    json previewed = preview(app);
    // The app's bundle id changes after the preview (same size and time, so the app itself still passes):
    // its leftovers are no longer its own.
    std::string info = app + "/Contents/Info.plist";
    // The new id has as many letters as the old one, so the file keeps its size, and the next line
    // restores its time.
    std::ofstream(os::path_from_utf8(info), std::ios::binary) << plist("com.example.xditor");
    CleanupFixture::set_mtime(info, kOld);
    json done = uninstall(previewed);
    EXPECT_EQ(done["error"]["code"], "blocked") << done.dump();
    EXPECT_EQ(done["error"]["message"], "the app itself can no longer be moved, so nothing was changed");
    // The leftover is named as the cause, yet the app stays too: one item that no longer belongs
    // refuses the whole selection.
    EXPECT_EQ(done["failed"][0]["reason"], "leftover_not_owned");
    EXPECT_TRUE(present(app));
    EXPECT_TRUE(runs().empty());
}

TEST_F(Apps, UninstallRefusesAPlanOfAnotherKind) {
    // An ordinary cleanup plan, which exists but was not made by the uninstall preview.
    Plan plan = make_plan({aged("a")});
    // The request has no items and no token, so the answer shows that the kind of plan is checked
    // before either.
    json reply = json::parse(uninstall_app(paths, fx.request({{"planId", plan.plan_id}}), io));
    EXPECT_EQ(reply["error"]["message"], "planId is not an app uninstall plan");
    EXPECT_EQ(json::parse(apps_request("nope", fx.request(), kNow))["error"]["message"], "unknown operation: apps.nope");
}

}  // namespace
}  // namespace vorn::cleanup::test
