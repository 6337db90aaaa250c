// The power-state parsers, from text in the formats the Windows tools print, and the whole reading against
// the simulated machine.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "base/json_out.h"
#include "control/gamer/power_readers.h"
#include "power_sim.h"

namespace vorn {
namespace {

using test::kBalanced;
using test::kHigh;

TEST(GamerGuids, ShapeAndNeighbours) {
    // A GUID counts only when no letter or digit touches it, since it could otherwise be cut out
    // of a longer run; underscores and brackets are allowed neighbours. Upper case is accepted and
    // comes back in lower case, so that GUIDs can be compared as plain text.
    struct Case {
        const char* text;
        const char* found;  // null: none
    } cases[] = {
        {"Power Scheme GUID: 381B4222-F694-41F0-9685-FF5BB260DF2E  (Balanced)", kBalanced},
        {"x_381b4222-f694-41f0-9685-ff5bb260df2e_", kBalanced},
        {"(381b4222-f694-41f0-9685-ff5bb260df2e)", kBalanced},
        {"a381b4222-f694-41f0-9685-ff5bb260df2e", nullptr},
        {"381b4222-f694-41f0-9685-ff5bb260df2e9", nullptr},
        {"381b4222-f694-41f0-9685-ff5bb260df2g", nullptr},
        {"381b4222f694-41f0-9685-ff5bb260df2e0", nullptr},
        // The first candidate is glued to a letter; the second one stands free.
        {"z381b4222-f694-41f0-9685-ff5bb260df2e 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", kHigh},
    };
    for (const auto& c : cases) {
        auto g = find_guid(c.text);
        if (!c.found) EXPECT_FALSE(g) << c.text;
        else {
            // The result is dereferenced on the next line, so a missing one must end the test
            // here.
            ASSERT_TRUE(g) << c.text;
            EXPECT_EQ(g->first, c.found) << c.text;
        }
    }
    // Unlike the search, this accepts nothing around the GUID: a single leading space is enough to
    // fail.
    EXPECT_TRUE(is_guid("381B4222-F694-41F0-9685-FF5BB260DF2E"));
    EXPECT_FALSE(is_guid(" 381b4222-f694-41f0-9685-ff5bb260df2e"));
    EXPECT_FALSE(guid_or_none(std::string("nope")));
    EXPECT_EQ(first_guid_line("no guid\r\nGUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C\r\n"), std::string(kHigh));
}

TEST(GamerPowerPlans, ListingLines) {
    // The letters c and e after an accented character are written as \x63 and \x65, because a hex
    // escape takes in every hex digit that follows and would otherwise swallow them.
    const std::string listing =
        "\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n"
        "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced) *\r\n"
        "Power Scheme GUID: 8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C  (High performance)\r\n"
        "Power Scheme GUID: a1841308-3541-4fab-bc81-f71556f20b4a\r\n"
        "Power Scheme GUID: 00000001-1111-4222-8333-444455556666  (My (gaming) plan) extra\r\n"
        "Power Scheme GUID: 00000002-1111-4222-8333-444455556666  (\xc3\x89nergie \xc3\xa9\x63onomis\xc3\xa9\x65)\r\n"
        "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced again)\r\n";
    auto plans = parse_power_plans(listing);
    // Six lines carry a GUID but five plans come out. Balanced is listed twice, and the first
    // entry is kept with its name.
    ASSERT_EQ(plans.size(), 5u);
    EXPECT_EQ(plans[0], (PowerPlan{kBalanced, "Balanced"}));
    EXPECT_EQ(plans[1], (PowerPlan{kHigh, "High performance"}));
    // A line without brackets is still a plan, only with an empty name; dropping it would hide a
    // plan that can be active.
    EXPECT_EQ(plans[2].name, "");
    // The name runs from the first opening bracket to the last closing one, so inner brackets
    // survive and the text after them is cut.
    EXPECT_EQ(plans[3].name, "My (gaming) plan");
    EXPECT_EQ(plans[4].name, "\xc3\x89nergie \xc3\xa9\x63onomis\xc3\xa9\x65");
}

TEST(GamerPowerPlans, HexIndexesOfQueries) {
    // The number must follow a colon, start with 0x in either case, have one to eight hex digits
    // and end the line. Nine digits are refused even when the value is small, as in 0x000000001,
    // so a result always fits 32 bits: 0X1f gives 31 and 0xffffffff is the largest.
    struct Line {
        const char* line;
        std::optional<std::uint32_t> value;
    } lines[] = {
        {"    Current AC Power Setting Index: 0x00000002", 2u},
        {"Current AC Power Setting Index: 0X1f", 31u},
        {"Current AC Power Setting Index: 0x", std::nullopt},
        {"Current AC Power Setting Index: 0x000000001", std::nullopt},
        {"Current AC Power Setting Index: 0x12 h", std::nullopt},
        {"Current AC Power Setting Index: 12", std::nullopt},
        {"no colon 0x12", std::nullopt},
        {"Possible Setting Index: 000", std::nullopt},
        {"Maximum Possible Setting: 0xffffffff", 0xffffffffu},
    };
    for (const auto& l : lines) EXPECT_EQ(parse_hex_index(l.line), l.value) << l.line;

    const char* ordinary = "  Subgroup GUID: 54533251-82be-4824-96c1-47b60b740d00\r\n"
                           "      Possible Setting Index: 000\r\n"
                           "    Current AC Power Setting Index: 0x00000002\r\n"
                           "    Current DC Power Setting Index: 0x00000001\r\n";
    // The plugged-in (AC) value is wanted, which is the first of the two hex lines. "000" has no
    // 0x and is not counted.
    EXPECT_EQ(parse_setting_index(ordinary), 2u);
    // With the battery line missing the output is not in the expected form, so even a readable AC
    // value is not used.
    EXPECT_EQ(parse_setting_index("Current AC Power Setting Index: 0x00000002\n"), std::nullopt);
    // Each line holds its own position as its value, so the result tells which line was picked.
    auto max_state = [](int lines) {
        std::string out;
        for (int i = 0; i < lines; ++i) out += "Setting: 0x0000000" + std::to_string(i) + "\n";
        return out;
    };
    // Of the values 0 to 4 the fourth is taken, the one before last. The choice goes by position,
    // so a listing with four or six values gives nothing rather than a number from the wrong line.
    EXPECT_EQ(parse_max_state_index(max_state(5)), 3u);
    EXPECT_EQ(parse_max_state_index(max_state(4)), std::nullopt);
    EXPECT_EQ(parse_max_state_index(max_state(6)), std::nullopt);
}

TEST(GamerGameMode, RegistryQueryOutcomes) {
    const std::string on = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\GameBar\r\n    AutoGameModeEnabled    REG_DWORD    0x1\r\n";
    // Exit code, output and error text are judged together. On and Off need code 0 and a REG_DWORD
    // of 1 or 0; a line of another type is passed over, and a later valid one still counts.
    // Default needs code 1 along with the words for a value not found, whatever the output holds.
    // The same words with code 2 stay Unknown, so a failed reading is not mistaken for an unset
    // value.
    struct Case {
        int code;
        std::string out, err;
        GameModeState state;
    } cases[] = {
        {0, on, "", GameModeState::On},
        {0, "    AutoGameModeEnabled    REG_DWORD    0X0\r\n", "", GameModeState::Off},
        {0, "    AutoGameModeEnabled    REG_DWORD    0x2\r\n", "", GameModeState::Unknown},
        {0, "    AutoGameModeEnabled    REG_DWORD\r\n", "", GameModeState::Unknown},
        {0, "    AutoGameModeEnabled    REG_SZ    1\r\n    AutoGameModeEnabled    REG_DWORD    0x1\r\n", "",
         GameModeState::On},
        {0, "HKEY_CURRENT_USER\\Software\\Microsoft\\GameBar\r\n", "", GameModeState::Unknown},
        {1, "", "ERROR: The system was unable to find the specified registry key or value.\r\n", GameModeState::Default},
        // Wine's own wording of the same.
        {1, "", "reg: Unable to find the specified registry value\r\n", GameModeState::Default},
        // Access refused: the value may well exist, so it is never read as "no value stored".
        {1, "", "ERROR: Access is denied.\r\n", GameModeState::Unknown},
        {1, "", "", GameModeState::Unknown},
        {1, "something", "ERROR: The system was unable to find the specified registry key or value.", GameModeState::Default},
        {2, "", "ERROR: The system was unable to find the specified registry key or value.", GameModeState::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_game_mode_query(c.code, c.out, c.err), c.state) << c.code << " " << c.out << c.err;
}

TEST(GamerTypeperf, ThermalZonesAndFrequency) {
    // Builds what typeperf prints for one sample: a blank line, the quoted header, the quoted
    // values starting with a timestamp, and a closing line that is not CSV. The parsers have to
    // find the two rows in between.
    auto sample = [](std::vector<std::pair<std::string, std::string>> cols) {
        std::string h = "\"(PDH-CSV 4.0)\"", v = "\"12/19/2026 07:50:12.345\"";
        for (auto& [name, value] : cols) {
            h += ",\"" + name + "\"";
            v += ",\"" + value + "\"";
        }
        return "\r\n" + h + "\r\n" + v + "\r\nExiting, please wait...\r\n";
    };
    auto zones = parse_thermal_zones(sample({{"\\\\PC\\Thermal Zone Information(\\_TZ.THM0)\\Temperature", "273.15"},
                                             {"\\\\PC\\Thermal Zone Information(\\_TZ.CPU)\\Temperature", "403.16"},
                                             {"plain header", "403.3"},
                                             {"blank", " "},
                                             {"text", "warm"},
                                             {"whole header", "300.2"}}));
    // Values are in kelvin. 403.16 is 130.01 degrees Celsius and is kept as 130.0, while 403.3 is
    // about 130.15 and is dropped as out of range. The blank and the text value are dropped too,
    // without losing the zones beside them.
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[0].name, "\\_TZ.THM0");
    EXPECT_EQ(zones[0].celsius, 0.0);
    EXPECT_EQ(zones[1].name, "\\_TZ.CPU");
    EXPECT_EQ(zones[1].celsius, 130.0);
    // A header without an instance in brackets is used whole as the name.
    EXPECT_EQ(zones[2].name, "whole header");
    EXPECT_DOUBLE_EQ(zones[2].celsius, 27.1);  // 27.05 rounds half away from zero

    struct F {
        const char* value;
        std::optional<std::int64_t> percent;
    } freqs[] = {{"1000", 1000}, {"999.5", 1000}, {"1000.4", std::nullopt}, {"-1", std::nullopt},
                 {"fast", std::nullopt}, {"87.4", 87}, {"0", 0}};
    // The range is checked before rounding: 999.5 is inside it and rounds to 1000, whereas 1000.4
    // would also round to 1000 but is refused. Zero is a valid reading and differs from none.
    for (const auto& f : freqs) EXPECT_EQ(read_max_frequency(sample({{"freq", f.value}})), f.percent) << f.value;

    EXPECT_TRUE(parse_thermal_zones("\"(PDH-CSV 4.0)\",\"zone\"\r\n").empty());
    // Two headers against three values cannot be paired up, so the whole sample is refused instead
    // of giving a value the wrong name.
    EXPECT_FALSE(read_typeperf_csv("\"a\",\"b\"\r\n\"1\",\"2\",\"3\"\r\n"));
    // Fields are split at the quotes around a comma, so a comma inside a field and a stray quote
    // both stay part of the text.
    EXPECT_EQ(split_csv_line("  \"a\",\"b,c\",\"d\"e\"  "), (std::vector<std::string>{"a", "b,c", "d\"e"}));
}

TEST(GamerLabels, PlanNamesAndProcessorValues) {
    GamerState state;
    state.plans = {{kBalanced, "Balanced"}, {kHigh, ""}};
    // The GUID follows the name because names need not be unique. Where there is no name, or no
    // such plan, the GUID stands alone.
    EXPECT_EQ(plan_name_of(state, kBalanced), "Balanced (381b4222-f694-41f0-9685-ff5bb260df2e)");
    EXPECT_EQ(plan_name_of(state, kHigh), kHigh);
    EXPECT_EQ(plan_name_of(state, "00000000-0000-0000-0000-000000000000"), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(processor_value_label(kCooling, 0), "passive");
    EXPECT_EQ(processor_value_label(kCooling, 2), "other (2)");
    EXPECT_EQ(processor_value_label(kCpuBoost, 2), "aggressive");
    EXPECT_EQ(processor_value_label(kCpuBoost, 5), "other (5)");
    EXPECT_EQ(processor_value_label(kCpuMax, 100), "100%");

    state.plans.push_back({"00000007-1111-4222-8333-444455556666", "Ultimate Performance"});
    // The name alone is not enough: although the plan just added is called Ultimate Performance,
    // it is found only when its GUID is passed in.
    EXPECT_EQ(find_ultimate_plan(state, std::nullopt), nullptr);
    ASSERT_NE(find_ultimate_plan(state, std::string("00000007-1111-4222-8333-444455556666")), nullptr);
    EXPECT_EQ(created_plan_guid(nlohmann::json{{"createdPlanGuid", "00000007-1111-4222-8333-444455556666"}}),
              std::string("00000007-1111-4222-8333-444455556666"));
    // A GUID stored with the wrong type counts as none, the same as having no saved record.
    EXPECT_EQ(created_plan_guid(nlohmann::json{{"createdPlanGuid", 7}}), std::nullopt);
    EXPECT_EQ(created_plan_guid(std::nullopt), std::nullopt);
    // The lists before and after are compared by content and not by position, so High is found as
    // new although it is listed ahead of Balanced.
    auto added = plans_added({{kBalanced, "Balanced"}}, {{kHigh, "H"}, {kBalanced, "Balanced"}});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].guid, kHigh);
}

TEST(GamerReading, WholeStateFromTheSimulatedMachine) {
    test::PowerSim sim;
    auto state = read_gamer_state(sim.runner());
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->plans.size(), 3u);
    EXPECT_EQ(state->active_plan_guid, std::string(kBalanced));
    EXPECT_EQ(state->game_mode, GameModeState::Default);
    EXPECT_EQ(state->processor[kCooling].value, 1u);
    EXPECT_EQ(state->processor[kCpuBoost].value, 1u);
    EXPECT_EQ(state->processor[kCpuMax].value, 100u);
    // Six tool runs make one reading: one for each of the three processor settings, and the three
    // that remain below when no plan is active.
    EXPECT_EQ(sim.calls(), 6);

