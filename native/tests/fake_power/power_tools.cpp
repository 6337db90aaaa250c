// The simulated power tools behind vorn_fake_power and the game-mode tests (power_tools.h).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "power_tools.h"

namespace {

using nlohmann::json;

// Written in lower case because they are compared with arguments that have been through lower().
constexpr const char* kSubgroup = "54533251-82be-4824-96c1-47b60b740d00";
constexpr const char* kMaxState = "bc5038f7-23e0-4960-96da-33abaf5935ec";

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 names pass through
// unharmed.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A few Latin letters in code page 850, the rest of the text as it is.
std::string to_cp850(const std::string& utf8) {
    // Each entry turns a two-byte UTF-8 sequence into one byte: C3 A9 becomes 82.
    static const std::pair<const char*, char> kMap[] = {
        {"\xc3\xa9", '\x82'}, {"\xc3\xbc", '\x81'}, {"\xc3\xb6", '\x94'}, {"\xc3\xa4", '\x84'}, {"\xc3\xa8", '\x8a'}};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        bool done = false;
        for (const auto& [from, to] : kMap)
            if (utf8.compare(i, 2, from) == 0) {
                out.push_back(to);
                i += 2;
                done = true;
                break;
            }
        // No entry matched: copy one byte and move on. Letters outside the table therefore stay in
        // UTF-8.
        if (!done) out.push_back(utf8[i++]);
    }
    return out;
}

// One call's view of the simulated computer: the whole state as read from the file, and the text
// the tool prints, gathered here until the call ends.
struct Machine {
    json s;
    std::string out, err;
    void say(const std::string& text) { out += text; }
    void complain(const std::string& text) { err += text; }
    // The oem flag in the state switches plan names to the console code page, so that callers meet
    // names that are not UTF-8.
    std::string name_of(const json& plan) const {
        std::string n = plan.value("name", "");
        return s.value("oem", false) ? to_cp850(n) : n;
    }
    // Finds a plan by GUID in any case; the GUIDs in the state must themselves be lower case. The
    // pointer leads into the state, so changes through it are saved, but adding to the plans array
    // can leave it dangling.
    json* plan(const std::string& guid) {
        for (auto& p : s["plans"])
            if (p["guid"] == lower(guid)) return &p;
        return nullptr;
    }
};

// Pads to at least eight digits: 100 gives 0x00000064.
std::string hex8(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(v));
    return buf;
}

// The commands below that print a plan share this form, so a caller can read the GUID and name in
// one way.
std::string scheme_line(Machine& m, const json& p) {
    return "Power Scheme GUID: " + p["guid"].get<std::string>() + "  (" + m.name_of(p) + ")";
}

