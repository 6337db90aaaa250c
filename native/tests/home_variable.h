// Makes a fixture folder the signed-in user's home (HOME here, USERPROFILE on Windows) for the length of a
// test, then puts the variable back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "os/environment.h"

namespace vorn::test {

class HomeVariable {
public:
    explicit HomeVariable(const std::string& home) : name_(os::home_variable()) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        setenv(name_.c_str(), home.c_str(), 1);
    }
    ~HomeVariable() {
        if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace vorn::test
