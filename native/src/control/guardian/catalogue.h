// The guardian's eight signals: how far each may ever act (its most permissive change class), the action kind
// it may propose and the thresholds it takes; and the rules that turn a stored per-signal policy into the
// class and thresholds the rest of the guardian uses. Read-only tables and pure functions: safe from any thread.
//
// Change classes: "A" observe only, "C" act after a fresh approval, "B" act under an advance grant (the most
// permissive). A policy can make a signal stricter than its catalogue row, never looser.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::guardian {

struct ThresholdSpec {
    std::string_view name;
    double default_value;
    double min;  // both bounds inclusive
    double max;
};

struct SignalSpec {
    std::string_view signal;
    std::string_view max_class;
    std::span<const ThresholdSpec> thresholds;
    std::optional<std::string_view> action;
};

// The fixed order of every list the guardian produces.
std::span<const SignalSpec> signal_catalogue();
// The row whose id equals `signal` byte for byte.
const SignalSpec* find_signal(std::string_view signal);
const ThresholdSpec* find_threshold(const SignalSpec& row, std::string_view name);

using Thresholds = std::map<std::string, double>;

struct SignalPolicy {
    std::string klass = "A";
    Thresholds thresholds;  // the stored overrides only
    bool enabled = false;
    bool operator==(const SignalPolicy&) const = default;
};

// Class "A", disabled, no overrides.
SignalPolicy default_signal_policy();

using PolicyMap = std::map<std::string, SignalPolicy>;

// The stored policy, or the default when none is stored.
SignalPolicy policy_of_signal(const PolicyMap& policies, std::string_view signal);
// True when a catalogue signal's policy is enabled; ids outside the catalogue never count.
bool any_policy_enabled(const PolicyMap& policies);
// The less permissive of the policy's class and the row's in the order A, C, B; any other text reads as C
// unless one side is A.
std::string effective_class(const SignalSpec& row, std::string_view policy_class);
// One entry per threshold of the row: the override when it is finite and within range, else the default.
Thresholds effective_thresholds(const SignalSpec& row, const SignalPolicy& policy);

}  // namespace vorn::guardian
