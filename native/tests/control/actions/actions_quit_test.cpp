// Quitting an app: the process is the chosen one only while its pid, name and start time all match, from
// the preview to the moment the quit is sent, so a reused pid is never signalled.
#include <gtest/gtest.h>

#include "actions_fixture.h"

namespace vorn::actions::test {
namespace {

// Answers the process list from `running` and records every quit it is asked for.
class ProcessEngine : public EngineOps {
public:
    // Answers only these two operations. The list is taken from running at the moment of the call,
    // so a test can change the processes between preview and execute.
    json run_engine_op(std::string_view op, const json& args, std::int64_t) override {
        if (op == "optimize.processes") return {{"ok", true}, {"processes", running}};
        if (op == "optimize.quit") {
            // The arguments are kept whole, so a test can check which start time was sent along
            // with the quit.
            quits.push_back(args);
            return {{"ok", true}, {"exited", true}};
        }
        return FakeEngine::error("unsupported", "process control is only available on macOS/Unix");
    }
    json running = json::array();
    std::vector<json> quits;
};

// Builds one row of the process list. A null start time leaves the key out altogether instead of
// storing null.
json process(std::uint64_t pid, const char* name, json started) {
    json row = {{"pid", pid}, {"name", name}, {"user", true}, {"protected", false}, {"rssBytes", 1000}};
    if (!started.is_null()) row["startTime"] = started;
    return row;
}

TEST(ActionsQuit, APidReusedByAnotherProcessIsNeverQuit) {
    struct Case {
        const char* what;
        json chosen_start;           // "startTime" in the proposal's args, or null
        json at_preview, at_execute;  // the process 42 named Editor, by its start time
        bool quit;
    };
    // In the second case the preview sees start time 1000 and the execution finds 2000 under the
    // same pid and name, so no quit may be sent. In the third the proposal names 900 but the
    // preview finds 1000, so it already stops there.
    const Case cases[] = {
        {"same process throughout", nullptr, 1000, 1000, true},
        {"restarted between preview and execute", nullptr, 1000, 2000, false},
        {"the chosen one had ended before the preview", 900, 1000, 1000, false},
        {"the chosen one, named by its start time", 1000, 1000, 1000, true},
    };
    // Each case gets a new folder and engine, so the recorded quits belong to that case alone.
    for (const auto& c : cases) {
        vorn::test::TempDir dir;
        ProcessEngine engine;
        FailingIo io;
        auto call = [&](const std::string& word, json request) {
            request["dataDir"] = (dir.path() / "data").string();
            return json::parse(dispatch_action_op(word, request, 1'000'000, engine, io));
        };
        json args = {{"pid", 42}, {"name", "Editor"}};
        if (!c.chosen_start.is_null()) args["startTime"] = c.chosen_start;
        json proposed = call("propose", {{"kind", "optimize.quit"}, {"args", args}});
        ASSERT_EQ(proposed["ok"], true) << proposed.dump();
        const std::string id = proposed["action"]["id"];
        // The first row is a different process, so the target has to be found by its identity and
        // not by its place in the list.
        engine.running = {process(7, "Shell", 1), process(42, "Editor", c.at_preview)};
        json preview = call("preview", {{"id", id}});
        // True only for the third case. Without a preview there is no token to approve with, so
        // the remaining steps are skipped.
        if (!c.chosen_start.is_null() && c.chosen_start != c.at_preview) {
            EXPECT_EQ(preview["error"]["code"], "stale") << c.what;
            EXPECT_TRUE(engine.quits.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(preview["ok"], true) << c.what << preview.dump();
        // The preview pins the start time it found even when the proposal named none; the
        // execution is then measured against it.
        EXPECT_EQ(preview["action"]["preview"]["targets"][0]["startTime"], c.at_preview) << c.what;
        ASSERT_EQ(call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}})["ok"], true) << c.what;
        // Changed after the approval, so only the check made during execute can notice a restart.
        engine.running = {process(42, "Editor", c.at_execute)};
        json executed = call("execute", {{"id", id}});
        if (c.quit) {
            EXPECT_EQ(executed["ok"], true) << c.what << executed.dump();
            // Exactly one quit; a second would be a second signal to the process.
            ASSERT_EQ(engine.quits.size(), 1u) << c.what;
            // The quit carries the start time too, so the engine is told which process is meant
            // and not just its pid.
            EXPECT_EQ(engine.quits[0]["startTime"], c.at_execute) << c.what;
        } else {
            EXPECT_EQ(executed["error"]["code"], "stale") << c.what << executed.dump();
            EXPECT_TRUE(engine.quits.empty()) << c.what;
        }
    }
    // Outside the table, since this proposal is refused outright: a start time given as words
    // could not be compared with the process list.
    vorn::test::TempDir dir;
    ProcessEngine engine;
    FailingIo io;
    json request = {{"dataDir", (dir.path() / "data").string()},
                    {"kind", "optimize.quit"},
                    {"args", {{"pid", 42}, {"name", "Editor"}, {"startTime", "yesterday"}}}};
    json refused = json::parse(dispatch_action_op("propose", request, 1'000'000, engine, io));
    EXPECT_EQ(refused["error"]["message"], "args.startTime must be the process's start time");
}

}  // namespace
}  // namespace vorn::actions::test
