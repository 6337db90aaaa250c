// The signal catalogue and the rules that turn a stored policy into an effective class and thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/guardian/catalogue.h"

namespace vorn::guardian {
namespace {

// Pins the fixed table of signals and the pure functions that combine a row of it with a stored
// policy. A row limits what a policy can ask for: its class is a ceiling, and its thresholds are
// the only ones an override can change. Values that do not fit fall back to a default instead of
// raising an error, and a signal without a policy is observe-only and off.
TEST(GuardianCatalogue, EightSignalsInFixedOrderFoundOnlyByExactId) {
    std::vector<std::string> ids;
    for (const auto& row : signal_catalogue()) ids.emplace_back(row.signal);
    EXPECT_EQ(ids, (std::vector<std::string>{"storage_growth", "memory_pressure_recurring", "bg_cpu_anomaly",
                                             "startup_regression", "battery_drain_anomaly", "thermal_limited_repeat",
                                             "maintenance_failed", "crash_repeat"}));
    // The result is dereferenced further down, so a null has to end the test here.
    ASSERT_NE(find_signal("storage_growth"), nullptr);
    EXPECT_EQ(find_signal("Storage_growth"), nullptr);
    EXPECT_EQ(find_signal("storage_growth "), nullptr);
    EXPECT_EQ(find_signal(""), nullptr);
    // One threshold name, different rows: each is looked up within its own signal.
    EXPECT_EQ(find_threshold(*find_signal("storage_growth"), "windowDays")->default_value, 14);
    EXPECT_EQ(find_threshold(*find_signal("crash_repeat"), "windowDays")->default_value, 7);
    EXPECT_EQ(find_threshold(*find_signal("storage_growth"), "minReports"), nullptr);
}

TEST(GuardianCatalogue, EffectiveClassIsTheLessPermissiveOfPolicyAndRow) {
    struct Case {
        const char* signal;
        const char* policy;
        const char* effective;
    } cases[] = {
        {"storage_growth", "B", "B"},  {"storage_growth", "C", "C"},  {"storage_growth", "A", "A"},
        {"memory_pressure_recurring", "B", "C"}, {"memory_pressure_recurring", "C", "C"},
        {"crash_repeat", "C", "A"},    {"crash_repeat", "B", "A"},    {"storage_growth", "b", "C"},
        {"storage_growth", "D", "C"},  {"crash_repeat", "D", "A"},
    };
    // From least to most permissive the order is A, C, B, not the alphabet. An unknown letter
    // counts as C before the row's ceiling applies: "D" gives C for storage_growth, but A for
    // crash_repeat, whose row allows no more.
    for (const auto& c : cases)
        EXPECT_EQ(effective_class(*find_signal(c.signal), c.policy), c.effective) << c.signal << " " << c.policy;
}

TEST(GuardianCatalogue, OverridesCountOnlyWhenFiniteAndInRange) {
    const SignalSpec& storage = *find_signal("storage_growth");
    struct Case {
        double window_days;
        double effective;
    } cases[] = {{2, 14}, {3, 3}, {90, 90}, {90.5, 14}, {std::nan(""), 14},
                 {std::numeric_limits<double>::infinity(), 14}};
    // Both ends of the range are valid: 3 and 90 are kept, while 2 and 90.5 return to the default
    // of 14.
    for (const auto& c : cases) {
        SignalPolicy policy;
        policy.thresholds = {{"windowDays", c.window_days}, {"minReports", 5}};
        Thresholds t = effective_thresholds(storage, policy);
        EXPECT_EQ(t.at("windowDays"), c.effective) << c.window_days;
        // The size stays that of the storage row: an override replaces a value and never adds a
        // name, so minReports is dropped.
        EXPECT_EQ(t.size(), 6u);
        EXPECT_FALSE(t.contains("minReports"));
    }
    SignalPolicy any;
    any.thresholds = {{"windowDays", 5}};
    EXPECT_TRUE(effective_thresholds(*find_signal("battery_drain_anomaly"), any).empty());
}

TEST(GuardianCatalogue, PoliciesDefaultToObserveOnlyAndOffAndUnknownIdsNeverCount) {
    PolicyMap none;
    EXPECT_FALSE(any_policy_enabled(none));
    for (const auto& row : signal_catalogue()) EXPECT_EQ(policy_of_signal(none, row.signal), default_signal_policy());
    EXPECT_EQ(default_signal_policy().klass, "A");
    PolicyMap stray{{"not_a_signal", SignalPolicy{"B", {}, true}}};
    EXPECT_FALSE(any_policy_enabled(stray));
    PolicyMap one{{"crash_repeat", SignalPolicy{"A", {}, true}}};
    // Class A still counts as enabled, since being evaluated does not depend on being allowed to
    // act.
    EXPECT_TRUE(any_policy_enabled(one));
}

}  // namespace
}  // namespace vorn::guardian
