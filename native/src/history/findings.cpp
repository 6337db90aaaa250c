/*
 * Turns the analyses' result records into JSON and puts findings in order. The writers build on
 * each other: a report's hypotheses go through the Hypothesis writer, and the evidence inside
 * those and inside findings goes through the Evidence writer, because push_back converts each
 * element by overload lookup. A change to a nested writer therefore shows in every record that
 * carries it. Severity and confidence travel as words, not numbers.
 */
#include "history/findings.h"

#include <algorithm>
#include <cmath>

namespace vorn {

std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::info: return "info";
        case Severity::warning: return "warning";
        case Severity::critical: return "critical";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it then
    // reads as the mildest word.
    return "info";
}

std::string_view confidence_word(Confidence confidence) {
    switch (confidence) {
        case Confidence::low: return "low";
        case Confidence::medium: return "medium";
        case Confidence::high: return "high";
    }
    return "low";
}

void to_json(nlohmann::json& out, const Evidence& evidence) {
    out = nlohmann::json{{"label", evidence.label}, {"value", evidence.value}};
}

void to_json(nlohmann::json& out, const Finding& finding) {
    // Both lists start as empty arrays, so a finding without evidence or next steps shows [] and
    // not null.
    out = nlohmann::json{
        {"id", finding.id},
        {"severity", severity_word(finding.severity)},
        {"title", finding.title},
        {"summary", finding.summary},
        {"evidence", nlohmann::json::array()},
        {"next_steps", nlohmann::json::array()},
        {"read_only", finding.read_only},
    };
    for (const auto& e : finding.evidence) out["evidence"].push_back(e);
    for (const auto& s : finding.next_steps) out["next_steps"].push_back(s);
}

void to_json(nlohmann::json& out, const Coverage& coverage) {
    // JSON has no NaN or infinity, so a span that is not finite is turned into null here.
    out = nlohmann::json{
        {"subject", coverage.subject},
        {"points", coverage.points},
        {"span_days", std::isfinite(coverage.span_days) ? nlohmann::json(coverage.span_days) : nlohmann::json()},
        {"assessable", coverage.assessable},
        {"needs", coverage.needs},
    };
}

void to_json(nlohmann::json& out, const Hypothesis& hypothesis) {
    out = nlohmann::json{
        {"id", hypothesis.id},
        {"title", hypothesis.title},
        {"summary", hypothesis.summary},
        {"confidence", confidence_word(hypothesis.confidence)},
        {"supporting", nlohmann::json::array()},
        {"contradicting", nlohmann::json::array()},
        {"rule", hypothesis.rule},
        {"limitation", hypothesis.limitation},
    };
    for (const auto& e : hypothesis.supporting) out["supporting"].push_back(e);
    for (const auto& e : hypothesis.contradicting) out["contradicting"].push_back(e);
}

void to_json(nlohmann::json& out, const DetectiveReport& report) {
    // insufficient_data is present in every report, as null when the window could be judged.
    out = nlohmann::json{
        {"question", report.question},
        {"from_ms", report.from_ms},
        {"to_ms", report.to_ms},
        {"samples_in_window", report.samples_in_window},
        {"hypotheses", nlohmann::json::array()},
        {"cannot_know", nlohmann::json::array()},
        {"insufficient_data", report.insufficient_data ? nlohmann::json(*report.insufficient_data) : nlohmann::json()},
    };
    for (const auto& h : report.hypotheses) out["hypotheses"].push_back(h);
    for (const auto& c : report.cannot_know) out["cannot_know"].push_back(c);
}

void sort_findings(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        // Enumerators compare by their place in the declaration, so critical comes before warning
        // and warning before info; reordering Severity would change this order with no compile
        // error. Findings equal in severity and id keep the order they were added in, thanks to
        // the stable sort.
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.id < b.id;
    });
}

}  // namespace vorn
