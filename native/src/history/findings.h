// The shared records in which the analyses report what they see: findings with their evidence rows, coverage
// lines, and the detective's hypotheses. Each is a plain value written as a JSON object whose members come out
// in byte order of their names. Also the two conversions that turn a history-store or JSON-writing failure
// into the text of a history reply. Plain values: no shared state, safe from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/evidence.h"

namespace vorn {

enum class Severity { info, warning, critical };
enum class Confidence { low, medium, high };

std::string_view severity_word(Severity severity);
std::string_view confidence_word(Confidence confidence);

struct Finding {
    std::string id;
    Severity severity = Severity::info;
    std::string title;
    std::string summary;
    std::vector<Evidence> evidence;
    std::vector<std::string> next_steps;
    // Every finding the engine makes proposes no change to the machine.
    bool read_only = true;
};

struct Coverage {
    std::string subject;
    std::uint64_t points = 0;
    double span_days = 0.0;
    bool assessable = false;
    std::string needs;
};

struct Hypothesis {
    std::string id;
    std::string title;
    std::string summary;
    Confidence confidence = Confidence::low;
    std::vector<Evidence> supporting;
    std::vector<Evidence> contradicting;
    std::string rule;
    std::string limitation;
};

struct DetectiveReport {
    std::string question;
    std::uint64_t from_ms = 0;
    std::uint64_t to_ms = 0;
    std::uint64_t samples_in_window = 0;
    std::vector<Hypothesis> hypotheses;
    std::vector<std::string> cannot_know;
    // Empty when the window could be judged; otherwise why not.
    std::optional<std::string> insufficient_data;
};

// JSON writers, found by nlohmann's conversions (`nlohmann::json j = finding;`, vectors included). Reals that
// are not finite come out as null.
void to_json(nlohmann::json& out, const Evidence& evidence);
void to_json(nlohmann::json& out, const Finding& finding);
void to_json(nlohmann::json& out, const Coverage& coverage);
void to_json(nlohmann::json& out, const Hypothesis& hypothesis);
void to_json(nlohmann::json& out, const DetectiveReport& report);

// The order of producers that sort: most severe first, then by id in byte order.
void sort_findings(std::vector<Finding>& findings);

// The value of a history-store result, or its error's display text: `format_history_error(e)`, found by
// argument-dependent lookup, so any error type with such a function will do.
template <class T, class E>
std::expected<T, std::string> history_err_text(std::expected<T, E> result) {
    if (result) {
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*result);
    }
    return std::unexpected(std::string(format_history_error(result.error())));
}

// The JSON value that `make` builds, or the JSON library's message when building it fails.
template <class Make>
std::expected<nlohmann::json, std::string> json_err_text(Make&& make) {
    try {
        return nlohmann::json(make());
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace vorn
