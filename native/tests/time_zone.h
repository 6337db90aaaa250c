// Sets the process's time zone (TZ) for the length of a test, then puts the old one back.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vorn::test {

// Berlin's zone (one hour ahead of UTC, two in summer) and Tokyo's (nine ahead, no summer time). The Windows C
// runtime knows no zone names, only its own "name, offset, summer name" form, which gives the same hours on the
// days the tests use.
#if defined(_WIN32)
inline constexpr const char* kBerlinZone = "CET-1CEST";
inline constexpr const char* kTokyoZone = "JST-9";
#else
inline constexpr const char* kBerlinZone = "Europe/Berlin";
inline constexpr const char* kTokyoZone = "Asia/Tokyo";
#endif

class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace vorn::test
