// Readers of ps, kill and pmset output, fed with text in the tools' own formats.
#include <gtest/gtest.h>

#include <cstdint>

#include "control/capabilities/pmset_parse.h"

namespace vorn {
namespace {

TEST(PowerToolText, ProcessIdAndSignalList) {
    // Blanks around the number are ignored, since ps pads its columns and ends the line with a
    // newline.
    EXPECT_TRUE(output_is_number("  4242\n", 4242));
    // The digits must be the number's plain form: 04242 has the value 4242 and is still refused.
    EXPECT_FALSE(output_is_number("04242\n", 4242));
    EXPECT_FALSE(output_is_number("4242 4243\n", 4242));
    // Empty output must not read as zero, or a tool that printed nothing would confirm process 0.
    EXPECT_FALSE(output_is_number("", 0));
    // The signal list as kill -l prints it.
    EXPECT_TRUE(lists_term_signal("HUP INT QUIT ILL TRAP ABRT EMT FPE KILL BUS SEGV SYS PIPE ALRM TERM URG\n"));
    EXPECT_FALSE(lists_term_signal("hup int term\n"));
    // The match is on whole words: TERM sits inside SIGTERM and starts TERMINATE, yet neither
    // counts.
    EXPECT_FALSE(lists_term_signal("SIGTERM TERMINATE\n"));
}

TEST(PowerToolText, PmsetSettingsFromItsListing) {
    const char* listing =
        "System-wide power settings:\n"
        "Currently in use:\n"
        " standby              1\n"
        " Sleep On Power Button 1\n"
        " hibernatefile        /var/vm/sleepimage\n"
        " sleep                1 (sleep prevented by coreaudiod, powerd)\n"
        " displaysleep         10\n"
        " lowpowermode         0\n"
        " womp\n"
        " displaysleep         15\n";
    const PmsetSettings s = parse_pmset_settings(listing);
    // Ten lines give six entries: the two headings and the lone womp are dropped, and both
    // displaysleep lines share one key.
    EXPECT_EQ(s.size(), 6u);
    EXPECT_EQ(s.at("standby"), "1");
    EXPECT_EQ(s.at("Sleep On Power Button"), "1");  // one blank before the value: cut at the last one
    // Here the value keeps its own blanks, because the wide gap after the name marks the cut;
    // cutting at the last blank would leave only "powerd)" as the value.
    EXPECT_EQ(s.at("sleep"), "1 (sleep prevented by coreaudiod, powerd)");
    EXPECT_EQ(s.at("displaysleep"), "15");  // the later line wins
    EXPECT_FALSE(s.contains("womp"));       // a lone word is no setting
    // The number is the first word of the value, so the remark in brackets does not spoil it.
    EXPECT_EQ(setting_integer(s, "sleep"), 1);
    // A value that is no number and a key that is missing give the same empty answer, so a caller
    // cannot tell them apart.
    EXPECT_EQ(setting_integer(s, "hibernatefile"), std::nullopt);
    EXPECT_EQ(setting_integer(s, "absent"), std::nullopt);
}

TEST(PowerToolText, SettingIntegersAndTheLowPowerFlag) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> number;
    };
    // Only the first word counts, and all of it must be digits after an optional sign. The last
    // two rows are the 64-bit edges: the smallest value fits, and one past the largest gives none
    // instead of wrapping.
    const Case cases[] = {{"1 extra words", 1}, {"+", std::nullopt}, {"-3", -3}, {"+7", 7}, {"1x", std::nullopt},
                          {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(setting_integer({{"k", c.value}}, "k"), c.number) << c.value;

    struct Flag {
        PmsetSettings settings;
        std::optional<bool> flag;
    };
    // lowpowermode is asked first and decides whenever it holds a number, so 0 there beats
    // powermode 1. After that only powermode 1 means on, 2 means off, and with neither key the
    // answer is unknown, not false.
    const Flag flags[] = {
        {{{"powermode", "1"}}, true},
        {{{"lowpowermode", "0"}, {"powermode", "1"}}, false},
        {{{"powermode", "2"}}, false},
        {{{"lowpowermode", "on"}, {"powermode", "1"}}, true},  // not a number: falls through
        {{{"standby", "1"}}, std::nullopt},
    };
    for (const Flag& f : flags) EXPECT_EQ(low_power_flag(f.settings), f.flag);
}

TEST(PowerToolText, ThermalStateLines) {
    const PmsetThermState notes = parse_pmset_therm_state(
        "Note: No thermal warning level has been recorded\n"
        "Note: No performance warning level has been recorded\n"
        "  note: lower case is not a note\n");
    EXPECT_EQ(notes.notes, (std::vector<std::string>{"No thermal warning level has been recorded",
                                                     "No performance warning level has been recorded"}));
    EXPECT_TRUE(notes.errors.empty());

    const PmsetThermState limits = parse_pmset_therm_state(
        "CPU_Scheduler_Limit \t= 100\n"
        "CPU_Available_CPUs \t= 8\n"
        "CPU_Speed_Limit \t= 80\n"
        "Error: thermal state unavailable\n"
        "x Error: not at the start\n");
    // The blank and tab before the equals sign are not part of the name.
    EXPECT_EQ(limits.cpu_speed_limit, 80u);
    EXPECT_EQ(limits.cpu_scheduler_limit, 100u);
    EXPECT_EQ(limits.cpu_available_cpus, 8u);
    // Only the line that begins with Error: is kept, without that prefix.
    EXPECT_EQ(limits.errors, std::vector<std::string>{"thermal state unavailable"});

    struct Case {
        const char* value;
        std::optional<std::uint32_t> number;
    };
    // The limits are unsigned 32-bit: 4294967295 is the largest accepted, and one more gives none
    // instead of wrapping to 0.
    const Case cases[] = {{"100", 100}, {"+5", 5}, {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt},
                          {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"5%", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(parse_pmset_therm_state(std::string("CPU_Speed_Limit = ") + c.value).cpu_speed_limit, c.number)
            << c.value;
    // A later line with an empty value sets the limit back to none.
    EXPECT_EQ(parse_pmset_therm_state("CPU_Speed_Limit = 100\nCPU_Speed_Limit =\n").cpu_speed_limit, std::nullopt);
}

}  // namespace
}  // namespace vorn