// Carries out one command on the state and returns the exit code. A known command with the wrong
// number of arguments falls through to the invalid parameters answer at the end. In mode ignore
// the changing commands report success but leave the state as it was.
int powercfg(Machine& m, const std::vector<std::string>& a, const std::string& mode) {
    const std::string cmd = a.empty() ? "" : lower(a[0]);
    const bool ignore = mode == "ignore";
    if (cmd == "/list" || cmd == "/l") {
        m.say("\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n");
        for (const auto& p : m.s["plans"]) {
            std::string line = scheme_line(m, p);
            if (m.s["active"] == p["guid"]) line += " *";
            m.say(line + "\r\n");
        }
        return 0;
    }
    if (cmd == "/getactivescheme") {
        if (!m.s["active"].is_string()) {
            m.complain("An unexpected error condition has occurred.\r\n");
            return 1;
        }
        json* p = m.plan(m.s["active"]);
        // An active GUID that belongs to no plan is still printed, without a name.
        m.say(p ? scheme_line(m, *p) + "\r\n" : "Power Scheme GUID: " + m.s["active"].get<std::string>() + "\r\n");
        return 0;
    }
    if (cmd == "/setactive" && a.size() == 2) {
        if (!m.plan(a[1])) {
            m.complain("Unable to perform operation. An unexpected error (0x65b) has occurred: Function failed during "
                     "execution.\r\n");
            return 1;
        }
        // Stored in lower case so that it equals the GUID in the plan list, which /list and
        // /delete compare it with.
        if (!ignore) m.s["active"] = lower(a[1]);
        return 0;
    }
    if (cmd == "/delete" && a.size() == 2) {
        json* p = m.plan(a[1]);
        // An unknown plan and the active one are refused alike, so a caller must activate another
        // plan before deleting this one.
        if (!p || m.s["active"] == lower(a[1])) {
            m.complain("Unable to perform operation. An unexpected error (0x5) has occurred: Access is denied.\r\n");
            return 1;
        }
        if (!ignore) {
            json kept = json::array();
            for (auto& q : m.s["plans"])
                if (q["guid"] != lower(a[1])) kept.push_back(q);
            m.s["plans"] = kept;
        }
        return 0;
    }
    if (cmd == "/duplicatescheme" && a.size() == 2) {
        // A copy, not a pointer, because adding the new plan may move the array that the original
        // lives in.
        json source;
        if (json* p = m.plan(a[1])) source = *p;
        else if (m.s.contains("templates") && m.s["templates"].contains(lower(a[1]))) source = m.s["templates"][lower(a[1])];
        else {
            m.complain("Unable to perform operation. An unexpected error (0x2) has occurred.\r\n");
            return 1;
        }
        // The counter is kept in the state, so GUIDs differ from run to run: 1 gives
        // 00000001-1111-4222-8333-444455556666, and the next starts with 00000002. The values are
        // copied, so changing the new plan leaves its source alone.
        auto make = [&](const std::string& name) {
            std::uint64_t n = m.s.value("nextGuid", 1);
            m.s["nextGuid"] = n + 1;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%08llx-1111-4222-8333-444455556666", static_cast<unsigned long long>(n));
            json plan = {{"guid", buf}, {"name", name}, {"values", source.value("values", json::object())}};
            m.s["plans"].push_back(plan);
            return plan;
        };
        json made = make(source.value("name", ""));
        // In both noguid modes the copy is made but not announced, so a caller has to look for it
        // in the list. The extra mode adds a second new plan, so that a new entry alone does not
        // tell which one is the copy.
        if (mode == "noguid_extra") make("Other plan");
        if (mode != "noguid" && mode != "noguid_extra") m.say(scheme_line(m, made) + "\r\n");
        return 0;
    }
    if ((cmd == "/query" || cmd == "/q") && a.size() == 4) {
        json* p = m.plan(a[1]);
        const std::string setting = lower(a[3]);
        if (!p || lower(a[2]) != kSubgroup || !(*p)["values"].contains(setting)) {
            // Goes to standard output, not to the error text, so a caller has to go by the exit
            // code.
            m.say("Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        const std::uint64_t v = (*p)["values"][setting].get<std::uint64_t>();
        m.say(scheme_line(m, *p) + "\r\n");
        m.say("  Subgroup GUID: " + std::string(kSubgroup) + "  (Processor power management)\r\n");
        m.say("    GUID Alias: SUB_PROCESSOR\r\n");
        m.say("    Power Setting GUID: " + setting + "  (Setting)\r\n");
        // This setting is described by a range, 0 to 0x64 (100) percent; the others by a list of
        // two choices. A parser has to cope with both layouts.
        if (setting == kMaxState) {
            m.say("      Minimum Possible Setting: 0x00000000\r\n      Maximum Possible Setting: 0x00000064\r\n"
                "      Possible Settings increment: 0x00000001\r\n      Possible Settings units: %\r\n");
        } else {
            m.say("      Possible Setting Index: 000\r\n      Possible Setting Friendly Name: Zero\r\n"
                "      Possible Setting Index: 001\r\n      Possible Setting Friendly Name: One\r\n");
        }
        // The state holds one value per setting, so the AC and DC lines show the same number.
        m.say("    Current AC Power Setting Index: " + hex8(v) + "\r\n");
        m.say("    Current DC Power Setting Index: " + hex8(v) + "\r\n\r\n");
        return 0;
    }
    if (cmd == "/setacvalueindex" && a.size() == 5) {
        json* p = m.plan(a[1]);
        const std::string setting = lower(a[3]);
        if (!p || lower(a[2]) != kSubgroup || !(*p)["values"].contains(setting)) {
            m.say("Invalid Parameters -- try \"/?\" for help\r\n");
            return 1;
        }
        // The argument is decimal while /query prints hex: setting 99 reads back as 0x00000063.
        if (!ignore) (*p)["values"][setting] = std::stoull(a[4]);
        return 0;
    }
    m.say("Invalid Parameters -- try \"/?\" for help\r\n");
    return 1;
}

// Models a single value, gameMode. The key and value names in the arguments are not looked at.
// With regDenied set, reads and writes fail before the command is examined.
int reg(Machine& m, const std::vector<std::string>& a, const std::string& mode) {
    if (m.s.value("regDenied", false)) {
        m.complain("ERROR: Access is denied.\r\n");
        return 1;
    }
    const std::string cmd = a.empty() ? "" : lower(a[0]);
    // An absent or non-numeric gameMode counts as a value that does not exist, for which query and
    // delete report an error.
    const bool has = m.s.contains("gameMode") && m.s["gameMode"].is_number();
    const char* missing = "ERROR: The system was unable to find the specified registry key or value.\r\n";
    if (cmd == "query") {
        if (!has) {
            m.complain(missing);
            return 1;
        }
        m.say("\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\GameBar\r\n    AutoGameModeEnabled    REG_DWORD    0x" +
            std::to_string(m.s["gameMode"].get<int>()) + "\r\n\r\n");
        return 0;
    }
    if (cmd == "add") {
        std::string data;
        // The bound keeps a /d in last place from reading past the end. If there are several, the
        // last one wins.
        for (std::size_t i = 0; i + 1 < a.size(); ++i)
            if (lower(a[i]) == "/d") data = a[i + 1];
        // Mode ignore still prints the success message below, so only a query afterwards shows
        // that nothing was written.
        if (mode != "ignore") m.s["gameMode"] = std::stoi(data);
        m.say("The operation completed successfully.\r\n");
        return 0;
    }
    if (cmd == "delete") {
        if (!has) {
            m.complain(missing);
            return 1;
        }
        if (mode != "ignore") m.s.erase("gameMode");
        m.say("The operation completed successfully.\r\n");
        return 0;
    }
    m.complain("ERROR: Invalid syntax.\r\n");
    return 1;
}

// Answers from the state alone and changes nothing. A counter name containing Thermal Zone gets
// the zone table; any other name gets the frequency.
int typeperf(Machine& m, const std::vector<std::string>& a) {
    const std::string counter = a.empty() ? "" : a[0];
    const char* stamp = "\"12/19/2026 07:50:12.345\"";
    if (counter.find("Thermal Zone") != std::string::npos) {
        if (!m.s.contains("zones") || m.s["zones"].empty()) {
            m.say("\r\nError: No valid counters.\r\n");
            return -1073738824;  // 0xC0000BB8, as the real tool ends
        }
        // Both lines start with the time column and grow together in the loop, so each reading
        // stands under its own zone. Readings are kept as text in the state, which lets a test
        // choose the exact digits.
        std::string header = "\"(PDH-CSV 4.0)\"", values = stamp;
        for (const auto& z : m.s["zones"]) {
            header += ",\"\\\\SIMPC\\Thermal Zone Information(" + z["name"].get<std::string>() + ")\\Temperature\"";
            values += ",\"" + z["kelvin"].get<std::string>() + "\"";
        }
        m.say("\r\n" + header + "\r\n" + values + "\r\nExiting, please wait...\r\nThe command completed successfully.\r\n");
        return 0;
    }
    if (!m.s.contains("frequency")) {
        m.say("\r\nError: No valid counters.\r\n");
        return -1073738824;
    }
    m.say("\r\n\"(PDH-CSV 4.0)\",\"\\\\SIMPC\\Processor Information(_Total)\\% of Maximum Frequency\"\r\n" +
        std::string(stamp) + ",\"" + m.s["frequency"].get<std::string>() +
        "\"\r\nExiting, please wait...\r\nThe command completed successfully.\r\n");
    return 0;
}

}  // namespace

// Takes the state file, the tool name and then the tool's arguments. The state file is the only
// memory between runs: it is read, the call is counted and logged, a fault may be chosen, the tool
// acts, and the file is written back.
PowerToolRun run_power_tool(const std::vector<std::string>& a) {
    PowerToolRun run;
    // Code 125 means a call without a tool, or further down an unknown tool; 126 means a state
    // that could not be read.
    if (a.size() < 2) {
        run.code = 125;
        return run;
    }
    const std::string state_path = a[0], tool = a[1];
    const std::vector<std::string> args(a.begin() + 2, a.end());
    Machine m;
    {
        // The enclosing block closes the file before save() replaces it; Windows may refuse to
        // replace a file that is still open.
        std::ifstream in(state_path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With exceptions off, bad text gives a discarded value. A missing file reads as empty
        // text and ends the same way, with nothing written.
        m.s = json::parse(text, nullptr, false);
        if (m.s.is_discarded()) {
            run.code = 126;
            return run;
        }
    }
    if (!m.s.contains("plans")) m.s["plans"] = json::array();
    // Counting starts at 1, so a fault with call 1 hits the first run.
    const std::uint64_t call = m.s.value("calls", 0) + 1;
    m.s["calls"] = call;
    std::string logged = tool;
    for (const auto& x : args) logged += " " + x;
    // Logged before faults are looked at, so failed and hung calls appear too. The library turns
    // an absent log into an array on the first push.
    m.s["log"].push_back(logged);

    std::string mode;
    if (m.s.contains("faults"))
        for (auto& f : m.s["faults"]) {
            // How often the fault still strikes: 1 if not given, 0 when used up, and a negative
            // number never runs out.
            int times = f.value("times", 1);
            if (times == 0) continue;
            // The conditions are joined by and, and one that is absent matches every call. The
            // first fault that fits is taken, and the rest keep their counts.
            if (f.contains("call") && f["call"].get<std::uint64_t>() != call) continue;
            if (f.contains("tool") && f["tool"] != tool) continue;
            if (f.contains("arg") && (args.empty() || f["arg"] != args[0])) continue;
            mode = f.value("mode", "fail");
            // The loop variable is a reference, so the lower count reaches the saved state and
            // holds for the next run.
            if (times > 0) f["times"] = times - 1;
            break;
        }

    // Beside the state file, so that the rename stays within one file system.
    const std::string tmp = state_path + ".tmp";
    auto save = [&] {
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << m.s.dump(1);
        }
        // One step that replaces the file, so that a reader (or a kill) never meets it missing or half written.
        std::error_code ec;
        std::filesystem::rename(tmp, state_path, ec);
    };
    // The tool does nothing in these modes, but the log, the call number and the used-up fault are
    // saved, so a retry can succeed.
    if (mode == "hang" || mode == "nostart") {
        save();
        run.hung = mode == "hang";
        run.not_started = mode == "nostart";
        run.code = 1;
        return run;
    }

    if (mode == "fail") {
        m.complain("An unexpected error condition has occurred.\r\n");
        run.code = 1;
    } else if (mode == "garbage") {
        m.say("?\r\n");
    } else {
        // The remaining modes, such as ignore and noguid, are left to the tools, which act on the
        // ones they know.
        if (tool == "powercfg") run.code = powercfg(m, args, mode);
        else if (tool == "reg") run.code = reg(m, args, mode);
        else if (tool == "typeperf") run.code = typeperf(m, args);
        else run.code = 125;
    }

    // Saved after refused calls as well, so the log and the call count cover them.
    save();
    run.out = std::move(m.out);
    run.err = std::move(m.err);
    return run;
}
