// The scripted stand-in for the Windows power tools, for tests: `powercfg`, `reg` and `typeperf` over one
// simulated machine kept in a JSON state file, printing the output formats of the real tools. The program
// vorn_fake_power runs one call per process; the game-mode tests mostly run the calls in their own process
// (tests/control/gamer/power_sim.h), since a process start costs a tenth of a second and more under Wine.
//
//   vorn_fake_power <state file> powercfg|reg|typeperf <the tool's own arguments>
//
// The state file (read and rewritten whole by every call):
//   "plans":     [{"guid", "name", "values": {<setting GUID>: AC index}}]   installed plans, listing order
//   "templates": {<GUID>: {"name", "values"}}                            hidden plans /duplicatescheme can copy
//   "active":    GUID or null                        "gameMode": 0, 1 or absent (no value stored)
//   "regDenied": true: every registry call is refused ("Access is denied.")
//   "zones":     [{"name", "kelvin"}] (absent: no thermal counters)   "frequency": text (absent: no counter)
//   "oem":       true: plan names are printed in code page 850 instead of UTF-8
//   "faults":    [{"call": n | "tool": …, "arg": first argument, "mode": …, "times": k}]
//                modes: "fail" (exit 1, nothing changes), "ignore" (claims success, changes nothing),
//                "hang" (never ends on its own), "nostart" (the tool cannot be started: nothing changes, nothing
//                is printed), "noguid" (/duplicatescheme prints no GUID), "noguid_extra" (the same, and a second
//                plan appears), "garbage" (prints nothing useful, exit 0)
//   "calls":     how many calls were made (hung and unstarted ones included); "log": every call as one text
#pragma once

#include <string>
#include <vector>

struct PowerToolRun {
    std::string out, err;
    int code = 0;
    bool hung = false;         // the call was counted and saved; the tool then never ends on its own
    bool not_started = false;  // the call was counted; the tool never ran
};

// One call: the state file, the tool's name and its arguments. A state file that is not JSON ends the call
// with code 126, a missing tool name with 125.
PowerToolRun run_power_tool(const std::vector<std::string>& args);
