// The dependency map: the request's checks, the runner's allow-list, and the whole map assembled over a
// fixture home and system library with the tools scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "control/cleanup/cleanup_fixture.h"
#include "control/dependency/dependency.h"
#include "os/file_status.h"
#include "temp_dir.h"

namespace vorn {
namespace {

using nlohmann::json;

// Keeps only the error part of a reply, so tests can check code and message separately. For a
// successful reply the result is null.
json error_of(const std::string& reply) { return json::parse(reply)["error"]; }

TEST(DependencyRequest, TargetChecksComeBeforeThePlatform) {
    struct Case {
        json request;
        const char* message;
    };
    // The length limit counts characters, not bytes. The 200 accented letters take 400 bytes in
    // UTF-8 and are accepted further down, while 201 plain letters are refused.
    const std::string name200(200, 'a');
    std::string wide200;
    for (int i = 0; i < 200; ++i) wide200 += "é";
    // Null fields count as absent. A pid must be a JSON integer from 1 to 4294967295, so 12.0 is
    // refused although it is whole. The bytes C2 85 encode U+0085, a control character outside
    // ASCII; that literal is split because "b" would otherwise be read as another hex digit of the
    // escape.
    const Case cases[] = {
        {json::object(), "give one of \"name\", \"bundleId\" or \"pid\""},
        {{{"name", nullptr}, {"bundleId", nullptr}}, "give one of \"name\", \"bundleId\" or \"pid\""},
        {{{"name", 5}}, "\"name\" must be a string"},
        {{{"name", "   "}}, "\"name\" must be 1-200 characters without control characters"},
        {{{"name", name200 + "a"}}, "\"name\" must be 1-200 characters without control characters"},
        {{{"name", "a\tb"}}, "\"name\" must be 1-200 characters without control characters"},
        {{{"name", "a\xC2\x85" "b"}}, "\"name\" must be 1-200 characters without control characters"},
        {{{"bundleId", 1}}, "\"bundleId\" must be a string"},
        {{{"pid", 0}}, "\"pid\" must be a positive process id"},
        {{{"pid", -4}}, "\"pid\" must be a positive process id"},
        {{{"pid", 4294967296ull}}, "\"pid\" must be a positive process id"},
        {{{"pid", 12.0}}, "\"pid\" must be a positive process id"},
        {{{"pid", "12"}}, "\"pid\" must be a positive process id"},
        {{{"pid", true}}, "\"pid\" must be a positive process id"},
    };
    for (const Case& c : cases) {
        const json e = error_of(dependency_request("windows", "app", c.request));
        EXPECT_EQ(e["code"], "bad_request") << c.request.dump();
        EXPECT_EQ(e["message"], c.message) << c.request.dump();
    }
    // An id needs at least two labels with none empty, so "com", "com..x" and "com.x." all fail.
    // Unlike a name it is not trimmed: the trailing space in "com.x " is an error.
    for (const char* id : {"com", ".", "..", "com.ex_ample", "-com.x", "com.x ", "", "com..x", "com.x."}) {
        const json e = error_of(dependency_request("windows", "app", {{"bundleId", id}}));
        EXPECT_EQ(e["message"], "\"bundleId\" must look like com.vendor.app (letters, digits, dots, hyphens)") << id;
    }
    // Good targets are recognised by getting as far as the platform's "unsupported". A null name
    // beside a pid counts as giving the pid alone.
    for (const json& ok : {json{{"name", "  Mail  "}}, json{{"name", wide200}}, json{{"name", nullptr}, {"pid", 7}},
                           json{{"bundleId", "com.apple.mail"}}, json{{"pid", 4294967295ull}}}) {
        EXPECT_EQ(error_of(dependency_request("windows", "app", ok))["code"], "unsupported") << ok.dump();
    }
    // U+3000 is the ideographic space, so trimming has to know Unicode white space and not just
    // the ASCII kind.
    EXPECT_EQ(read_dependency_target({{"name", "  Mail \u3000"}})->name, "Mail");
    // The request is empty, so a target check running first would answer "give one of ...". The
    // action is therefore checked before the target, even on the supported platform.
    for (const char* action : {"map", "app.x", "App", ""})
        EXPECT_EQ(error_of(dependency_request("macos", action, json::object()))["message"],
                  std::string("unknown operation: dependency.") + action);
}

TEST(DependencyRequest, PathAndCountArguments) {
    struct PathCase {
        json value;
        std::optional<std::string> path;
        const char* message;
    };
    // A null value succeeds with no path, which leaves the caller to choose a default. Empty
    // components, as in "/Users//ann", are refused along with dots. The last string is built with
    // an explicit length of 10 so that the NUL and the "b" after it are kept; a plain literal
    // would end at "/Users/a".
    const PathCase paths[] = {
        {nullptr, std::nullopt, nullptr},
        {"/Users/ann", "/Users/ann", nullptr},
        {5, std::nullopt, "\"home\" must be a string"},
        {"Users/ann", std::nullopt, "\"home\" must be an absolute path"},
        {"", std::nullopt, "\"home\" must be an absolute path"},
        {"/Users/../etc", std::nullopt, "\"home\" must not contain \".\" or \"..\" components"},
        {"/Users/./ann", std::nullopt, "\"home\" must not contain \".\" or \"..\" components"},
        {"/Users//ann", std::nullopt, "\"home\" must not contain \".\" or \"..\" components"},
        {std::string("/Users/a\0b", 10), std::nullopt, "\"home\" must be an absolute path"},
    };
#if !defined(_WIN32)
    for (const PathCase& c : paths) {
        auto got = read_absolute_path_arg({{"home", c.value}}, "home");
        if (c.message) {
            ASSERT_FALSE(got) << c.value.dump();
            EXPECT_EQ(got.error(), c.message) << c.value.dump();
        } else {
            ASSERT_TRUE(got) << c.value.dump();
            EXPECT_EQ(*got, c.path);
        }
    }
#else
    (void)paths;
#endif
    struct CountCase {
        json value;
        std::uint64_t count;
        bool ok;
    };
    // Integers are moved into the range 1,000 to 2,000,000: 10 becomes 1,000 and 5,000,000 becomes
    // 2,000,000. Null gives the default of 200,000. Negative numbers, fractions and other types
    // are errors and are not clamped.
    const CountCase counts[] = {{nullptr, 200'000, true}, {10, 1000, true},     {5'000'000, 2'000'000, true},
                                {1500, 1500, true},       {-1, 0, false},       {2.0, 0, false},
                                {"5", 0, false},          {true, 0, false},     {json::array(), 0, false}};
    for (const CountCase& c : counts) {
        auto got = read_bounded_count({{"maxEntries", c.value}}, "maxEntries", 1000, 2'000'000, 200'000);
        EXPECT_EQ(got.has_value(), c.ok) << c.value.dump();
        if (c.ok) EXPECT_EQ(*got, c.count);
        else EXPECT_EQ(got.error(), "\"maxEntries\" must be a non-negative integer");
    }
    // The flag admits the underscore, as the first two lines show with the same text. Spaces and
    // slashes stay refused even when it is set.
    EXPECT_TRUE(is_valid_identifier("com.example.agent_2", true));
    EXPECT_FALSE(is_valid_identifier("com.example.agent_2", false));
    EXPECT_FALSE(is_valid_identifier("bad id", true));
    EXPECT_FALSE(is_valid_identifier("a/b", true));
}

TEST(DependencyRunner, AdmitsOnlyItsThreeCommands) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        bool allowed;
    };
    // Program and arguments must match exactly, and the program by its full path. The ps columns
    // matter because "args=" would print command lines, where "comm=" does not. The number after
    // "gui/" must be digits alone: ten are accepted, while eleven, none or a trailing letter are
    // refused.
    const Case cases[] = {
        {"/usr/bin/id", {"-u"}, true},
        {"/usr/bin/id", {}, false},
        {"/bin/ps", {"-axo", "pid=,ppid=,uid=,%cpu=,rss=,comm="}, true},
        {"/bin/ps", {"-axo", "pid=,ppid=,uid=,%cpu=,rss=,args="}, false},
        {"/bin/launchctl", {"print-disabled", "gui/501"}, true},
        {"/bin/launchctl", {"print-disabled", "gui/4294967295"}, true},
        {"/bin/launchctl", {"print-disabled", "gui/"}, false},
        {"/bin/launchctl", {"print-disabled", "gui/12345678901"}, false},
        {"/bin/launchctl", {"print-disabled", "gui/50a"}, false},
        {"/bin/launchctl", {"bootout", "gui/501"}, false},
        {"ps", {"-axo", "pid=,ppid=,uid=,%cpu=,rss=,comm="}, false},
    };
    os::FakeProcessRunner processes;
    DependencyCommandRunner runner(processes);
    for (const Case& c : cases) {
        EXPECT_EQ(dependency_command_allowed(c.program, c.args), c.allowed) << c.program;
        if (!c.allowed) EXPECT_EQ(runner.run(c.program, c.args).error().rfind("not allow-listed: ", 0), 0u);
    }
    // Refused commands have to stop at the allow-list. An empty call log shows that not one of
    // them was handed to the process runner.
    EXPECT_TRUE(processes.calls().empty());
    ASSERT_TRUE(runner.run("/usr/bin/id", {"-u"}));
    EXPECT_EQ(processes.calls().at(0).time_limit, kDependencyToolTimeLimit);
    // The runner asks for one byte more than its cap, which leaves room to tell output that just
    // fills the limit from output that exceeds it.
    EXPECT_EQ(processes.calls().at(0).stdout_cap, kDependencyToolOutputCap + 1);
}

// An absolute path on this platform that holds nothing.
#if defined(_WIN32)
const char* const kNoHome = "C:\\nonexistent-home";
#else
const char* const kNoHome = "/nonexistent-home";
#endif

// Answers the map's tools from a script: program → output, counting runs.
class ScriptedTools : public ToolRunner {
public:
    std::map<std::string, std::expected<CommandOutput, std::string>> answers;
    std::vector<std::string> ran;
    // Arguments are ignored, so a program has one answer however it is called. A program without
    // an answer gives an error instead of ending the test, much as a tool that cannot be started
    // would.
    std::expected<CommandOutput, std::string> run(std::string_view program, const std::vector<std::string>&) override {
        ran.emplace_back(program);
        auto it = answers.find(std::string(program));
        if (it == answers.end()) return std::unexpected(std::string(program) + ": not scripted");
        return it->second;
    }
};

TEST(DependencyRequest, UidAndHomeFromTheTools) {
    ScriptedTools tools;
    // ps and launchctl succeed with empty output, so the errors in the first loop can come only
    // from the uid step.
    tools.answers["/bin/ps"] = CommandOutput{"", "", 0};
    tools.answers["/bin/launchctl"] = CommandOutput{"", "", 0};
    struct Case {
        std::expected<CommandOutput, std::string> id;
        const char* code;
        const char* message;
    };
    // The uid must be a number that fits 32 bits, so 4294967296 is refused. The message quotes the
    // tool's output after trimming, and a failed exit without output leaves nothing after the
    // colon. An error from the runner itself is passed on as it stands.
    const Case cases[] = {
        {CommandOutput{"", "", 1}, "io", "cannot read uid from `id -u`: "},
        {CommandOutput{" ann \n", "", 0}, "io", "cannot read uid from `id -u`: ann"},
        {CommandOutput{"4294967296\n", "", 0}, "io", "cannot read uid from `id -u`: 4294967296"},
        {std::unexpected(std::string("/usr/bin/id did not finish in time")), "io", "/usr/bin/id did not finish in time"},
    };
    const json request = {{"bundleId", "com.example.none"}, {"home", kNoHome}};
    for (const Case& c : cases) {
        tools.answers["/usr/bin/id"] = c.id;
        const json e = error_of(dependency_request("macos", "app", request, tools));
        EXPECT_EQ(e["code"], c.code);
        EXPECT_EQ(e["message"], c.message);
    }
    tools.answers["/usr/bin/id"] = CommandOutput{"501\n", "", 0};
    // The same request succeeds once the uid is readable, even though no process, file or launch
    // item exists for the id. Finding nothing is a valid answer, not an error.
    EXPECT_EQ(json::parse(dependency_request("macos", "app", request, tools))["ok"], true);
    {
        // These requests leave out "home", so the map falls back to the environment. An unset home
        // and a relative one get the same message, since neither gives an absolute folder to
        // search.
        cleanup::test::HomeEnv env(std::nullopt);
        EXPECT_EQ(error_of(dependency_request("macos", "app", {{"name", "X"}}, tools))["message"],
                  "no home directory (pass an absolute \"home\")");
    }
    {
        cleanup::test::HomeEnv env(std::string("relative"));
        EXPECT_EQ(error_of(dependency_request("macos", "app", {{"name", "X"}}, tools))["message"],
                  "no home directory (pass an absolute \"home\")");
    }
    // Empty ps output with exit code 0 was accepted above. It is the exit code that makes this a
    // failure, and the trimmed error text goes into the message.
    tools.answers["/bin/ps"] = CommandOutput{"", " ps: bad \n", 1};
    EXPECT_EQ(error_of(dependency_request("macos", "app", request, tools))["message"], "ps failed: ps: bad");
    tools.answers["/bin/ps"] = CommandOutput{"1 0 0 0 1 /sbin/launchd\n", "", 0};
    // Pid 77 is not in the listing, which holds only pid 1. A pid that has gone gets its own code,
    // "stale", so a caller can tell it from a malformed request.
    const json stale = error_of(dependency_request("macos", "app", {{"pid", 77}, {"home", kNoHome}}, tools));
    EXPECT_EQ(stale, (json{{"code", "stale"}, {"message", "pid 77 is not running"}}));
}

#if !defined(_WIN32)
// A home, a system library and an application bundle on disk, with the tools' outputs in files that the fake
// tool prints.
class MapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.path().string();
        home_ = root_ + "/home";
        library_ = root_ + "/Library";
        bundle_ = root_ + "/Applications/Note Pad.app";
        // The bundle's name contains a space and its identifier does not, so matching by name and
        // matching by id give different results in the tests below.
        write(bundle_ + "/Contents/Info.plist",
              plist("<key>CFBundleIdentifier</key><string>com.example.notepad</string>"
                    "<key>CFBundleName</key><string>Note Pad</string>"));
    }
    static std::string plist(const std::string& body) { return "<plist version=\"1.0\"><dict>" + body + "</dict></plist>"; }
    // Creates missing parents, so a test can name a deep path directly. Binary mode keeps the byte
    // counts exact, which the size checks rely on.
    static void write(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // The runner the map would use, with the three tools standing in as the fake tool printing a file.
    DependencyCommandRunner runner(const std::string& ps, const std::string& launchctl, int launchctl_exit = 0) {
        write(root_ + "/tools/ps.txt", ps);
        write(root_ + "/tools/launchctl.txt", launchctl);
        write(root_ + "/tools/id.txt", "501\n");
        auto tool = [&](const char* file, int code) {
            return ToolStandIn{VORN_FAKE_TOOL, {"file", root_ + "/tools/" + file, "exit", std::to_string(code)}};
        };
        return DependencyCommandRunner(os::default_process_runner(),
                                       {{"/usr/bin/id", tool("id.txt", 0)},
                                        {"/bin/ps", tool("ps.txt", 0)},
                                        {"/bin/launchctl", tool("launchctl.txt", launchctl_exit)}});
    }
    // Takes the request by value and points both roots into the temporary folder, so the result
    // does not depend on the Library folders of the machine running the test.
    json map(ToolRunner& tools, json request) {
        request["home"] = home_;
        request["systemLibrary"] = library_;
        const json reply = json::parse(dependency_request("macos", "app", request, tools));
        EXPECT_EQ(reply["ok"], true) << reply.dump();
        return reply;
    }

    vorn::test::TempDir temp_;
    std::string root_, home_, library_, bundle_;
};

TEST_F(MapFixture, AnAppByNameWithAgentsFilesAndHelpers) {
    const std::string exe = bundle_ + "/Contents/MacOS/Note Pad";
    const std::string helper = bundle_ + "/Contents/Frameworks/Sync.app/Contents/MacOS/Sync";
    const std::string xpc = bundle_ + "/Contents/XPCServices/Render.xpc/Contents/MacOS/Render";
    // The rows cover a path with a space, which works because the path is the last column, a
    // decimal comma in "0,5", a helper started by the app and a service started by launchd. The
    // last row mentions the app's name but lies outside the bundle, so it may only be inferred.
    const std::string ps = "    1     0     0   0.0  9000 /sbin/launchd\n"
                           "  400     1   501  12.34 20480 " + exe + "\n"
                           "  401   400   501   0,5  1024 " + helper + "\n"
                           "  402     1   501   0.0   512 " + xpc + "\n"
                           "  500     1   501   0.1   100 /opt/note pad tools/sync\n";
    const std::string agents = home_ + "/Library/LaunchAgents/";
    write(agents + "com.example.notepad.helper.plist",
          plist("<key>Label</key><string>com.example.notepad.helper</string><key>KeepAlive</key><true/>"
                "<key>Program</key><string>" + helper + "</string>"));
    // Shares only the "com.example" part with the app, which is worth no more than low confidence.
    write(agents + "com.example.other.plist", plist("<key>Label</key><string>com.example.other</string>"
                                                    "<key>RunAtLoad</key><true/>"));
    // Neither the file name nor the label contains the bundle id. The app's name without its space
    // is found in them when case is ignored, which gives medium confidence.
    write(agents + "notepad-updater.plist", plist("<key>Label</key><string>org.tools.NotePadUpdater</string>"
                                                  "<key>RunAtLoad</key><true/>"));
    // The label equals the bundle id, so this item would stand out if it were read. The upper-case
    // extension keeps it out of both lists.
    write(agents + "com.example.notepad.PLIST", plist("<key>Label</key><string>com.example.notepad</string>"));
    write(agents + "com.example.notepad.disabled.plist",
          plist("<key>Label</key><string>com.example.notepad.disabled</string><key>RunAtLoad</key><true/>"));
    // The link's name begins with the bundle id, yet it appears in neither list. Launch items that
    // are links are left out instead of being read through to their target.
    std::filesystem::create_symlink(agents + "com.example.other.plist", agents + "com.example.notepad.link.plist");
    // This file and the next yield no label: one starts with the binary plist marker, the other is
    // 2 MiB of spaces. Both are therefore judged by file name alone, and a prefix match there
    // gives high confidence but not a confirmed item.
    write(library_ + "/LaunchDaemons/com.example.notepad.daemon.plist", "bplist00binary");
    write(library_ + "/LaunchAgents/com.example.notepad.big.plist", std::string(2 << 20, ' '));

    const std::string lib = home_ + "/Library/";
    write(lib + "Application Support/com.example.notepad/state.db", std::string(5000, 'x'));
    write(lib + "Application Support/com.example.notepad/cache/a", "1");
    // The longer name is a prefix match, so this folder belongs among the inferred files and not
    // the confirmed ones.
    write(lib + "Caches/com.example.notepad.ShipIt/update.zip", "zip");
    write(lib + "Preferences/com.example.notepad.plist", "prefs");
    write(lib + "Logs/NOTE PAD/log.txt", "");
    write(lib + "Logs/Unrelated/log.txt", "");

    auto tools = runner(ps, "disabled services = {\n\t\"com.example.notepad.helper\" => enabled\n"
                            "\t\"com.example.notepad.disabled\" => disabled\n}\n");
    const json answer = map(tools, {{"name", " Note Pad "}});

    // The spaces around the requested name are gone even in the echoed query. The id was not
    // requested; it was read from the bundle of the running process, as bundleIdSource records.
    EXPECT_EQ(answer["app"], (json{{"query", {{"name", "Note Pad"}, {"bundleId", nullptr}, {"pid", nullptr}}},
                                   {"name", "Note Pad"},
                                   {"bundleId", "com.example.notepad"},
                                   {"bundleIdSource", "Info.plist"},
                                   {"bundlePaths", {bundle_}},
                                   {"running", true}}));
    const json& processes = answer["confirmed"]["processes"];
    // Three of the five rows are confirmed. launchd is unrelated, and pid 500 matches only by
    // name, so it turns up in the inferred list.
    ASSERT_EQ(processes.size(), 3u);
    // ps gives memory in units of 1,024 bytes, so 20480 becomes 20480 * 1024. CPU is rounded to
    // one decimal, from 12.34 to 12.3.
    EXPECT_EQ(processes[0], (json{{"pid", 400}, {"ppid", 1}, {"uid", 501}, {"name", "Note Pad"}, {"path", exe},
                                  {"cpuPct", 12.3}, {"rssBytes", 20480 * 1024}, {"role", "main"},
                                  {"parentIsLaunchd", true}, {"xpcService", false}, {"protected", false},
                                  {"protectedReason", nullptr}}));
    EXPECT_EQ(processes[1]["role"], "helper");
    EXPECT_EQ(processes[2]["xpcService"], true);
    EXPECT_EQ(answer["confirmed"]["processesTruncated"], false);

    const json& confirmed_agents = answer["confirmed"]["launchAgents"];
    // Only the two agents whose labels extend the bundle id are confirmed, listed in label order.
    // Their enabled state comes from the launchctl output, not from the plist files.
    ASSERT_EQ(confirmed_agents.size(), 2u);
    EXPECT_EQ(confirmed_agents[0]["label"], "com.example.notepad.disabled");
    EXPECT_EQ(confirmed_agents[0]["enabled"], false);
    EXPECT_EQ(confirmed_agents[1]["label"], "com.example.notepad.helper");
    EXPECT_EQ(confirmed_agents[1]["enabled"], true);
    EXPECT_EQ(confirmed_agents[1]["keepAlive"], true);
    EXPECT_EQ(answer["confirmed"]["systemLaunchItems"], json::array());

    // Inferred, in order: the similar process, the inferred launch items in item order, the inferred files.
    std::vector<std::string> inferred;
    for (const json& e : answer["inferred"])
        inferred.push_back(e["relation"].get<std::string>() + " " + e["confidence"].get<std::string>() + " " +
                           e["subject"].get<std::string>());
    EXPECT_EQ(inferred, (std::vector<std::string>{
                            "process_name_contains_app_name low pid 500 /opt/note pad tools/sync",
                            "launch_item low " + agents + "com.example.other.plist",
                            "launch_item medium " + agents + "notepad-updater.plist",
                            "launch_item high " + library_ + "/LaunchAgents/com.example.notepad.big.plist",
                            "launch_item high " + library_ + "/LaunchDaemons/com.example.notepad.daemon.plist",
                            "file high " + lib + "Caches/com.example.notepad.ShipIt",
                            "file medium " + lib + "Logs/NOTE PAD",
                        }));
    const json& files = answer["confirmed"]["files"];
    ASSERT_EQ(files.size(), 2u);
    // The folder, its subfolder (sizes as this file system gives them), 5,000 bytes and 1 byte.
    const std::string support = lib + "Application Support/com.example.notepad";
    // The size a folder reports depends on the file system, so it is read from disk instead of
    // being written into the expectation.
    const std::uint64_t dirs = os::file_status(support, false)->size + os::file_status(support + "/cache", false)->size;
    // Rounds up to whole 4,096-byte blocks: 5,000 bytes take 8,192 and 1 byte takes 4,096. Those
    // are the two constants added below.
    auto blocks = [](std::uint64_t n) { return (n + 4095) / 4096 * 4096; };
    // The four entries are the folder, state.db, cache and the file in it. The logical size is
    // both folders' own sizes plus 5,000 and 1.
    EXPECT_EQ(files[0], (json{{"path", support}, {"kind", "application_support"},
                              {"bytes", blocks(os::file_status(support, false)->size) +
                                            blocks(os::file_status(support + "/cache", false)->size) + 8192 + 4096},
                              {"logicalBytes", dirs + 5001}, {"entries", 4}, {"complete", true}, {"unreadable", 0}}));
    EXPECT_EQ(files[1]["kind"], "preferences");
    EXPECT_EQ(answer["skipped"], json::array());
    EXPECT_EQ(answer["limitations"],
              (json{"CPU percent is the `ps` figure (a decaying average the OS keeps per process), not a measurement "
                    "window; memory is resident size.",
                    "Only the executable path of each process is read, never its command-line arguments."}));

    const json& why = answer["whyStillRunning"];
    std::vector<std::string> codes;
    for (const json& r : why["reasons"]) codes.push_back(r["code"]);
    // Three agents have RunAtLoad, but only one login_agent reason appears, so a disabled agent or
    // a weak match does not explain why the app runs. The two system items each give a reason of
    // their own.
    EXPECT_EQ(codes, (std::vector<std::string>{"main_process_running", "launch_agent_keepalive", "login_agent",
                                               "xpc_services", "system_launch_item", "system_launch_item"}));
    EXPECT_EQ(why["reasons"][1]["confidence"], "high");  // its program is running now
    EXPECT_EQ(why["notKnown"].size(), 3u);

    std::vector<std::string> actions;
    // Startup actions carry an "id" and the quit action a "name"; whichever is present is shown.
    for (const json& a : answer["actions"])
        actions.push_back(a["kind"].get<std::string>() + " " + a["args"].value("id", a["args"].value("name", "")));
    // Nothing is offered for the agent that is already disabled, for the low-confidence item or
    // for items in the system library.
    EXPECT_EQ(actions, (std::vector<std::string>{"optimize.quit Note Pad",
                                                 "optimize.startup.disable com.example.notepad.helper",
                                                 "optimize.startup.disable org.tools.NotePadUpdater"}));
    EXPECT_EQ(answer["confirmed"]["loginItems"], json::array());
    // The listed source keeps the placeholder <uid>; the real number, 501 in this test, is not
    // filled in.
    EXPECT_EQ(answer["sources"][1], "/bin/launchctl print-disabled gui/<uid>");
}

TEST_F(MapFixture, TwoBundlesNotesAndAFailedLaunchctlInOrder) {
    const std::string a = root_ + "/A/Twin.app", b = root_ + "/B/Twin.app";
    // Each bundle fails to give an id in its own way: this Info.plist has only the binary marker,
    // and the other bundle has a Contents folder with no Info.plist in it.
    write(a + "/Contents/Info.plist", "bplist00");
    std::filesystem::create_directories(b + "/Contents");
    const std::string ps = "10 1 501 0 1 " + a + "/Contents/MacOS/Twin\n11 1 501 0 1 " + b + "/Contents/MacOS/Twin\n";
    write(home_ + "/Library/Preferences/twin.plist", "p");
    auto tools = runner(ps, "", 113);
    // The lower-case name matches both executables regardless of case. A maxEntries of 0 is raised
    // to the minimum, so it does not switch measuring off.
    const json answer = map(tools, {{"name", "twin"}, {"maxEntries", 0}});
    // With no id from either bundle, the source is "unknown" and the name shown is the requested
    // spelling, not the one on disk.
    EXPECT_EQ(answer["app"]["bundleIdSource"], "unknown");
    EXPECT_EQ(answer["app"]["bundleId"], nullptr);
    EXPECT_EQ(answer["app"]["name"], "twin");
    const json& lim = answer["limitations"];
    // The two standing notes come first, then one per unreadable Info.plist in process order, then
    // launchctl, then the missing id. Clients show this list as it comes, so the positions are
    // checked.
    ASSERT_EQ(lim.size(), 6u) << lim.dump();
    EXPECT_EQ(lim[2], a + "/Contents/Info.plist is a binary plist (not read); bundle id unknown from it");
    // Only the path is compared here, since the reason after it is the error from opening the
    // file.
    EXPECT_EQ(lim[3].get<std::string>().rfind(b + "/Contents/Info.plist: ", 0), 0u);
    EXPECT_EQ(lim[4], "launchctl print-disabled exited 113: enabled state unknown");
    EXPECT_EQ(lim[5], "No bundle identifier is known, so files were matched by app name only (inferred).");
    // The budget of 1,000 is not used up by one small file.
    EXPECT_EQ(answer["inferred"].back()["subject"], home_ + "/Library/Preferences/twin.plist");
    // One more than in the test above, where launchctl succeeded. A failing launchctl is noted and
    // does not fail the whole map.
    EXPECT_EQ(answer["whyStillRunning"]["notKnown"].size(), 4u);
}

TEST_F(MapFixture, APidOutsideAnyBundleSearchesNoFiles) {
    // The folder has the same name as the executable. It is there to show that a bare process name
    // is not taken for an app name when files are searched.
    write(home_ + "/Library/Caches/tool/x", "1");
    auto tools = runner("90 1 501 0 1 /usr/local/bin/tool\n", "");
    const json answer = map(tools, {{"pid", 90}});
    // A pid gives no name by itself, and this path lies in no bundle that could supply one, so the
    // name stays null.
    EXPECT_EQ(answer["app"]["name"], nullptr);
    EXPECT_EQ(answer["confirmed"]["files"], json::array());
    EXPECT_EQ(answer["skipped"], json::array());
    EXPECT_EQ(answer["limitations"].back(),
              "No bundle identifier is known, so files were matched by app name only (inferred).");
    EXPECT_EQ(answer["limitations"].size(), 3u);
    // The process asked for has the main role even though no bundle exists to mark it as an app's
    // main program.
    EXPECT_EQ(answer["confirmed"]["processes"][0]["role"], "main");
}

TEST_F(MapFixture, ABundleIdThatIsNotRunningStillFindsItsItems) {
    write(home_ + "/Library/Application Support/com.example.notepad/big/a", std::string(10, 'x'));
    // With the file above this makes 1,201 files, more than the budget of 1,000, so measuring
    // stops inside this folder.
    for (int i = 0; i < 1200; ++i) write(home_ + "/Library/Application Support/com.example.notepad/big/f" + std::to_string(i), "");
    // Logs is measured after Application Support, when the budget is already spent. This match is
    // therefore listed as skipped, while the folder that used the budget up stays as an incomplete
    // row.
    write(home_ + "/Library/Logs/com.example.notepad.log", "x");
    auto tools = runner("1 0 0 0 1 /sbin/launchd\n", "");
    const json answer = map(tools, {{"bundleId", "com.example.notepad"}, {"maxEntries", 1000}});
    // Only launchd is in the process list, so the app is not running and whyStillRunning is null,
    // not an empty list of reasons. The id was given in the request, so no Info.plist is needed to
    // find the files.
    EXPECT_EQ(answer["app"]["running"], false);
    EXPECT_EQ(answer["app"]["bundleIdSource"], "request");
    EXPECT_EQ(answer["whyStillRunning"], nullptr);
    EXPECT_EQ(answer["confirmed"]["files"][0]["complete"], false);
    EXPECT_EQ(answer["skipped"], (json::array({{{"path", home_ + "/Library/Logs/com.example.notepad.log"},
                                                {"reason", "entry budget exhausted before measuring"}}})));
    EXPECT_EQ(answer["limitations"].back(),
              "The entry budget ran out while measuring files; sizes marked incomplete are lower bounds.");
}
#endif

}  // namespace
}  // namespace vorn
