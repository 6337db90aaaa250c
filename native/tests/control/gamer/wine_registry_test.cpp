// Game Mode's registry path against the registry tool of the system the suite runs on: only under Wine,
// whose fresh prefix is the test's own (on a real Windows machine this would change the user's setting).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "control/gamer/gamer_apply.h"
#include "power_sim.h"

namespace vorn {
namespace {

bool running_under_wine() {
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

TEST(WineRegistry, GameModeIsReadWrittenAndRemovedThroughRegExe) {
    if (!running_under_wine()) GTEST_SKIP() << "needs Wine's own reg.exe in a throwaway prefix";
    test::PowerSim sim;
    sim.use_real_reg();
    // From no value stored, through on and off, back to the Windows default.
    (void)set_game_mode(sim.runner(), GameModeState::Default);
    auto state = read_gamer_state(sim.runner());
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->game_mode, GameModeState::Default);
    for (auto target : {GameModeState::On, GameModeState::Off, GameModeState::Default}) {
        auto set = set_game_mode(sim.runner(), target);
        ASSERT_TRUE(set) << set.error();
        auto now = read_gamer_state(sim.runner());
        ASSERT_TRUE(now);
        EXPECT_EQ(now->game_mode, target) << game_mode_word(target);
    }
    // The whole apply and revert with the real registry under it.
    auto applied = sim.preview_and_apply({{"gameMode", "on"}, {"plan", "high"}});
    ASSERT_EQ(applied["ok"], true) << applied.dump();
    EXPECT_EQ(applied["after"]["gameMode"], "on");
    EXPECT_EQ(sim.saved()["gameMode"], "default");
    auto reverted = sim.op("revert");
    ASSERT_EQ(reverted["ok"], true) << reverted.dump();
    EXPECT_EQ(reverted["restored"]["gameMode"], "default");
}

}  // namespace
}  // namespace vorn
