/*
 * Asks the control host for measurements, runs the rules over whatever answered, and shapes the
 * result into a reply. A check that fails does not end the run: its optional stays empty, the
 * rules that depend on it are skipped or told so, and the batch carries the answered count and the
 * unsupported list through to the summary. Capabilities are read first, but the blocks they
 * produce are applied only after the rules have run, because they act on finished recommendations.
 * Ordering and the mission filter come last, in generate_recommendations, so build_recommendations
 * returns the batch unfiltered.
 */
#include "control/recommend/generate.h"

#include <algorithm>

#include "control/recommend/rules.h"

namespace vorn::recommend {
namespace {

using json = nlohmann::json;

// Pairs the start of an action kind with the reason that kind cannot run; the reason later becomes
// evidence on the recommendations it affects.
struct ActionBlock {
    std::string prefix;
    std::string why;
};

std::string text_or(const json& row, const char* name, std::string fallback) {
    auto it = row.find(name);
    return it != row.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Capability rows that are not plainly supported go to the unsupported list; an "unsupported" one may rule
// out the actions that need it.
void read_capabilities(const json& reply, RecommendationBatch& batch, std::vector<ActionBlock>& blocks) {
    auto rows = reply.find("capabilities");
    if (rows == reply.end() || !rows->is_array()) return;
    for (const auto& row : *rows) {
        if (!row.is_object()) continue;
        const std::string status = text_or(row, "status", "unknown");
        if (status == "supported") {
            // A row whose status is "supported" is still listed when its own "supported" field is
            // false. It adds no block, though, since blocking requires the status "unsupported".
            auto supported = row.find("supported");
            if (supported == row.end() || *supported != false) continue;
        }
        const std::string id = text_or(row, "id", "");
        std::string what = text_or(row, "title", "");
        // The title falls back to the id, and the reason to the status: a "degraded" row with no
        // limitation reads "status: degraded".
        if (what.empty()) what = id;
        std::string why = text_or(row, "limitation", "");
        if (why.empty()) why = "status: " + status;
        batch.unsupported.push_back({{"what", what}, {"why", why}, {"status", status}, {"id", id}});
        if (status != "unsupported") continue;
        // These tests are independent, so an id containing several of the words adds several
        // blocks.
        if (id.find("cleanup") != std::string::npos) blocks.push_back({"cleanup.", why});
        if (id.find("startup") != std::string::npos) blocks.push_back({"optimize.startup", why});
        if (id.find("process") != std::string::npos) blocks.push_back({"optimize.quit", why});
    }
}

void append(std::vector<Recommendation>& to, std::vector<Recommendation> more) {
    for (auto& r : more) to.push_back(std::move(r));
}

}  // namespace

RecommendationBatch build_recommendations(RecommendHost& host, const RecommendArgs& args) {
    RecommendationBatch batch;
    std::vector<ActionBlock> blocks;
    json capabilities = host.call_control_op(home_arg(args, "capabilities.list"));
    if (reply_is_ok(capabilities)) {
        // The capability reply counts as the first answered check; the others share this counter
        // through ask_check.
        batch.answered = 1;
        read_capabilities(capabilities, batch, blocks);
    } else {
        batch.unsupported.push_back({{"what", "capability detection"},
                                     {"why", "capabilities.list unavailable: " + reply_error_text(capabilities)},
                                     {"status", "unknown"}});
    }
    auto startup = ask_check(host, home_arg(args, "optimize.startup.list"), "startup items", batch.unsupported,
                             batch.answered);
    auto storage = ask_check(host, home_arg(args, "report.storage"), "storage report", batch.unsupported, batch.answered);
    auto memory = ask_check(host, home_arg(args, "report.memory"), "memory report", batch.unsupported, batch.answered);
    json analyze_request = home_arg(args, "optimize.analyze");
    analyze_request["samples"] = args.samples;
    analyze_request["intervalMs"] = args.interval_ms;
    auto analyze = ask_check(host, std::move(analyze_request), "process analysis", batch.unsupported, batch.answered);
    // Listing the categories only prepares the scan, so its count goes into a throwaway variable.
    // Counting it would let answered exceed the asked total of 6: capabilities, startup, storage,
    // memory, analysis and scan.
    std::uint64_t not_counted = 0;
    auto categories = ask_check(host, home_arg(args, "cleanup.categories"), "cleanup categories", batch.unsupported,
                                not_counted);
    std::optional<json> scan;
    // Without categories the scan is never requested and cannot count as answered. A reply with no
    // usable rows still leads to a scan request, with an empty list.
    if (categories) {
        json ids = json::array();
        if (auto rows = categories->find("categories"); rows != categories->end() && rows->is_array())
            for (const auto& row : *rows)
                if (row.is_object())
                    if (auto id = row.find("id"); id != row.end() && id->is_string()) ids.push_back(*id);
        json scan_request = home_arg(args, "cleanup.scan");
        scan_request["categories"] = std::move(ids);
        scan = ask_check(host, std::move(scan_request), "cleanup scan", batch.unsupported, batch.answered);
    }

    std::vector<Recommendation> list;
    // This rule also learns whether the storage and startup checks answered, so both must be asked
    // before it runs.
    if (analyze) append(list, process_finding_rule(*analyze, storage.has_value(), startup.has_value()));
    if (startup) append(list, startup_item_rule(*startup));
    // Free space is judged even when the scan is missing; the rule then receives a null pointer.
    if (storage)
        if (auto r = free_space_rule(*storage, scan ? &*scan : nullptr)) list.push_back(std::move(*r));
    if (memory)
        if (auto r = memory_pressure_rule(*memory)) list.push_back(std::move(*r));
    if (scan) append(list, cleanup_group_rule(*scan));

    // A blocked recommendation stays in the list as advice: it loses its action and gains the
    // reason as evidence. The first matching block wins.
    for (auto& r : list) {
        if (!r.action) continue;
        for (const auto& block : blocks)
            if (r.action->kind.starts_with(block.prefix)) {
                r.evidence.push_back(evidence_entry("action unavailable", block.why, "capabilities.list"));
                r.action.reset();
                // Needed after the reset: another pass would read the kind of an action that is no
                // longer there.
                break;
            }
    }
    // The set starts empty on each call, so repeats are dropped within this batch only.
    std::set<std::string> seen;
    batch.recommendations = drop_seen_recommendations(std::move(list), seen);
    return batch;
}

// Tells three outcomes apart: nothing could be measured, something is recommended, or the
// measurements call for no change. The first is tested before the others so that a total failure
// never reads as "nothing needs doing".
std::string recommendation_summary(std::uint64_t answered, std::uint64_t asked, std::uint64_t shown,
                                   std::optional<std::string_view> mission) {
    if (answered == 0) return "Vorn could not measure this PC (no check answered), so it has nothing to recommend yet.";
    std::string tail;
    // With 4 of 6 answered the tail reads " 2 of 6 checks could not run (see the unsupported
    // list)." Its leading space lets it follow either sentence below.
    if (answered < asked)
        tail = " " + std::to_string(asked - answered) + " of " + std::to_string(asked) +
               " checks could not run (see the unsupported list).";
    if (shown >= 1)
        return std::to_string(shown) + " recommendation" + (shown == 1 ? "" : "s") + " based on what Vorn measured." +
               tail;
    std::string text = "Nothing needs doing right now";
    if (mission) text += " for " + std::string(*mission);
    return text + ": Vorn measured this PC and no rule calls for a change." + tail;
}

// The arguments and the mission are validated before the host is asked anything, so a bad request
// costs no measurement. A null mission is treated like an absent one.
RecommendResult generate_recommendations(RecommendHost& host, const json& request) {
    auto args = recommend_args(request);
    if (!args) return std::unexpected(RecommendError{"bad_request", args.error()});
    std::optional<std::string> mission;
    if (auto m = request.find("mission"); m != request.end() && !m->is_null()) {
        if (!m->is_string() || !is_mission_word(m->get_ref<const std::string&>())) {
            std::string words;
            for (const char* w : kMissionWords) words += (words.empty() ? "" : ", ") + std::string(w);
            return std::unexpected(RecommendError{"bad_request", "\"mission\" must be one of " + words});
        }
        mission = m->get<std::string>();
    }
    RecommendationBatch batch = build_recommendations(host, *args);
    // Sorting comes before filtering; the loop below keeps that order while leaving out
    // recommendations that do not serve the mission.
    order_recommendations(batch.recommendations, mission);
    json kept = json::array();
    for (const auto& r : batch.recommendations) {
        if (mission) {
            auto missions = recommendation_missions(r);
            if (std::find(missions.begin(), missions.end(), *mission) == missions.end()) continue;
        }
        kept.push_back(recommendation_json(r));
    }
    // Must be built before the return statement moves kept away, since it uses its size. The count
    // covers only what passed the mission filter, while the answered and unsupported figures
    // describe the whole batch.
    const std::string summary = recommendation_summary(batch.answered, batch.asked, kept.size(), mission);
    return json{{"checks", {{"asked", batch.asked}, {"answered", batch.answered}}},
                {"measuredAt", host.now_secs()},
                {"mission", mission ? json(*mission) : json(nullptr)},
                {"recommendations", std::move(kept)},
                {"summary", summary},
                {"unsupported", batch.unsupported}};
}

}  // namespace vorn::recommend