    // No active plan: no processor query is run.
    sim.change([](nlohmann::json& s) { s["active"] = nullptr; s["calls"] = 0; });
    state = read_gamer_state(sim.runner());
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->active_plan_guid);
    // Unsupported is how a setting that was never queried appears, so callers need no separate
    // case for a missing plan.
    for (const auto& p : state->processor) EXPECT_FALSE(p.supported());
    EXPECT_EQ(sim.calls(), 3);

    sim.add_fault({{"arg", "/list"}, {"mode", "fail"}});
    // This text is what the status operation hands on as its message, so a change here shows up
    // there as well.
    EXPECT_EQ(read_gamer_state(sim.runner()).error(), "powercfg /list failed");
}

TEST(GamerReading, PlanNamesInTheConsoleCodePage) {
    test::PowerSim sim;
    sim.change([](nlohmann::json& s) {
        s["oem"] = true;
        s["plans"][0]["name"] = "\xc3\x89quilibr\xc3\xa9";  // "Équilibré": É is not in the simulator's table
    });
    auto state = read_gamer_state(sim.runner());
    ASSERT_TRUE(state);
    const std::string name = state->plans[0].name;
    // The name ends up in JSON, and nlohmann's dump throws on invalid UTF-8 by default, so raw
    // code page bytes must not get through on any platform.
    EXPECT_TRUE(is_valid_utf8(name));
#if defined(_WIN32)
    // Read in the OEM code page, the é comes back as the letter it was.
    if (GetOEMCP() == 850 || GetOEMCP() == 437) EXPECT_NE(name.find("\xc3\xa9"), std::string::npos) << name;
#else
    EXPECT_NE(name.find("\xef\xbf\xbd"), std::string::npos) << name;  // no code page here: replaced, never raw
#endif
}

}  // namespace
}  // namespace vorn
