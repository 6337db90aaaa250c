// The capability report over a scripted probe: the rows of each road (another platform, the App Sandbox, a
// macOS run), the texts each tool answer leads to, and the sub-router.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "control/capabilities/capabilities.h"
#include "control/capabilities/capability_rows.h"

namespace vorn {
namespace {

using nlohmann::json;
using ToolAnswer = std::expected<CommandOutput, std::string>;

// Answers tool runs from a script keyed by the whole command line; unscripted runs fail to start.
class ScriptedProbe : public PlatformProbe {
public:
    // Public fields let a test change one answer on an otherwise healthy probe before building the
    // report.
    std::string os = "macos";
    std::map<std::string, std::string> env;
    std::optional<std::string> home = "/Users/ann";
    std::map<std::string, ToolAnswer> commands;
    std::map<std::string, DirStatus> dirs;  // unlisted folders are missing
    BatteryCharge battery;
    // Command lines in the order they were asked for. An unscripted command is recorded too,
    // because the push comes before the lookup, so an empty list proves that no tool was even
    // attempted.
    std::vector<std::string> ran;
    // Moves on by one second with every read, which lets a test tell one shared timestamp from
    // several separate reads.
    std::uint64_t clock = 1'700'000'000;

    std::string probe_os_name() override { return os; }
    std::string probe_arch_name() override { return "x86_64"; }
    // The script key is the program and its arguments joined by single spaces, so a scripted
    // command must match the probe's spelling exactly. The error text for a missing key has the
    // "program: reason" form that the real runner gives when a tool does not start.
    ToolAnswer probe_run_command(std::string_view program, const std::vector<std::string>& args) override {
        std::string line(program);
        for (const auto& a : args) line += " " + a;
        ran.push_back(line);
        auto it = commands.find(line);
        if (it == commands.end()) return std::unexpected(std::string(program) + ": No such file or directory");
        return it->second;
    }
    // A variable set to the empty string reads as unset, the same rule the system probe follows
    // for HOME.
    std::optional<std::string> probe_env_var(std::string_view name) override {
        auto it = env.find(std::string(name));
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> probe_home_dir() override { return home; }
    // An unlisted path gives a default DirStatus, which the report shows as "missing". Erasing an
    // entry is therefore enough to stage an absent folder.
    DirStatus probe_list_dir(const std::string& path) override {
        auto it = dirs.find(path);
        return it == dirs.end() ? DirStatus{} : it->second;
    }
    BatteryCharge probe_battery_percent() override { return battery; }
    std::uint32_t probe_current_pid() override { return 4242; }
    // Post-increment: the first read returns 1'700'000'000 and the second 1'700'000'001.
    std::uint64_t now_unix_secs() override { return clock++; }
};

// The parameters run text, code, error, while CommandOutput is filled as text, error, code. The
// swap lets most scripts leave the error text out.
CommandOutput out(std::string text, int code = 0, std::string err = {}) { return {std::move(text), std::move(err), code}; }

// A Mac where every probe answers as a healthy, unsandboxed system does.
ScriptedProbe healthy_mac() {
    ScriptedProbe p;
    // The pid must equal what probe_current_pid returns, both in the key and in the output. The
    // leading space and the newline check that padding around the number does not hide the match.
    p.commands["/bin/ps -p 4242 -o pid="] = out(" 4242\n");
    // The process_quit row looks for TERM in this list, so the name must stay in it for that row
    // to be supported.
    p.commands["/bin/kill -l"] = out("HUP INT QUIT ILL TRAP ABRT EMT FPE KILL BUS SEGV SYS PIPE ALRM TERM URG\n");
    // The number printed here becomes part of the next command, gui/501. Changing one without the
    // other leaves launchctl unscripted.
    p.commands["/usr/bin/id -u"] = out("501\n");
    p.commands["/bin/launchctl print-disabled gui/501"] =
        out("disabled services = {\n\t\"com.example.agent\" => disabled\n}\n");
    // The test tool answers through its exit code alone: empty output with code 0 means the folder
    // is writable.
    p.commands["/bin/test -w /Users/ann/Library/LaunchAgents"] = out("");
    p.commands["/bin/test -w /Users/ann/.Trash"] = out("");
    // The value 1 is what turns lowPowerMode true in the report. The heading lines around it carry
    // no setting.
    p.commands["/usr/bin/pmset -g"] = out("System-wide power settings:\nCurrently in use:\n lowpowermode         1\n");
    p.commands["/usr/bin/pmset -g therm"] = out("Note: No thermal warning level has been recorded\n");
    p.dirs["/Users/ann/Library/LaunchAgents"] = {DirStatus::Kind::Listable, {}};
    p.dirs["/Users/ann/.Trash"] = {DirStatus::Kind::Listable, {}};
    // The refusal is deliberate: it puts full_disk_access at needs_permission, and its error text
    // is quoted in that row's limitation.
    p.dirs["/Users/ann/Library/Safari"] = {DirStatus::Kind::Refused, "Operation not permitted"};
    p.battery = {BatteryCharge::Kind::Charge, {}, 43};
    return p;
}

// Finds a row by id, so tests need not depend on row order. The result refers into the given
// answer: a temporary report is fine within one expression, but a row kept longer must be copied.
const json& row(const json& answer, std::string_view id) {
    for (const json& r : answer["capabilities"])
        if (r["id"] == id) return r;
    // Static, so the returned reference stays valid after a failed search. Indexing this const
    // null value by key throws, which ends the test after the failure is recorded instead of
    // comparing against a made-up row.
    static const json none;
    ADD_FAILURE() << "no row " << id;
    return none;
}

TEST(CapabilityReport, AnotherPlatformIsNotProbedAtAll) {
    ScriptedProbe probe;
    probe.os = "windows";
    const json answer = list_capabilities(probe);
    EXPECT_TRUE(probe.ran.empty());
    ASSERT_EQ(answer["capabilities"].size(), 15u);
    // The four counts add up to the 15 rows: 4 policy rows stay unsupported on every platform
    // shown here, and the other 11 are unknown because nothing was probed.
    EXPECT_EQ(answer["summary"], (json{{"supported", 0}, {"needsPermission", 0}, {"unsupported", 4}, {"unknown", 11}}));
    EXPECT_EQ(answer["platform"], "windows");
    EXPECT_EQ(answer["arch"], "x86_64");
    const json& first = answer["capabilities"][0];
    EXPECT_EQ(first["id"], "app_sandbox");
    EXPECT_EQ(first["limitation"],
              "Not probed on this platform (windows): only macOS probes are implemented. Nothing here is a claim of "
              "support.");
    EXPECT_EQ(first["source"], "platform check: os=windows");
    EXPECT_EQ(first["verification"], "none: not probed");
    EXPECT_FALSE(first.contains("detail"));
    const std::vector<std::string> policy = {"fan_control", "cpu_clock_control", "gpu_clock_control",
                                             "voltage_control"};
    // The policy rows close the report: indexes 11 to 14 after the 11 probed ones. Their order is
    // fixed too, so a new row added before them shifts these indexes.
    for (std::size_t i = 0; i < policy.size(); ++i) {
        const json& r = answer["capabilities"][11 + i];
        EXPECT_EQ(r["id"], policy[i]);
        EXPECT_EQ(r["safety"], "C");
        EXPECT_EQ(r["status"], "unsupported");
    }
    // One probe time on every row; the answer's own is read afterwards.
    for (const json& r : answer["capabilities"]) EXPECT_EQ(r["probedAt"], 1'700'000'000u);
    // The scripted clock has moved on by the time the answer's own time is read, so it must be
    // strictly later than the rows' shared time.
    EXPECT_GT(answer["probedAt"].get<std::uint64_t>(), 1'700'000'000u);
}

TEST(CapabilityReport, TheSandboxIsSeenFromTheEnvironmentOrTheHome) {
    // The tools are still scripted to succeed, so an empty run list shows that sandbox detection
    // comes first and ends the probing, not that the tools failed.
    ScriptedProbe by_env = healthy_mac();
    by_env.env["APP_SANDBOX_CONTAINER_ID"] = "com.example.box";
    json answer = list_capabilities(by_env);
    EXPECT_TRUE(by_env.ran.empty());
    // Inside the sandbox all 15 rows are unsupported, including those a healthy Mac would support.
    EXPECT_EQ(answer["summary"]["unsupported"], 15);
    EXPECT_EQ(row(answer, "app_sandbox")["source"], "environment APP_SANDBOX_CONTAINER_ID=com.example.box");
    EXPECT_EQ(row(answer, "battery")["source"], "sandbox detection (nothing else was probed)");

    ScriptedProbe by_home = healthy_mac();
    // The empty variable must not count as a sandbox sign. Only the container path in the home
    // directory is left to decide, and the source text has to name that path.
    by_home.env["APP_SANDBOX_CONTAINER_ID"] = "";
    by_home.home = "/Users/ann/Library/Containers/com.example/Data";
    answer = list_capabilities(by_home);
    EXPECT_TRUE(by_home.ran.empty());
    EXPECT_EQ(row(answer, "app_sandbox")["source"],
              "home directory is inside an app container: /Users/ann/Library/Containers/com.example/Data");
}

TEST(CapabilityReport, AHealthyMacRunsEachProbeOnceInOrder) {
    ScriptedProbe probe = healthy_mac();
    const json answer = list_capabilities(probe);
    // Comparing the whole vector checks order and number of runs together, so a repeated probe
    // fails as surely as a missing one. id has to come before launchctl because its output
    // supplies the 501 in the launchctl target.
    EXPECT_EQ(probe.ran, (std::vector<std::string>{
                             "/bin/ps -p 4242 -o pid=", "/bin/kill -l", "/usr/bin/id -u",
                             "/bin/launchctl print-disabled gui/501", "/bin/test -w /Users/ann/Library/LaunchAgents",
                             "/bin/test -w /Users/ann/.Trash", "/usr/bin/pmset -g", "/usr/bin/pmset -g therm"}));
    ASSERT_EQ(answer["capabilities"].size(), 15u);
    // 9 + 2 + 4 + 0 = 15. The two permission rows are full_disk_access and power_mode_change.
    EXPECT_EQ(answer["summary"], (json{{"supported", 9}, {"needsPermission", 2}, {"unsupported", 4}, {"unknown", 0}}));
    EXPECT_EQ(row(answer, "process_quit")["status"], "supported");
    EXPECT_EQ(row(answer, "startup_items")["detail"],
              (json{{"launchAgentsDir", "listable"}, {"launchAgentsWritable", true}, {"launchctlAnswered", true}}));
    EXPECT_EQ(row(answer, "startup_items")["reversible"], true);
    EXPECT_EQ(row(answer, "full_disk_access")["requires"], json::array({"full_disk_access"}));
    EXPECT_EQ(row(answer, "full_disk_access")["limitation"],
              "A protected folder could not be listed (Operation not permitted). Grant Full Disk Access in System "
              "Settings, Privacy and Security, to enable protected locations.");
    EXPECT_EQ(row(answer, "low_power_mode_state")["detail"], (json{{"lowPowerMode", true}}));
    EXPECT_EQ(row(answer, "power_mode_change")["status"], "needs_permission");
    EXPECT_EQ(row(answer, "battery")["detail"], (json{{"percent", 43}}));
    EXPECT_EQ(row(answer, "thermal_state")["detail"], (json{{"limited", false}}));
    // A row with nothing extra to say leaves the detail key out instead of carrying a null.
    EXPECT_FALSE(row(answer, "process_list").contains("detail"));
    // The boolean repeats the status and must agree with it: needs_permission and unknown both
    // give false.
    for (const json& r : answer["capabilities"]) EXPECT_EQ(r["supported"], r["status"] == "supported") << r["id"];
}

TEST(CapabilityReport, ProcessProbesJudgeOnlyWhatTheToolsPrinted) {
    struct Case {
        ToolAnswer ps, kill;
        const char* list_status;
        const char* list_limitation;
        const char* quit_status;
        const char* quit_limitation;
    };
    // Case one prints 4243, which is not pid 4242, so the list is unknown and a working kill
    // cannot lift the quit row above it. Case two shows stderr trimmed before it is quoted, and
    // lowercase "term" not accepted as TERM. Case three separates a tool that never ran
    // (unsupported) from one that answered badly (unknown). Case four accepts a pid without a
    // newline but rejects TERM printed with exit code -1.
    const Case cases[] = {
        {out("4243\n"), out("TERM\n"), "unknown", "ps answered but did not list this process (exit 0): ", "unknown",
         "kill is present but the process list could not be verified, so a quit could not be verified."},
        {out("", 1, " no such process \n"), out("term\n"), "unknown",
         "ps answered but did not list this process (exit 1): no such process", "unknown",
         "kill answered unexpectedly (exit 0)"},
        {std::unexpected(std::string("/bin/ps did not finish in time")), std::unexpected(std::string("/bin/kill: gone")),
         "unsupported", "ps could not be run: /bin/ps did not finish in time", "unsupported",
         "kill could not be run: /bin/kill: gone"},
        {out("4242"), out("TERM", -1), "supported",
         "Lists processes visible to this user; protected processes are listed read-only.", "unknown",
         "kill answered unexpectedly (exit -1)"},
    };
    for (const Case& c : cases) {
        ScriptedProbe probe = healthy_mac();
        probe.commands["/bin/ps -p 4242 -o pid="] = c.ps;
        probe.commands["/bin/kill -l"] = c.kill;
        const json answer = list_capabilities(probe);
        EXPECT_EQ(row(answer, "process_list")["status"], c.list_status);
        EXPECT_EQ(row(answer, "process_list")["limitation"], c.list_limitation);
        EXPECT_EQ(row(answer, "process_quit")["status"], c.quit_status);
        EXPECT_EQ(row(answer, "process_quit")["limitation"], c.quit_limitation);
    }
}

TEST(CapabilityReport, StartupAndTrashRowsFollowTheFoldersAndTools) {
    // No home: neither folder is looked at and both writability details are null.
    ScriptedProbe homeless = healthy_mac();
    homeless.home = std::nullopt;
    json answer = list_capabilities(homeless);
    EXPECT_EQ(row(answer, "startup_items")["limitation"], "No home directory.");
    EXPECT_EQ(row(answer, "startup_items")["detail"]["launchAgentsDir"], nullptr);
    EXPECT_EQ(row(answer, "startup_items")["detail"]["launchAgentsWritable"], nullptr);
    EXPECT_EQ(row(answer, "cleanup_trash")["limitation"], "No home directory.");
    EXPECT_EQ(row(answer, "cleanup_trash")["detail"]["trashWritableByAccessCheck"], nullptr);
    // The protected folder lies under the home directory, so without a home there is no evidence
    // either way and the row stays unknown instead of asking for a permission.
    EXPECT_EQ(row(answer, "full_disk_access")["status"], "unknown");

    // id -u printing a name leaves launchctl unasked.
    ScriptedProbe named = healthy_mac();
    named.commands["/usr/bin/id -u"] = out("ann\n");
    answer = list_capabilities(named);
    EXPECT_EQ(row(answer, "startup_items")["limitation"],
              "Could not read the user id (id -u), so launchctl was not asked.");
    // The launchctl answer is still in the script, so a count of zero shows that the call was
    // skipped, not that it failed.
    EXPECT_EQ(std::count(named.ran.begin(), named.ran.end(), "/bin/launchctl print-disabled gui/501"), 0);

    // A missing LaunchAgents folder with launchctl answering is supported; a listable Trash whose writability
    // test cannot run needs a permission.
    ScriptedProbe fresh = healthy_mac();
    fresh.dirs.erase("/Users/ann/Library/LaunchAgents");
    // Without a script entry the tool fails to start. That leaves writability undetermined, hence
    // a null detail below and not false.
    fresh.commands.erase("/bin/test -w /Users/ann/.Trash");
    answer = list_capabilities(fresh);
    EXPECT_EQ(row(answer, "startup_items")["status"], "supported");
    EXPECT_EQ(row(answer, "startup_items")["detail"]["launchAgentsDir"], "missing");
    EXPECT_EQ(row(answer, "cleanup_trash")["status"], "needs_permission");
    EXPECT_EQ(row(answer, "cleanup_trash")["requires"], json::array({"file_access"}));
    EXPECT_EQ(row(answer, "cleanup_trash")["detail"]["trashWritableByAccessCheck"], nullptr);

    ScriptedProbe refused = healthy_mac();
    refused.dirs["/Users/ann/Library/LaunchAgents"] = {DirStatus::Kind::Refused, "Permission denied"};
    refused.dirs["/Users/ann/.Trash"] = {DirStatus::Kind::NotADirectory, {}};
    // A non-zero exit counts as launchctl not answering. With the folder refused as well, the
    // limitation speaks of launchctl, while the refusal shows up only in the detail.
    refused.commands["/bin/launchctl print-disabled gui/501"] = out("", 113);
    answer = list_capabilities(refused);
    EXPECT_EQ(row(answer, "startup_items")["limitation"], "launchctl did not answer print-disabled as expected.");
    EXPECT_EQ(row(answer, "startup_items")["detail"]["launchAgentsDir"], "listing refused (Permission denied)");
    // Something other than a folder at the Trash path gives unsupported: no permission would make
    // it listable, unlike the case above.
    EXPECT_EQ(row(answer, "cleanup_trash")["status"], "unsupported");
}

// One pmset -g run feeds three rows: whether settings can be read, the low power state, and
// whether the mode could be changed. The cases show that they can differ for the same output.
TEST(CapabilityReport, LowPowerTextsSayWhatPmsetReallyDid) {
    struct Case {
        ToolAnswer pmset;
        const char* settings_status;
        const char* status;
        const char* limitation;
        const char* change_status;
    };
    // A lowpowermode value of 0 is still a successful read, so the status is supported. The
    // standby line proves that settings are readable but not this one, so only the state becomes
    // unsupported. With exit 1 the printed lowpowermode line is ignored. Changing the mode reaches
    // needs_permission only where the state itself was read.
    const Case cases[] = {
        {out(" lowpowermode         0\n"), "supported", "supported", "Reading only.", "needs_permission"},
        {out(" powermode            2\n"), "supported", "supported", "Reading only.", "needs_permission"},
        {out(" standby              1\n"), "supported", "unsupported",
         "This Mac's pmset output has no lowpowermode or powermode line, so the state cannot be read.", "unsupported"},
        // It answered with only heading lines: no setting, but it did answer.
        {out("System-wide power settings:\nCurrently in use:\n"), "unknown", "unknown",
         "pmset answered, but no setting could be read from its output (no lowpowermode or powermode line), so the "
         "state cannot be read.",
         "unsupported"},
        {out(" lowpowermode 1\n", 1), "unknown", "unknown", "pmset did not answer (exit 1).", "unsupported"},
        {std::unexpected(std::string("/usr/bin/pmset did not finish in time")), "unsupported", "unknown",
         "pmset could not be run: /usr/bin/pmset did not finish in time", "unsupported"},
    };
    for (const Case& c : cases) {
        ScriptedProbe probe = healthy_mac();
        probe.commands["/usr/bin/pmset -g"] = c.pmset;
        const json answer = list_capabilities(probe);
        EXPECT_EQ(row(answer, "power_settings_read")["status"], c.settings_status) << c.limitation;
        EXPECT_EQ(row(answer, "low_power_mode_state")["status"], c.status) << c.limitation;
        EXPECT_EQ(row(answer, "low_power_mode_state")["limitation"], c.limitation);
        EXPECT_EQ(row(answer, "power_mode_change")["status"], c.change_status) << c.limitation;
    }
}

TEST(CapabilityReport, ThermalAndBatteryRows) {
    struct Case {
        ToolAnswer therm;
        const char* status;
        json detail;
    };
    // A limit under 100 means limited: 80 gives true with the scheduler value null, while 100
    // gives just limited false. The third case has its only limit on stderr with exit code 1 and
    // is still read, so both streams count. A null detail here marks the case where the row must
    // have no detail key.
    const Case cases[] = {
        {out("CPU_Speed_Limit \t= 80\n"), "supported",
         {{"limited", true}, {"cpuSpeedLimit", 80}, {"schedulerLimit", nullptr}}},
        {out("CPU_Speed_Limit \t= 100\n"), "supported", {{"limited", false}}},
        {out("", 1, "CPU_Scheduler_Limit = 50\n"), "supported",
         {{"limited", true}, {"cpuSpeedLimit", nullptr}, {"schedulerLimit", 50}}},
        {out(""), "unknown", nullptr},
    };
    for (const Case& c : cases) {
        ScriptedProbe probe = healthy_mac();
        probe.commands["/usr/bin/pmset -g therm"] = c.therm;
        // Copied into a value, not bound to a reference, because the report is a temporary that is
        // gone after this statement.
        const json r = row(list_capabilities(probe), "thermal_state");
        EXPECT_EQ(r["status"], c.status);
        if (c.detail.is_null()) {
            EXPECT_FALSE(r.contains("detail"));
            EXPECT_EQ(r["limitation"],
                      "pmset -g therm gave no readable thermal state (no output). Without it no thermal claim is made.");
        } else {
            EXPECT_EQ(r["detail"], c.detail);
        }
    }

    ScriptedProbe desktop = healthy_mac();
    // A default BatteryCharge means no battery. The battery is asked again for every report, so
    // one probe can serve the three checks.
    desktop.battery = {};
    EXPECT_EQ(row(list_capabilities(desktop), "battery")["limitation"], "No battery detected (desktop Mac).");
    desktop.battery = {BatteryCharge::Kind::Failed, "no power source", std::nullopt};
    EXPECT_EQ(row(list_capabilities(desktop), "battery")["limitation"], "The battery query failed: no power source");
    // A battery that exists but gives no percentage still has a detail, with percent null. This
    // differs from both no battery and a failed query.
    desktop.battery = {BatteryCharge::Kind::Charge, {}, std::nullopt};
    EXPECT_EQ(row(list_capabilities(desktop), "battery")["detail"], (json{{"percent", nullptr}}));
}

TEST(CapabilitiesRequest, ListAnswersOnThisBuildAndOtherActionsAreUnknown) {
    const json answer = json::parse(capabilities_request("list"));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["platform"], "windows");
    EXPECT_EQ(answer["capabilities"].size(), 15u);
    EXPECT_EQ(answer["summary"]["unknown"], 11);
    // Compared as raw text, so the key order matters: nlohmann::json sorts object keys, which puts
    // error before ok and code before message.
    EXPECT_EQ(capabilities_request("status"),
              R"({"error":{"code":"unknown_op","message":"unknown operation: capabilities.status"},"ok":false})");
}

}  // namespace
}  // namespace vorn
