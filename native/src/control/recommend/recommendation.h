// The recommendation record: its JSON form, its stable identifier, its score and missions, the order of a list
// of them, and the small readers and writers that the rules and the care operations share. Pure functions on
// values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::recommend {

// Decides the missions and the mission weight; the care explanation goes by it too.
enum class RecommendationCategory : std::uint8_t {
    Cpu = 0,
    Memory = 1,
    Startup = 2,
    FreeSpace = 3,
    SafeCleanup = 4,
    ReviewCleanup = 5,
    Information = 6,
};

// The mission words in the order a message lists them.
inline constexpr const char* kMissionWords[] = {"responsiveness", "battery", "storage", "slowdown",
                                               "healthy",        "advanced", "care"};

struct RecommendationAction {
    std::string kind;
    nlohmann::json args;
    std::string klass;  // "B" may be granted in advance; "C" needs a fresh approval each time
};

struct Recommendation {
    std::string kind;
    std::string key;  // what it is about within its kind; hashed into the id
    std::string title;
    std::string explanation;
    std::vector<nlohmann::json> evidence;
    std::string confidence;
    std::string benefit_kind;
    std::optional<double> estimate;
    std::string unit;
    std::string uncertainty;
    double benefit_weight = 0;
    std::string risk;
    std::vector<std::string> permissions;
    std::optional<RecommendationAction> action;
    bool reversible = false;
    std::string verification_method;
    std::string verification_metric;
    RecommendationCategory category = RecommendationCategory::Information;
    // What an approval binds besides the action itself (a cleanup group's item ids with their bytes); never
    // written on its own.
    nlohmann::json content;
};

// "rec_" and the first 16 hexadecimal digits of BLAKE3(kind, 0x1F, key).
std::string recommendation_id(const Recommendation& r);
// "<id>:" and 32 hexadecimal digits over the action's kind, class, arguments (without the cleanup plan's id,
// which every scan makes anew) and the content; nothing when there is no action. An approval names this, so a
// re-plan that would act on other items or other sizes no longer matches it.
std::optional<std::string> recommendation_approval_id(const Recommendation& r);
double recommendation_score(const Recommendation& r);
std::vector<std::string> mission_categories(RecommendationCategory category, bool class_b);
std::vector<std::string> recommendation_missions(const Recommendation& r);
double mission_weight(std::string_view mission, RecommendationCategory category);
bool is_mission_word(std::string_view word);
// True when a stands before b: the larger (mission-weighted) score first in the total order of reals, equal
// keys by the smaller id.
bool recommendation_precedes(const Recommendation& a, const Recommendation& b, std::optional<std::string_view> mission);
void order_recommendations(std::vector<Recommendation>& list, std::optional<std::string_view> mission);
// Drops every record whose id is already in `seen`; the ids of the kept ones are added to it.
std::vector<Recommendation> drop_seen_recommendations(std::vector<Recommendation> list, std::set<std::string>& seen);
// The estimates of the "cleanup.move" records added up from negative zero.
double estimated_cleanup_gain(const std::vector<Recommendation>& list);
nlohmann::json recommendation_json(const Recommendation& r);

nlohmann::json evidence_entry(std::string_view label, nlohmann::json value, std::string_view source);
// An unsigned integer as it is; another number cut toward zero into 0..2^64-1; nothing for a non-number.
std::optional<std::uint64_t> json_unsigned(const nlohmann::json& value);
// Steps of 1000 with the unit chosen after rounding: "999 bytes", "2 KB", "1 MB", "1.0 GB".
std::string decimal_size_text(std::uint64_t bytes);

}  // namespace vorn::recommend
