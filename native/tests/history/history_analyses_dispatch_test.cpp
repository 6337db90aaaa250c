/*
 * Sends one request per listed operation and question through `run_history_request` to a newly
 * created database without samples, and looks for one telling member in each JSON reply. The
 * values are not compared, so a change in an analysis's wording or numbers does not fail here. A
 * window with its ends reversed must come back as an error instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis_fixture.h"
#include "history/history_api.h"
#include "history/history_store.h"
#include "temp_dir.h"

namespace vorn {
namespace {

// Every analysis operation reaches its analysis through the dispatcher and answers on an empty history.
TEST(HistoryAnalysesDispatch, EachOperationAnswersOnAnEmptyHistory) {
    // Declared outside the inner block so that the opened history is closed and released before
    // the folder object is destroyed.
    test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    {
        auto opened = open_history_at((dir / "h.sqlite").string(), 0);
        ASSERT_TRUE(opened.has_value());
        // The window members differ by operation: `from` and `to`, `fromMs` and `toMs`, or a pair
        // of times per window.
        const struct { const char* request; const char* key; } cases[] = {
            {R"({"op":"findings","from":0,"to":1})", "coverage"},
            {R"({"op":"detective","question":"why_slow","from":0,"to":1})", "insufficient_data"},
            {R"({"op":"detective","question":"storage_filled","from":0,"to":1})", "cannot_know"},
            {R"({"op":"forecast.storage","fromMs":0,"toMs":1})", "status"},
            {R"({"op":"appcost.apps","fromMs":0,"toMs":1})", "mergeRule"},
            {R"({"op":"causality.investigate","fromMs":0,"toMs":1})", "narrative"},
            {R"({"op":"battery.drain","fromMs":0,"toMs":1})", "status"},
            {R"({"op":"battery.compare","a":[0,1],"b":[1,2]})", "verdict"},
            {R"({"op":"battery.estimate","profile":"balanced"})", "profile"},
            {R"({"op":"recorder.export","fromMs":0,"toMs":1})", "report"},
        };
        for (const auto& c : cases) {
            auto answer = run_history_request(*opened->handle, c.request, test::kBase);
            ASSERT_TRUE(answer.has_value()) << c.request << ": " << answer.error();
            EXPECT_TRUE(answer->contains(c.key)) << c.request << ": " << answer->dump();
        }
        auto bad = run_history_request(*opened->handle, R"({"op":"causality.investigate","fromMs":5,"toMs":1})", 0);
        EXPECT_EQ(bad.error(), "fromMs must be <= toMs");
        close_history(*opened->handle);
    }
}

}  // namespace
}  // namespace vorn
