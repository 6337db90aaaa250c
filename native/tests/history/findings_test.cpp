// The shared finding records as the app reads them.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "history/findings.h"
#include "history/history_db.h"

namespace {

using nlohmann::json;

// The exact strings below hold because nlohmann::json keeps object members sorted by key, so the
// order in which the struct declares them has no effect. `read_only` is true without being set
// here: it is the record's default.
TEST(Findings, FindingWritesEveryMemberInByteOrder) {
    vorn::Finding bare{.id = "trend.cpu_baseline", .severity = vorn::Severity::warning, .title = "t", .summary = "s"};
    EXPECT_EQ(json(bare).dump(),
              R"({"evidence":[],"id":"trend.cpu_baseline","next_steps":[],"read_only":true,"severity":"warning",)"
              R"("summary":"s","title":"t"})");
    vorn::Finding full = bare;
    full.severity = vorn::Severity::critical;
    // Unlike object members, array entries keep the order in which they were put in, so a reader
    // sees evidence and steps as the analysis listed them.
    full.evidence = {vorn::evidence_from_str("Rule", "x > 2"), vorn::evidence_from_text("Limitation", "none")};
    full.next_steps = {"first", "second"};
    json j = full;
    EXPECT_EQ(j["severity"], "critical");
    EXPECT_EQ(j["evidence"].dump(), R"([{"label":"Rule","value":"x > 2"},{"label":"Limitation","value":"none"}])");
    EXPECT_EQ(j["next_steps"].dump(), R"(["first","second"])");
}

TEST(Findings, CoverageAndDetectiveReport) {
    // JSON has no NaN, so the library writes a NaN span as null.
    vorn::Coverage c{.subject = "disk /", .points = 12, .span_days = std::numeric_limits<double>::quiet_NaN(),
                     .assessable = false, .needs = "more"};
    EXPECT_EQ(json(c).dump(), R"({"assessable":false,"needs":"more","points":12,"span_days":null,"subject":"disk /"})");
    c.span_days = 2.0;
    // Comparing the dumped text pins the decimal form `2.0`; a numeric comparison would also
    // accept an integer 2.
    EXPECT_EQ(json(c)["span_days"].dump(), "2.0");

    vorn::DetectiveReport r{.question = "Why does my computer feel slow?", .from_ms = 1, .to_ms = 2, .samples_in_window = 3};
    r.hypotheses.push_back(vorn::Hypothesis{.id = "detective.cpu_saturation", .confidence = vorn::Confidence::medium,
                                            .supporting = {vorn::evidence_from_str("a", "b")}});
    // This copy is taken while no reason is set, so it keeps its null after `insufficient_data` is
    // filled in on the report further down.
    json judged = r;
    EXPECT_TRUE(judged["insufficient_data"].is_null());
    EXPECT_EQ(judged["hypotheses"][0].dump(),
              R"({"confidence":"medium","contradicting":[],"id":"detective.cpu_saturation","limitation":"","rule":"",)"
              R"("summary":"","supporting":[{"label":"a","value":"b"}],"title":""})");
    r.insufficient_data = "no samples in the window";
    EXPECT_EQ(json(r)["insufficient_data"], "no samples in the window");
    EXPECT_EQ(json(r).dump().find(R"({"cannot_know":[],"from_ms":1,"hypotheses":)"), 0u);
}

TEST(Findings, SortPutsMostSevereFirstThenId) {
    // Each tie and rank is covered: b, z, a, c must become z (critical), c (warning), then a and b
    // (both info). As b is listed before a, a sort by severity alone that kept input order would
    // give zcba.
    std::vector<vorn::Finding> list = {{.id = "b", .severity = vorn::Severity::info},
                                       {.id = "z", .severity = vorn::Severity::critical},
                                       {.id = "a", .severity = vorn::Severity::info},
                                       {.id = "c", .severity = vorn::Severity::warning}};
    vorn::sort_findings(list);
    std::string order;
    for (const auto& f : list) order += f.id;
    EXPECT_EQ(order, "zcab");
}

struct StoreError {
    int code;
};
// `history_err_text` finds this overload through the namespace of its argument type, so it must
// stay in the same namespace as `StoreError`.
std::string format_history_error(const StoreError& e) { return "history database is busy (" + std::to_string(e.code) + ")"; }

TEST(Findings, ErrorTextConversions) {
    std::expected<int, StoreError> ok = 7, bad = std::unexpected(StoreError{5});
    EXPECT_EQ(vorn::history_err_text(ok).value(), 7);
    EXPECT_EQ(vorn::history_err_text(bad).error(), "history database is busy (5)");
    std::expected<void, StoreError> done;
    EXPECT_TRUE(vorn::history_err_text(done).has_value());
    vorn::HistoryResult<int> store_failure = std::unexpected(vorn::HistoryError::io("disk gone"));
    EXPECT_EQ(vorn::history_err_text(store_failure).error(), vorn::format_history_error(vorn::HistoryError::io("disk gone")));

    EXPECT_EQ(vorn::json_err_text([] { return json{{"a", 1}}; }).value(), (json{{"a", 1}}));
    // The parser throws on the unclosed brace, and `json_err_text` turns the exception into an
    // error value.
    auto failed = vorn::json_err_text([] { return json::parse("{"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("parse error"), std::string::npos);
}

}  // namespace
