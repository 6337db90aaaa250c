/*
 * Derives from a Recommendation what is not stored in it: identifiers, score, missions, place in a
 * list and JSON form. The id hashes only kind and key, so wording, evidence and sizes may change
 * between runs without changing it, while the approval id also hashes the action and the content.
 * The id also settles ties in the order and finds duplicates. The mission weight enters the order
 * only; the score written to JSON is the unweighted one, rounded to four decimals.
 */
#include "control/recommend/recommendation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <blake3.h>

#include "base/json_compact.h"
#include "control/gamer/hashing.h"
#include "control/mod.h"

namespace vorn::recommend {
namespace {

using json = nlohmann::json;
using C = RecommendationCategory;

std::string hex_of(const std::uint8_t* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

bool has_class_b_action(const Recommendation& r) { return r.action && r.action->klass == "B"; }

// The bit pattern of a real arranged so that signed comparison is the total order of reals.
std::int64_t total_order_key(double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    // For a negative number the 63 bits below the sign are flipped, since a larger magnitude must
    // sort lower. -0.0 becomes -1 and +0.0 stays 0, and a NaN gets a fixed place too, which keeps
    // the sort's comparison consistent.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

double order_key(const Recommendation& r, std::optional<std::string_view> mission) {
    double key = recommendation_score(r);
    if (mission) key *= mission_weight(*mission, r.category);
    return key;
}

// n / d rounded to the nearest whole number, a tie going to the even neighbour.
std::uint64_t divide_half_even(std::uint64_t n, std::uint64_t d) {
    std::uint64_t q = n / d, rest = n % d;
    // Comparing rest with d - rest avoids doubling rest, which could overflow. 2500 / 1000 leaves
    // 500, a tie, and 2 is even, so it stays 2; 3500 / 1000 goes from 3 to 4.
    if (rest > d - rest || (rest == d - rest && (q & 1))) ++q;
    return q;
}

}  // namespace

std::string recommendation_id(const Recommendation& r) {
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, r.kind.data(), r.kind.size());
    // The separator keeps pairs with the same joined text apart: ("ab", "c") and ("a", "bc") would
    // otherwise hash alike.
    const unsigned char separator = 0x1F;
    blake3_hasher_update(&h, &separator, 1);
    blake3_hasher_update(&h, r.key.data(), r.key.size());
    std::uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, sizeof out);
    return "rec_" + hex_of(out, 8);
}

std::optional<std::string> recommendation_approval_id(const Recommendation& r) {
    if (!r.action) return std::nullopt;
    // The plan id is erased from a copy; the record's own action keeps it, and recommendation_json
    // still writes it.
    json args = r.action->args;
    if (args.is_object()) args.erase("planId");
    FieldHasher h;
    h.field(r.kind);
    h.field(r.key);
    h.field(r.action->kind);
    h.field(r.action->klass);
    h.field(dump_compact(args));
    h.field(dump_compact(r.content));
    return recommendation_id(r) + ":" + h.hex().substr(0, 32);
}

double recommendation_score(const Recommendation& r) {
    // Unknown words take the cautious end: any other confidence counts 0.3 and any other risk
    // divides by 4. Medium confidence, weight 0.5 and medium risk give 0.6 * 0.5 / 2 = 0.15.
    const double confidence = r.confidence == "high" ? 1.0 : r.confidence == "medium" ? 0.6 : 0.3;
    const double divisor = r.risk == "low" ? 1.0 : r.risk == "medium" ? 2.0 : 4.0;
    return confidence * r.benefit_weight / divisor;
}

std::vector<std::string> mission_categories(RecommendationCategory category, bool class_b) {
    std::vector<std::string> words;
    switch (category) {
        case C::Memory: words = {"responsiveness", "slowdown"}; break;
        case C::FreeSpace: words = {"storage", "slowdown", "healthy"}; break;
        case C::SafeCleanup: words = {"storage", "healthy"}; break;
        case C::ReviewCleanup: words = {"storage"}; break;
        case C::Information: words = {"healthy"}; break;
        default: words = {"responsiveness", "battery", "slowdown"}; break;
    }
    words.push_back("advanced");
    if (class_b) words.push_back("care");
    return words;
}

std::vector<std::string> recommendation_missions(const Recommendation& r) {
    return mission_categories(r.category, has_class_b_action(r));
}

double mission_weight(std::string_view mission, RecommendationCategory c) {
    bool favoured = false;
    if (mission == "responsiveness") favoured = c == C::Cpu || c == C::Memory || c == C::Startup;
    else if (mission == "battery") favoured = c == C::Cpu || c == C::Startup;
    else if (mission == "storage") favoured = c == C::FreeSpace || c == C::SafeCleanup || c == C::ReviewCleanup;
    else if (mission == "slowdown") favoured = c == C::Memory || c == C::Cpu || c == C::FreeSpace;
    // A factor, not a filter: other categories stay in the list at 1.0, and a mission word without
    // a branch above favours nothing. Membership is a separate table: mission_categories tags
    // Startup with "slowdown", which is not doubled here.
    return favoured ? 2.0 : 1.0;
}

bool is_mission_word(std::string_view word) {
    return std::ranges::any_of(kMissionWords, [&](const char* w) { return word == w; });
}

bool recommendation_precedes(const Recommendation& a, const Recommendation& b,
                             std::optional<std::string_view> mission) {
    const std::int64_t ka = total_order_key(order_key(a, mission));
    const std::int64_t kb = total_order_key(order_key(b, mission));
    if (ka != kb) return ka > kb;
    return recommendation_id(a) < recommendation_id(b);
}

void order_recommendations(std::vector<Recommendation>& list, std::optional<std::string_view> mission) {
    std::stable_sort(list.begin(), list.end(), [&](const Recommendation& a, const Recommendation& b) {
        return recommendation_precedes(a, b, mission);
    });
}

std::vector<Recommendation> drop_seen_recommendations(std::vector<Recommendation> list, std::set<std::string>& seen) {
    std::vector<Recommendation> kept;
    // insert reports whether the id was new, so the first record with an id wins, within this list
    // as well as against earlier lists that shared the same `seen`.
    for (auto& r : list)
        if (seen.insert(recommendation_id(r)).second) kept.push_back(std::move(r));
    return kept;
}

double estimated_cleanup_gain(const std::vector<Recommendation>& list) {
    // -0.0 is the neutral start of a floating-point sum: -0.0 + x is x even for x = -0.0. With no
    // matching record the result is -0.0, which compares equal to 0.
    double sum = -0.0;
    for (const auto& r : list)
        if (r.action && r.action->kind == "cleanup.move" && r.estimate) sum += *r.estimate;
    return sum;
}

json recommendation_json(const Recommendation& r) {
    // JSON has no infinity or NaN, so such an estimate is written as null, and its label with it.
    const bool has_estimate = r.estimate && std::isfinite(*r.estimate);
    json benefit = {{"kind", r.benefit_kind},
                    {"estimate", has_estimate ? json(*r.estimate) : json(nullptr)},
                    {"unit", r.unit},
                    {"label", has_estimate ? json("estimate, not a measured gain") : json(nullptr)},
                    {"uncertainty", r.uncertainty},
                    {"measuredOnly", true}};
    json action = nullptr;
    if (r.action) action = {{"kind", r.action->kind}, {"args", r.action->args}, {"class", r.action->klass}};
    const double score = recommendation_score(r);
    const json missions = recommendation_missions(r);
    auto approval = recommendation_approval_id(r);
    return {{"id", recommendation_id(r)},
            {"approvalId", approval ? json(*approval) : json(nullptr)},
            {"kind", r.kind},
            {"title", r.title},
            {"explanation", r.explanation},
            {"evidence", r.evidence},
            {"confidence", r.confidence},
            {"benefit", std::move(benefit)},
            {"risk", r.risk},
            {"permissions", r.permissions},
            {"action", std::move(action)},
            {"reversible", r.reversible},
            {"verification", {{"method", r.verification_method}, {"metric", r.verification_metric}}},
            {"platforms", json::array({std::string(kPlatformWord)})},
            {"missions", missions},
            {"mission", missions},
            {"score", std::isfinite(score) ? json(std::round(score * 10000.0) / 10000.0) : json(nullptr)}};
}

json evidence_entry(std::string_view label, json value, std::string_view source) {
    return {{"label", std::string(label)}, {"value", std::move(value)}, {"source", std::string(source)}};
}

std::optional<std::uint64_t> json_unsigned(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // These tests must come before the cast: converting a NaN, or a value outside the 64-bit
        // range, to an integer is undefined behaviour. The bound is 2^64, since 2^64 - 1 has no
        // exact double.
        if (std::isnan(d) || d <= 0) return 0;
        if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

std::string decimal_size_text(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    // The rounded number picks the unit, so no size reads "1000 KB": 999500 bytes is 999.5 KB, the
    // tie goes to 1000, and the next line gives "1 MB".
    if (std::uint64_t kb = divide_half_even(bytes, 1000); kb < 1000) return std::to_string(kb) + " KB";
    if (std::uint64_t mb = divide_half_even(bytes, 1000000); mb < 1000) return std::to_string(mb) + " MB";
    // Counted in tenths of a GB, so integers suffice: 1250000000 bytes is 12.5 tenths, rounded to
    // the even 12, which reads "1.2 GB".
    const std::uint64_t tenths = divide_half_even(bytes, 100000000);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

}  // namespace vorn::recommend
