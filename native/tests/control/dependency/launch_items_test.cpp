// How a launch job is tied to an application, and the reasons and proposals the map draws from its processes
// and launch items.
#include <gtest/gtest.h>

#include "control/dependency/launch_items.h"
#include "control/dependency/why.h"

namespace vorn {
namespace {

using nlohmann::json;
using Job = std::expected<LaunchJob, PlistError>;

// Only label and program are set; the other fields keep their defaults, so a row in the match
// table depends on these two and on its file name. The returned job converts to a successful Job.
Job job(std::optional<std::string> label, std::optional<std::string> program = std::nullopt) {
    LaunchJob j;
    j.label = std::move(label);
    j.program = std::move(program);
    return j;
}

// Flattens a match into one string, so that a single comparison covers the rule chosen, its
// confidence and its wording. For a confirmed match the confidence is left out and so is not
// compared.
std::string describe(const std::optional<LaunchItemMatch>& m) {
    if (!m) return "none";
    return (m->confirmed ? std::string("confirmed") : "inferred " + m->confidence) + ": " + m->why;
}

TEST(LaunchItemMatch, RulesInOrder) {
    const std::optional<std::string> id = "com.example.notepad";
    const std::vector<std::string> bundles = {"/Applications/Note Pad.app"};
    // The expected texts show the name as "notepad": lower case, with the space dropped. That is
    // how NOTEPADhelper can match "Note Pad".
    const std::vector<std::string> names = {"Note Pad", "NP"};
    // A plist that could not be read has no label and no program, which leaves the file name as
    // the one thing to match on.
    const Job unread = std::unexpected(PlistError{PlistError::Kind::Binary, {}});
    struct Case {
        // The id belongs to each row, because passing nullopt switches the bundle id and vendor
        // rules off and lets a row reach the path or name rule alone. Bundles and names are shared
        // by the whole table.
        Job job;
        const char* file;
        std::optional<std::string> id;
        const char* want;
    };
    // Near misses matter as much as hits. "/Applications/Note Pad.appx/Agent" begins with the
    // bundle path as plain text, but the next character is "x" and not a slash, so the row falls
    // through to the name rule at medium.
    const Case cases[] = {
        {job("com.example.notepad"), "x.plist", id,
         "confirmed: label com.example.notepad is or starts with the bundle id com.example.notepad"},
        {job("com.example.notepad.agent"), "x.plist", id,
         "confirmed: label com.example.notepad.agent is or starts with the bundle id com.example.notepad"},
        {job("com.example.other"), "x.plist", id, "inferred low: same vendor prefix (com.example) only"},
        // The bundle id rule needs the dot; the name rule still sees the app's name in the label.
        {job("com.example.notepadx"), "x.plist", id,
         "inferred medium: label, program or file name contains the app name \"notepad\""},
        {unread, "com.example.notepad.daemon.plist", id,
         "inferred high: file name carries the bundle id com.example.notepad; its contents could not be read"},
        // With a label the file name is never tested against the bundle id.
        {job("org.other.agent"), "com.example.notepad.agent.plist", id,
         "inferred medium: label, program or file name contains the app name \"notepad\""},
        {job(std::nullopt, "/Applications/Note Pad.app/Contents/MacOS/Agent"), "a.plist", id,
         "confirmed: its program lies inside the app bundle /Applications/Note Pad.app"},
        {job(std::nullopt, "/Applications/Note Pad.appx/Agent"), "a.plist", std::nullopt, "inferred medium: label, program or file name contains the app name \"notepad\""},
        {job("org.x.NOTEPADhelper"), "a.plist", std::nullopt,
         "inferred medium: label, program or file name contains the app name \"notepad\""},
        {job("org.x.np"), "np.plist", std::nullopt, "none"},  // a two-letter name ties nothing
        // A two-part id never ties by vendor.
        {job("com.examplex.other"), "o.plist", std::optional<std::string>("com.example"), "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(match_launch_item(c.job, c.file, c.id, bundles, names)), c.want) << c.file;
    // A three-part id gives its first two parts, the same prefix that the "inferred low" row
    // prints.
    EXPECT_EQ(vendor_prefix("com.example.notepad"), "com.example");
}

// A reason marks the process as protected, and nullopt leaves it open to proposals. Owner, CPU and
// memory stay at their defaults.
ListedProcess listed(std::uint32_t pid, std::uint32_t ppid, std::string path, std::string role,
                     std::optional<std::string> reason = std::nullopt) {
    ProcessRecord r;
    r.pid = pid;
    r.ppid = ppid;
    r.path = std::move(path);
    // Reads r.path because path has just been moved from. "/A.app/Contents/MacOS/B" gives "B";
    // with no slash, npos + 1 wraps to 0 and the whole path becomes the name.
    r.name = r.path.substr(r.path.rfind('/') + 1);
    return {r, std::move(role), std::move(reason)};
}

// Path and program are both derived from the label: "b" gives the program /opt/b. A test that
// wants the item to count as running must list a process with exactly that path. An enabled value
// of nullopt stands for an unknown state.
LaunchItem agent(std::string label, LaunchJob::KeepAlive keep, bool at_load, std::optional<bool> enabled,
                 bool confirmed = true, std::string confidence = "high", std::string scope = "user") {
    LaunchItem item;
    item.path = "/Users/ann/Library/LaunchAgents/" + label + ".plist";
    LaunchJob j;
    j.label = label;
    j.program = "/opt/" + label;
    j.keep_alive = keep;
    // The order of these two names shows up again in the reason text and in the JSON array, so
    // changing it here breaks both expectations.
    if (keep == LaunchJob::KeepAlive::Conditional) j.keep_alive_conditions = {"SuccessfulExit", "Crashed"};
    j.run_at_load = at_load;
    item.job = j;
    // For a confirmed item the confidence argument is discarded and the field stays empty. The
    // "high" that the row test expects for such an item is therefore supplied by launch_item_json,
    // not by this helper.
    item.match = {confirmed, "why", confirmed ? "" : confidence};
    item.scope = std::move(scope);
    item.enabled = enabled;
    item.apple = label.starts_with("com.apple.");
    return item;
}

// Reduces an answer to "code/confidence" pairs in their order. The optional is dereferenced
// unchecked, so the caller must pass an answer that holds a value.
std::vector<std::string> codes_of(const std::optional<json>& answer) {
    std::vector<std::string> out;
    for (const json& r : (*answer)["reasons"]) out.push_back(r["code"].get<std::string>() + "/" + r["confidence"].get<std::string>());
    return out;
}

TEST(StillRunning, ReasonsFromProcessesAndItems) {
    // Without a process of the app there is nothing to explain, even when a confirmed, enabled
    // keep-alive item exists.
    EXPECT_EQ(explain_still_running({}, {}, {agent("a", LaunchJob::KeepAlive::Always, true, true)}, true), std::nullopt);

    std::vector<ListedProcess> helpers;
    // Twelve helpers, pids 100 to 111, all with parent 1 and no main process. The missing main is
    // the single reason given; being parented to launchd is not reported on top of it.
    for (std::uint32_t i = 0; i < 12; ++i) helpers.push_back(listed(100 + i, 1, "/A.app/Contents/Helpers/h", "helper"));
    auto only_helpers = explain_still_running(helpers, {}, {}, true);
    EXPECT_EQ(codes_of(only_helpers), std::vector<std::string>{"helpers_without_main/high"});
    // Twelve helpers qualify but the evidence stops at ten entries.
    EXPECT_EQ((*only_helpers)["evidence"].size(), 10u);
    EXPECT_EQ((*only_helpers)["summary"],
              "The app is running, and there is evidence of something that keeps parts of it alive beyond a closed window.");

    // One process per path rule: the main executable, an XPC service and an ordinary helper. All
    // three have parent 1, so the differences in the reasons come from path and role.
    const std::vector<ListedProcess> app = {listed(10, 1, "/A.app/Contents/MacOS/A", "main"),
                                            listed(11, 1, "/A.app/Contents/XPCServices/R.xpc/Contents/MacOS/R", "helper"),
                                            listed(12, 1, "/A.app/Contents/Helpers/Agent", "helper")};
    // XPC services add a reason but do not count as something that restarts the app, so the
    // summary still says that no such mechanism was found.
    auto plain = explain_still_running({app[0], app[1]}, {}, {}, false);
    EXPECT_EQ(codes_of(plain), (std::vector<std::string>{"main_process_running/high", "xpc_services/medium"}));
    EXPECT_EQ((*plain)["summary"],
              "The app's own process is still running; no startup agent or other mechanism that restarts it was found.");
    EXPECT_EQ((*plain)["notKnown"].size(), 4u);

    // The path equals the program that agent("b", ...) builds, and this is what makes item b count
    // as running. The parent is left unset and appears as 0 in the evidence.
    ProcessRecord running_agent;
    running_agent.pid = 77;
    running_agent.path = "/opt/b";
    running_agent.name = "b";
    // Item e neither stays alive nor starts at load, yet its system scope earns it a reason of its
    // own. Item a comes out at medium although its match is confirmed.
    const std::vector<LaunchItem> items = {
        agent("a", LaunchJob::KeepAlive::Always, true, std::nullopt),                    // keep-alive, not running
        agent("b", LaunchJob::KeepAlive::Conditional, false, true, false, "medium"),     // inferred, running
        agent("c", LaunchJob::KeepAlive::Always, true, false),                           // disabled: nothing
        agent("d", LaunchJob::KeepAlive::None, true, true, false, "medium"),             // login agent
        agent("e", LaunchJob::KeepAlive::None, false, std::nullopt, true, "", "system_daemon"),
    };
    auto full = explain_still_running(app, {running_agent}, items, true);
    // Five items and three processes give seven reasons: a and b share one code, c gives none, d
    // and e give one each, and the processes give the other three. Reasons are grouped by kind,
    // and the indexes used below rely on this order.
    EXPECT_EQ(codes_of(full), (std::vector<std::string>{"main_process_running/high", "launch_agent_keepalive/medium",
                                                       "launch_agent_keepalive/medium", "login_agent/medium",
                                                       "helpers_parented_to_launchd/high", "xpc_services/medium",
                                                       "system_launch_item/high"}));
    const json& reasons = (*full)["reasons"];
    EXPECT_EQ(reasons[1]["evidence"][0],
              "LaunchAgent a at /Users/ann/Library/LaunchAgents/a.plist: KeepAlive is true, enabled state unknown");
    EXPECT_EQ(reasons[2]["text"],
              "A startup agent (b) is set to be kept alive by macOS (KeepAlive with conditions (SuccessfulExit, "
              "Crashed)) and its program is running now; if you quit it, launchd can start it again.");
    EXPECT_EQ(reasons[2]["evidence"][1], "its program is running: pid 77 (b), parent 0, /opt/b");
    // Pid 11 also has parent 1, but as an XPC service it is reported under xpc_services, so pid 12
    // stands here alone.
    EXPECT_EQ(reasons[4]["evidence"], json::array({"parent is launchd: pid 12 (Agent), parent 1, /A.app/Contents/Helpers/Agent"}));
    // For a system item the text opens with the scope and leaves out the KeepAlive details. The
    // path is still under LaunchAgents because the helper builds it without looking at the scope.
    EXPECT_EQ(reasons[6]["evidence"][0], "system_daemon e at /Users/ann/Library/LaunchAgents/e.plist");
    // The top-level evidence must equal the evidence of the reasons laid end to end, so a changed
    // order or a dropped entry fails here.
    json joined = json::array();
    for (const json& r : reasons)
        for (const json& e : r["evidence"]) joined.push_back(e);
    EXPECT_EQ((*full)["evidence"], joined);
}

TEST(StillRunning, ProposalsSkipProtectedAppleAndWeakItems) {
    // The first process carries a protection reason and must be passed over; the second has none
    // and is offered for quitting.
    const std::vector<ListedProcess> mains = {listed(10, 1, "/A.app/Contents/MacOS/A", "main", "Vorn itself"),
                                              listed(11, 1, "/A.app/Contents/MacOS/B", "main")};
    std::vector<ListedProcess> helpers;
    for (std::uint32_t i = 0; i < 12; ++i) helpers.push_back(listed(100 + i, 1, "/A.app/Contents/XPCServices/x.xpc/h", "helper"));
    // This helper's parent is 5 and not launchd. Passed alone it yields no proposal, whereas those
    // with parent 1 do.
    helpers.push_back(listed(200, 5, "/A.app/Contents/Helpers/child", "helper"));
    // The first item alone passes, even with its enabled state unknown. Each of the others breaks
    // one condition: an Apple label, a low-confidence match, a disabled state, neither keep-alive
    // nor start at load, and a system scope.
    std::vector<LaunchItem> items = {
        agent("com.example.keep", LaunchJob::KeepAlive::Always, false, std::nullopt),
        agent("com.apple.thing", LaunchJob::KeepAlive::Always, true, true),
        agent("com.example.weak", LaunchJob::KeepAlive::Always, true, true, false, "low"),
        agent("com.example.off", LaunchJob::KeepAlive::Always, true, false),
        agent("com.example.idle", LaunchJob::KeepAlive::None, false, true),
        agent("com.example.sys", LaunchJob::KeepAlive::Always, true, true, true, "", "system_agent"),
    };
    // Confirmed, enabled and started at load, so the missing label is all that can rule it out. A
    // proposal carries the label as its id, and here there is none to carry.
    LaunchItem unlabelled = agent("x", LaunchJob::KeepAlive::None, true, true);
    unlabelled.job->label.reset();
    items.push_back(unlabelled);

    // Seven items and two processes leave two proposals, the process first and the launch item
    // after it. The size is asserted because the lines below index into the array.
    const json from_mains = propose_dependency_actions(mains, items);
    ASSERT_EQ(from_mains.size(), 2u);
    EXPECT_EQ(from_mains[0], (json{{"kind", "optimize.quit"}, {"args", {{"pid", 11}, {"name", "B"}}}, {"class", "B"},
                                   {"risk", "medium"}, {"reversible", false},
                                   {"effect", "Asks the process to quit gracefully. Unsaved work in it may be lost."},
                                   {"target", "pid 11 (B), parent 1, /A.app/Contents/MacOS/B"}}));
    EXPECT_EQ(from_mains[1]["args"], (json{{"id", "com.example.keep"}}));
    EXPECT_EQ(from_mains[1]["risk"], "low");
    // Thirteen helpers go in and twelve have launchd as parent, but the list ends at ten.
    EXPECT_EQ(propose_dependency_actions(helpers, {}).size(), 10u);
    EXPECT_EQ(propose_dependency_actions({helpers.back()}, {}).size(), 0u);
    EXPECT_EQ(propose_dependency_actions({mains[0]}, {}).size(), 0u);  // the helpers are not used instead
}

TEST(StillRunning, LaunchItemRows) {
    // Enabled is not set, and the row shows it as null. The values that would come from the job
    // are null as well, except the conditions, which stay an empty array.
    LaunchItem unread;
    unread.path = "/Library/LaunchDaemons/com.example.d.plist";
    unread.job = std::unexpected(PlistError{PlistError::Kind::Malformed, "top level is not a dict"});
    unread.match = {false, "file name carries the bundle id com.example", "high"};
    unread.scope = "system_daemon";
    EXPECT_EQ(launch_item_json(unread),
              (json{{"label", nullptr}, {"path", unread.path}, {"scope", "system_daemon"}, {"enabled", nullptr},
                    {"keepAlive", nullptr}, {"keepAliveConditions", json::array()}, {"runAtLoad", nullptr},
                    {"program", nullptr}, {"apple", false}, {"format", "malformed"}, {"relation", "inferred"},
                    {"confidence", "high"}, {"why", "file name carries the bundle id com.example"}}));
    // A parsed job reports the format "xml"; for an unread one the format names the kind of error.
    const json conditional = launch_item_json(agent("c", LaunchJob::KeepAlive::Conditional, true, false));
    EXPECT_EQ(conditional["keepAlive"], "conditional");
    EXPECT_EQ(conditional["keepAliveConditions"], json::array({"SuccessfulExit", "Crashed"}));
    EXPECT_EQ(conditional["format"], "xml");
    EXPECT_EQ(conditional["relation"], "confirmed");
    EXPECT_EQ(conditional["confidence"], "high");
    // Differs from the unread item in its error kind alone, so the changed format can come from
    // nothing else.
    LaunchItem too_large = unread;
    too_large.job = std::unexpected(PlistError{PlistError::Kind::TooLarge, {}});
    EXPECT_EQ(launch_item_json(too_large)["format"], "too_large");
}

}  // namespace
}  // namespace vorn
