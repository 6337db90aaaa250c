/*
 * Sorts recommendations into those that may run by themselves, those that wait for approval and
 * those with nothing to run, then reports that plan or carries it out. care_items does the sorting
 * for both care_plan and care_run, so a run works from fresh findings and not from a stored plan.
 * care_run matches the user's approvals against them, sends items one by one through run_item and
 * hands the finished ones to measurement_summary. The lists in CareItems own the recommendations;
 * the run works with pointers into them, so they must stay unchanged until the reply is built.
 */
#include "control/recommend/care.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/text_format.h"
#include "control/recommend/generate.h"
#include "os/file_system.h"

namespace vorn::recommend {
namespace {

using json = nlohmann::json;
using C = RecommendationCategory;

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// A missing member, a null and a value of another type all give no text, so replies of an
// unexpected shape can be probed without an exception.
std::optional<std::string> text_of(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Treats null like a missing member. The pointer leads into the caller's JSON and lasts as long as
// that does; the value behind it may be of any other type, so callers still check it.
const json* object_member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it != object.end() && !it->is_null() ? &*it : nullptr;
}

// A non-negative whole number.
std::optional<std::uint64_t> whole_count(const json* value) {
    // The library counts unsigned values as integers too, so the sign is looked at just for signed
    // ones. A 7 is accepted; -1 and 7.0 give nothing.
    if (!value || !value->is_number_integer() || (!value->is_number_unsigned() && value->get<std::int64_t>() < 0))
        return std::nullopt;
    return value->get<std::uint64_t>();
}

json records_json(const std::vector<Recommendation>& list) {
    json out = json::array();
    for (const auto& r : list) out.push_back(recommendation_json(r));
    return out;
}

std::string without_trailing_points(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

json policy_json(const CareGrant& grant) {
    return {{"found", grant.found}, {"coveredKinds", grant.covered_kinds}, {"note", grant.note}};
}

// Points into the CareItems lists and owns nothing. The approved flag decides who approves the
// action later: the user's token or the stored policy.
struct RunItem {
    const Recommendation* rec;
    bool approved;
};

// Gathers the outcome of a run. An item stopped by the class check in run_item appears in both
// failed, with the reason, and waiting.
struct RunReport {
    json done = json::array();
    json failed = json::array();
    std::vector<const Recommendation*> waiting;
};

void fail_item(RunReport& report, const std::string& id, std::string why) {
    report.failed.push_back({{"id", id}, {"why", std::move(why)}});
}

// One item through the actions engine; every refusal is reported and the run goes on.
void run_item(RecommendHost& host, const RecommendArgs& args, const CareGrant& grant, const RunItem& item,
              RunReport& report) {
    // Expects a recommendation with an action; care_items puts those without one into the skipped
    // list, so they do not get here. The steps must go propose, preview, approve, execute, since
    // the action id comes from the first and the approval token from the second.
    const Recommendation& rec = *item.rec;
    const std::string rec_id = recommendation_id(rec);
    json propose = home_arg(args, "actions.propose");
    propose["kind"] = rec.action->kind;
    propose["args"] = rec.action->args;
    // The scan behind a cleanup move ran over the request's home, so its preview judges the items against it.
    if (args.home && rec.action->kind.starts_with("cleanup.") && propose["args"].is_object() &&
        !propose["args"].contains("home"))
        propose["args"]["home"] = *args.home;
    // Ties the proposed action to the recommendation it came from.
    propose["source"] = rec_id;
    json proposed = host.call_control_op(std::move(propose));
    if (!reply_is_ok(proposed)) return fail_item(report, rec_id, "propose refused: " + reply_error_text(proposed));
    // An accepted proposal without an id cannot be previewed or cancelled, so the item ends here
    // as failed.
    auto action_id = text_of(reply_action(proposed), "id");
    if (!action_id) return fail_item(report, rec_id, "the actions engine returned no action id");

    // Only what the user approved, or a class-B kind that the standing grant covers, goes on; a missing or
    // other class waits for the user.
    if (!item.approved) {
        // Judges by the class in the engine's reply, not by the one the recommendation carried
        // when it was sorted. An item from the automatic list is therefore still held back if the
        // engine answers with another class. A missing class compares unequal to "B" and is held
        // back too.
        auto klass = text_of(reply_action(proposed), "class");
        const bool granted = klass == "B" && grant.covered_kinds.count(rec.action->kind) > 0;
        if (!granted) {
            (void)action_step_request(args, *action_id, host, "actions.cancel");
            fail_item(report, rec_id,
                      klass ? "the actions engine classed this as needing your explicit approval"
                            : "the actions engine gave this no class, so it needs your explicit approval");
            // Besides the failure entry, the item goes to the waiting list, so the user can still
            // approve it.
            report.waiting.push_back(&rec);
            return;
        }
    }
    json previewed = action_step_request(args, *action_id, host, "actions.preview");
    if (!reply_is_ok(previewed)) return fail_item(report, rec_id, "preview refused: " + reply_error_text(previewed));
    // The token is looked for in the reply's action first and then at the top level of the reply.
    auto token = text_of(reply_action(previewed), "approvalToken");
    if (!token) token = text_of(previewed, "approvalToken");
    // The proposal is cancelled before giving up, so it is not left open in the engine. The
    // cancel's own answer is ignored, as the item is reported as failed either way.
    if (!token) {
        (void)action_step_request(args, *action_id, host, "actions.cancel");
        return fail_item(report, rec_id, "preview produced nothing to approve (every target was blocked or stale)");
    }
    // The user's approval carries the preview's token; a granted item is approved by the actions engine's own
    // check of the stored policy, never by a token the run hands itself.
    json approved = action_step_request(args, *action_id, host, "actions.approve", nullptr,
                                        item.approved ? token : std::nullopt);
    if (!reply_is_ok(approved)) return fail_item(report, rec_id, "approval refused: " + reply_error_text(approved));
    json executed = action_step_request(args, *action_id, host, "actions.execute");
    if (!reply_is_ok(executed)) return fail_item(report, rec_id, "execute failed: " + reply_error_text(executed));
    // An ok reply says that the request was accepted, not that the work is finished, so the state
    // is checked as well. A missing state is reported as "unknown".
    const std::string state = text_of(reply_action(executed), "state").value_or("");
    if (state != "completed")
        return fail_item(report, rec_id,
                         "finished in state \"" + (state.empty() ? std::string("unknown") : state) +
                             "\" instead of completed");
    // Stays null if neither place holds a result; measurement_summary then finds no figures in it
    // and counts the item as done without a measurement.
    json result = nullptr;
    if (auto r = executed.find("result"); r != executed.end() && r->is_object()) result = *r;
    else if (const json* r2 = object_member(reply_action(executed), "result")) result = *r2;
    report.done.push_back({{"id", rec_id},
                           {"title", rec.title},
                           {"kind", rec.action->kind},
                           {"actionId", *action_id},
                           {"state", "completed"},
                           {"result", std::move(result)}});
}

// Merges the results of the finished items into one before-and-after record. The maps are keyed by
// recommendation id, and the wording claims no gain where nothing was measured or a result was
// inconclusive.
json measurement_summary(const json& done) {
    json before = json::object(), after = json::object();
    std::vector<std::string> notes;
    bool inconclusive = false, cleanup_move = false, reclaimed_reported = false;
    std::uint64_t moved = 0, reclaimed = 0;
    for (const auto& entry : done) {
        const json& result = entry["result"];
        const json* measured = object_member(result, "measured");
        // Some results keep their figures under "measured" and others at the top level, so the
        // rest of the loop reads from whichever applies.
        const json& m = measured && measured->is_object() ? *measured : result;
        const json* b = object_member(m, "before");
        const json* a = object_member(m, "after");
        const std::string id = entry["id"];
        // Results with plain freeBefore and freeAfter values are brought into the same
        // before/after form, but just when neither "before" nor "after" is present and both free
        // values are.
        if (!b && !a && object_member(m, "freeBefore") && object_member(m, "freeAfter")) {
            before[id] = {{"freeBytes", m["freeBefore"]}};
            after[id] = {{"freeBytes", m["freeAfter"]}};
        } else {
            if (b) before[id] = *b;
            if (a) after[id] = *a;
        }
        if (auto honest = text_of(m, "honest")) notes.push_back(*honest);
        if (const json* flag = object_member(m, "inconclusive"); flag && *flag == true) inconclusive = true;
        if (entry["kind"] == "cleanup.move") cleanup_move = true;
        // The moved bytes are read from the result itself, while the reclaimed bytes below come
        // from the measured part. Both sums stop at the 64-bit maximum instead of wrapping.
        if (auto bytes = whole_count(object_member(result, "bytesMoved"))) moved = saturating_add(moved, *bytes);
        if (auto now = whole_count(object_member(m, "reclaimedNow"))) {
            reclaimed = saturating_add(reclaimed, *now);
            // Remembers that a figure was given at all, so the answer can tell a reported 0 from
            // no report, which becomes null.
            reclaimed_reported = true;
        }
    }
    std::string honest;
    if (done.empty()) {
        honest = "Nothing was changed, so nothing was measured and no gain is claimed.";
    } else if (notes.empty()) {
        honest = "Vorn could not measure a before and after for this, so it claims no gain.";
    } else {
        for (const auto& n : notes) honest += (honest.empty() ? "" : " ") + n;
    }
    if (inconclusive) honest += " Some results were inconclusive; no gain is claimed for them.";
    if (cleanup_move) honest += " Files moved to the Trash free no space until the Trash is emptied.";
    // The order of the tests matters. One inconclusive item gives "nothing_measurable" even if
    // others were measured; a Trash move with no bytes reclaimed gives "pending_trash", and the
    // same move with bytes reclaimed gives "measured".
    std::string state;
    if (done.empty()) state = "not_run";
    else if (inconclusive) state = "nothing_measurable";
    else if (!before.empty() || cleanup_move) state = cleanup_move && reclaimed == 0 ? "pending_trash" : "measured";
    else state = "nothing_measurable";
    return {{"before", std::move(before)},
            {"after", std::move(after)},
            {"honest", honest},
            {"inconclusive", inconclusive},
            {"state", state},
            {"movedToTrashBytes", moved},
            {"reclaimedNowBytes", reclaimed_reported ? json(reclaimed) : json(nullptr)}};
}

}  // namespace

// Falls back to the whole reply when there is no "action" object, so flat and nested replies are
// read the same way. The result refers into the argument, which must outlive it; do not keep the
// reference when passing a temporary.
const json& reply_action(const json& reply) {
    if (reply.is_object())
        if (auto it = reply.find("action"); it != reply.end() && it->is_object()) return *it;
    return reply;
}

CareItems care_items(RecommendHost& host, const RecommendArgs& args) {
    RecommendationBatch batch = build_recommendations(host, args);
    // Ordered before the split, and the split appends in that order, so the lists keep the care
    // ranking.
    order_recommendations(batch.recommendations, "care");
    CareItems items;
    // Read anew on each call, so a grant changed between plan and run takes effect in the run.
    items.grant = load_care_policy(os::path_from_utf8(args.data_dir));
    items.unsupported = std::move(batch.unsupported);
    items.answered = batch.answered;
    items.asked = batch.asked;
    // Class A goes to skipped, class B with a covered kind runs by itself, and whatever is left,
    // including an action with no class, needs approval. Testing the class next to the kind
    // matters: a granted kind in another class still waits for the user.
    for (auto& r : batch.recommendations) {
        if (!r.action) {
            items.skipped.push_back({{"id", recommendation_id(r)},
                                     {"why", "Information only: there is nothing Vorn can change safely for this."}});
        } else if (r.action->klass == "A") {
            items.skipped.push_back({{"id", recommendation_id(r)}, {"why", "Observe-only action: nothing to run."}});
        } else if (r.action->klass == "B" && items.grant.covered_kinds.count(r.action->kind) > 0) {
            items.auto_run.push_back(std::move(r));
        } else {
            items.needs_approval.push_back(std::move(r));
        }
    }
    return items;
}

json care_area_lines(const CareItems& items) {
    // No check answered, so an empty list proves nothing; without this test the reply would call
    // the PC healthy.
    if (items.answered == 0)
        return {{"state", "unmeasured"}, {"line", "Vorn could not check this PC, so it has nothing to report."},
                {"cause", nullptr}, {"basis", json::array()}, {"area", nullptr}};
    // Skipped items are left out, so a PC with information-only notes still counts as healthy.
    // Automatic items come first and win over waiting ones of the same category.
    std::vector<const Recommendation*> runnable;
    for (const auto& r : items.auto_run) runnable.push_back(&r);
    for (const auto& r : items.needs_approval) runnable.push_back(&r);
    const Recommendation* chosen = nullptr;
    // Picks one finding by a fixed order of categories, not by size. With a CPU finding and a
    // startup finding, the CPU one is explained.
    for (C c : {C::Memory, C::Cpu, C::FreeSpace, C::Startup, C::SafeCleanup, C::ReviewCleanup}) {
        auto it = std::find_if(runnable.begin(), runnable.end(), [&](const Recommendation* r) { return r->category == c; });
        if (it != runnable.end()) {
            chosen = *it;
            break;
        }
    }
    if (!chosen)
        return {{"state", "healthy"},
                {"line", "Your PC looks fine: Vorn checked it and found nothing it could safely improve."},
                {"cause", nullptr}, {"basis", json::array()}, {"area", nullptr}};
    // A set, so several pieces of evidence from one source name it once, in sorted order.
    std::set<std::string> basis;
    for (const auto& e : chosen->evidence)
        if (auto source = text_of(e, "source")) basis.insert(*source);
    std::string area, line, cause;
    switch (chosen->category) {
        // Memory and CPU share their wording and differ in the area name and the finding's own
        // title.
        case C::Cpu:
        case C::Memory:
            area = chosen->category == C::Cpu ? "cpu" : "memory";
            line = without_trailing_points(chosen->title);
            cause = "Likely cause: an app that is busy or holding a lot of memory right now. Vorn measured it; it has "
                    "not proved this is what you feel as slowness.";
            break;
        case C::Startup:
            area = "startup";
            line = "Some apps start by themselves when you log in";
            cause = "Likely cause of a slower start: apps launching at login. Vorn has not measured how much each one "
                    "costs.";
            break;
        case C::FreeSpace:
            area = "storage";
            line = without_trailing_points(chosen->title);
            cause = "Likely cause: files that have built up over time. Vorn can only move the safe ones to the Trash.";
            break;
        // Of the six categories searched above, the two cleanup ones end up here.
        default:
            area = "cleanup";
            line = "Vorn found files it can move to the Trash";
            cause = "Likely cause: caches and leftovers that apps rebuild on demand. Space only comes back when the "
                    "Trash is emptied.";
            break;
    }
    return {{"state", "found"}, {"area", area}, {"line", line}, {"cause", cause}, {"basis", basis}};
}

std::string care_plan_summary(const CareItems& items) {
    if (items.answered == 0) return "Vorn could not measure this PC (no check answered), so it plans nothing.";
    const std::uint64_t a = items.auto_run.size(), n = items.needs_approval.size(), s = items.skipped.size();
    // Reached when checks answered but nothing can be run. With three skipped items the text ends
    // in "(3 information-only notes)."
    if (a == 0 && n == 0)
        return "Nothing needs doing: Vorn measured this PC and found no action it could take (" + std::to_string(s) +
               " information-only note" + plural(s) + ").";
    // One automatic item, one waiting and none skipped reads "1 action Vorn may do on its own, 1
    // that needs your approval, 0 information-only."
    std::string text = std::to_string(a) + " action" + plural(a) + " Vorn may do on its own, " + std::to_string(n) +
                       " that need" + (n == 1 ? "s" : "") + " your approval, " + std::to_string(s) +
                       " information-only.";
    // Estimates the automatic items alone; cleanup that still waits for approval is not part of
    // the figure.
    const double estimate = estimated_cleanup_gain(items.auto_run);
    if (estimate > 0)
        text += " Cleanup would move an estimated " + decimal_size_text(real_to_u64(estimate)) +
                " to the Trash; space comes back only when the Trash is emptied.";
    if (!items.grant.found || items.grant.covered_kinds.empty())
        text += " No policy is granted, so nothing runs by itself.";
    return text;
}

RecommendResult care_plan(RecommendHost& host, const json& request) {
    auto args = recommend_args(request);
    if (!args) return std::unexpected(RecommendError{"bad_request", args.error()});
    // Building the plan proposes nothing to the actions engine from here; that starts in run_item,
    // which just care_run reaches.
    CareItems items = care_items(host, *args);
    return json{{"auto", records_json(items.auto_run)},
                {"needsApproval", records_json(items.needs_approval)},
                {"skipped", items.skipped},
                {"unsupported", items.unsupported},
                {"policy", policy_json(items.grant)},
                {"summary", care_plan_summary(items)},
                {"explanation", care_area_lines(items)},
                {"measuredAt", host.now_secs()}};
}

RecommendResult care_run(RecommendHost& host, const json& request) {
    auto args = recommend_args(request);
    if (!args) return std::unexpected(RecommendError{"bad_request", args.error()});
    std::set<std::string> approved;
    // An absent or null list means no approvals, while another type is refused before anything is
    // measured. Entries that are not text are passed over, and a repeated id counts once because
    // of the set.
    if (auto list = request.find("approvedIds"); list != request.end() && !list->is_null()) {
        if (!list->is_array())
            return std::unexpected(RecommendError{"bad_request", "\"approvedIds\" must be an array of recommendation ids"});
        for (const auto& v : *list)
            if (v.is_string()) approved.insert(v.get<std::string>());
    }
    CareItems items = care_items(host, *args);
    // Worked out before the run, so it describes what was found and not the state the actions
    // leave behind.
    json explanation = care_area_lines(items);

    // Indexes the runnable items of both lists by plain id, so the loop below can tell an item
    // that is gone from one that changed.
    std::map<std::string, const Recommendation*> by_id;
    for (const auto* list : {&items.auto_run, &items.needs_approval})
        for (const auto& r : *list) by_id[recommendation_id(r)] = &r;
    // The approval id is dereferenced without a check, which relies on both lists holding just
    // items with an action.
    auto is_approved = [&](const Recommendation& r) { return approved.count(*recommendation_approval_id(r)) > 0; };

    RunReport report;
    // An approval names the approval id the plan showed: a bare id, or one whose content has changed since,
    // runs nothing.
    for (const auto& text : approved) {
        // The plain id is the part before the first colon. For "x:12" it is "x"; a text without a
        // colon is kept whole, because npos as a length means up to the end.
        const std::string id = text.substr(0, text.find(':'));
        auto current = by_id.find(id);
        // A full match adds nothing to the report here; the item is picked up again when the run
        // list is built. The branches below give the reason why an approval has no effect.
        if (current != by_id.end() && is_approved(*current->second)) continue;
        if (current == by_id.end())
            fail_item(report, text, "Not recommended any more (the PC changed since the plan), so nothing was run for it.");
        else if (text.find(':') == std::string::npos)
            fail_item(report, text,
                      "Approved by its id alone, which does not say what would be changed, so nothing was run for "
                      "it; approve the approvalId the plan showed.");
        else
            fail_item(report, text,
                      "Changed since the plan (it would act on other items or sizes now), so nothing was run for it.");
    }
    std::vector<RunItem> run;
    // Automatic items run whether approved or not. If the user did approve one, the flag sends the
    // preview's token along and the class check is passed over.
    for (const auto& r : items.auto_run) run.push_back({&r, is_approved(r)});
    for (const auto& r : items.needs_approval) {
        if (is_approved(r)) run.push_back({&r, true});
        else report.waiting.push_back(&r);
    }
    // Items held by the class gate join the waiting list after those that were never run.
    std::vector<const Recommendation*> never_run = std::move(report.waiting);
    // A vector that was moved from is valid, but its content is not specified, so it is emptied
    // before run_item adds to it.
    report.waiting.clear();
    // Runs one after another in plan order; a failed item is noted in the report and the next one
    // still gets its turn.
    for (const auto& item : run) run_item(host, *args, items.grant, item, report);
    never_run.insert(never_run.end(), report.waiting.begin(), report.waiting.end());

    json waiting = json::array();
    for (const auto* r : never_run) waiting.push_back(recommendation_json(*r));
    // Counted here because the arrays are moved into the reply below. An item stopped by the class
    // check adds to both the waiting and the not-run number, so the three need not sum to the
    // number of items.
    const std::uint64_t d = report.done.size(), w = waiting.size(), f = report.failed.size();
    const std::string summary = d == 0 && w == 0 && f == 0
                                    ? "Nothing needs doing: no action was run because none was found."
                                    : std::to_string(d) + " done, " + std::to_string(w) + " waiting for your approval, " +
                                          std::to_string(f) + " not run.";
    // Must come before the reply is built, which moves report.done away.
    json measured = measurement_summary(report.done);
    return json{{"measuredAt", host.now_secs()},
                {"report",
                 {{"done", std::move(report.done)},
                  {"needsApproval", std::move(waiting)},
                  {"failed", std::move(report.failed)},
                  {"skipped", items.skipped},
                  {"measured", std::move(measured)},
                  {"explanation", std::move(explanation)},
                  {"summary", summary},
                  {"actionsEngineAvailable", true}}}};
}

}  // namespace vorn::recommend
