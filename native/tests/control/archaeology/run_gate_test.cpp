#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "control/archaeology/run_gate.h"

namespace vorn::archaeology {
namespace {

TEST(ArchaeologyRunGate, ACancelHoldsOnlyWhileASnapshotRuns) {
    RunGate gate;
    EXPECT_FALSE(gate.request_cancel());
    EXPECT_FALSE(gate.cancel_requested());
    gate.begin();
    gate.begin();
    EXPECT_TRUE(gate.request_cancel());
    EXPECT_TRUE(gate.cancel_requested());
    gate.end();
    EXPECT_TRUE(gate.cancel_requested());  // one still runs
    gate.end();
    EXPECT_FALSE(gate.cancel_requested());
    EXPECT_EQ(gate.running(), 0u);
}

// The last snapshot ending and a cancel arriving at the same time: whatever the order, a cancel never
// outlives the snapshots it was asked of.
TEST(ArchaeologyRunGate, ACancelRacingTheLastEndIsNeverLeftSet) {
    RunGate gate;
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done.load()) gate.request_cancel();
    });
    int left_set = 0;
    for (int i = 0; i < 20000; ++i) {
        gate.begin();
        gate.end();
        if (gate.cancel_requested() && gate.running() == 0) ++left_set;
    }
    done = true;
    canceller.join();
    EXPECT_EQ(left_set, 0);
    EXPECT_FALSE(gate.cancel_requested());
}

}  // namespace
}  // namespace vorn::archaeology
