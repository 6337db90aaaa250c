// Until the analyses stand, each of their operations answers an error that names it. Goes with
// analyses_placeholder.cpp.
#include <gtest/gtest.h>

#include "history_api.h"
#include "history_store.h"
#include "temp_dir.h"

namespace {

// Sends one request for each operation in the table to a newly opened store and compares the whole
// refusal text, so a change of wording fails here too.
TEST(AnalysesPlaceholder, EachOperationNamesItself) {
    vorn::test::TempDir dir;
    auto opened = vorn::open_history_at((dir.path() / "h.sqlite").string(), 0);
    ASSERT_TRUE(opened.has_value());
    // Each row pairs the name expected in the error with a request carrying the same name in "op".
    // Keep the two equal: the expected text is built from the first alone.
    const char* requests[][2] = {
        {"findings", R"({"op":"findings","from":0,"to":1})"},
        {"detective", R"({"op":"detective","question":"why_slow","from":0,"to":1})"},
        {"forecast.storage", R"({"op":"forecast.storage","fromMs":0,"toMs":1})"},
        {"appcost.apps", R"({"op":"appcost.apps","fromMs":0,"toMs":1})"},
        {"causality.investigate", R"({"op":"causality.investigate","fromMs":0,"toMs":1})"},
        {"battery.drain", R"({"op":"battery.drain","fromMs":0,"toMs":1})"},
        {"battery.compare", R"({"op":"battery.compare","a":[0,1],"b":[1,2]})"},
        {"battery.estimate", R"({"op":"battery.estimate","profile":"balanced"})"},
        {"recorder.export", R"({"op":"recorder.export","fromMs":0,"toMs":1})"},
    };
    for (const auto& [op, text] : requests) {
        auto r = vorn::run_history_request(*opened->handle, text, 0);
        ASSERT_FALSE(r.has_value()) << op;
        // The std::string wrapper is needed because two char pointers cannot be added. For the
        // first row the text is: history request "findings" is not available in this build.
        EXPECT_EQ(r.error(), std::string("history request \"") + op + "\" is not available in this build");
    }
}

}  // namespace
