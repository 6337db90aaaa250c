// The environment and random-source layer of this platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "os/environment.h"
#include "os/random_source.h"

namespace vorn::os {
namespace {

TEST(Environment, ReadsVariablesAndTheHomeFolder) {
    ASSERT_EQ(setenv("VORN_TEST_ENV_VALUE", "caf\xc3\xa9 ok", 1), 0);
    EXPECT_EQ(environment_variable("VORN_TEST_ENV_VALUE"), "caf\xc3\xa9 ok");
    unsetenv("VORN_TEST_ENV_VALUE");
    EXPECT_EQ(environment_variable("VORN_TEST_ENV_VALUE"), std::nullopt);

    const std::string home_var = home_variable();
    const auto saved = environment_variable(home_var);
    // Put back however the test ends, so later tests see the variable as the run began.
    struct Restore {
        const std::string& name;
        const std::optional<std::string>& value;
        ~Restore() {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    } restore{home_var, saved};
    const std::string fixture = (std::filesystem::temp_directory_path() / "vorn-home-fixture").string();
    ASSERT_EQ(setenv(home_var.c_str(), fixture.c_str(), 1), 0);
    EXPECT_EQ(home_folder(), std::filesystem::path(fixture));
    unsetenv(home_var.c_str());
    EXPECT_EQ(home_folder(), std::nullopt);
}

TEST(SecureRandom, FillsDistinctBytes) {
    std::array<std::byte, 32> a{}, b{};
    ASSERT_TRUE(fill_secure_random(a).has_value());
    ASSERT_TRUE(fill_secure_random(b).has_value());
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](std::byte x) { return x != std::byte{0}; }));
    EXPECT_TRUE(fill_secure_random({}).has_value());
}

}  // namespace
}  // namespace vorn::os
