/*
 * Turns the signal evaluators' results into JSON and works out which of them lead to proposed
 * actions. derive_lists drives this: a triggered result becomes a finding, and when its policy
 * class is not "A" and its catalogue row names an action, add_proposals adds proposals as well.
 * Findings and proposals both take their id from guardian_dedupe_key, which hashes only the signal
 * and a key, so the same condition gets the same id in every evaluation. The startup item
 * arguments are read here too, before any evaluation needs them.
 */
#include "control/guardian/signal_result.h"

#include <blake3.h>

namespace vorn::guardian {
namespace {

using nlohmann::json;

// A missing member or one that is not an array gives an empty list. Other element types are
// dropped and the rest close up: ["a", 3, "b"] gives "a", "b", so positions in the result can
// differ from those in the request.
std::vector<std::string> text_elements(const json& request, const char* name) {
    std::vector<std::string> out;
    if (auto it = request.find(name); it != request.end() && it->is_array())
        for (const auto& e : *it)
            if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

json signal_finding(const SignalResult& r, const std::string& klass) {
    // Where add_proposals keys a proposal by target, the first proposal gets the same id as this
    // finding. A result with no targets is keyed by "-".
    const std::string key = r.targets.empty() ? std::string("-") : r.targets.front();
    return {{"confidence", r.confidence},
            {"evidence", r.evidence},
            {"policyClass", klass},
            {"recommendationId", guardian_dedupe_key(r.signal, key)},
            {"severity", r.severity},
            {"signal", r.signal},
            {"since", r.since ? json(*r.since) : json(nullptr)}};
}

void add_proposals(const SignalResult& r, const SignalSpec& row, const std::string& klass, json& out) {
    // The caller must have checked that the row has an action; derive_lists does so before
    // calling.
    const std::string_view kind = *row.action;
    // One proposal whatever the targets, under a fixed key, so repeated evaluations give it the
    // same id.
    if (r.signal == "storage_growth") {
        out.push_back(propose_guardian_actions(
            r.signal, kind, klass, "safe-cleanup", {{"risk", "safe"}},
            "free space is declining; move only items the cleanup scan classes as safe to the Trash"));
        return;
    }
    if (r.signal == "startup_regression") {
        for (std::size_t i = 0; i < r.targets.size(); ++i) {
            const std::string& id = r.targets[i];
            // A label is only for the sentence shown to the user; the arguments always carry the
            // id. With three targets and two labels, the third sentence shows the id.
            const std::string& label = i < r.target_labels.size() ? r.target_labels[i] : id;
            out.push_back(propose_guardian_actions(r.signal, kind, klass, id, {{"id", id}},
                                                   label + " was added to startup since the baseline"));
        }
        return;
    }
    // Only the first three targets get a proposal, so the order the evaluator lists them in
    // decides which ones.
    for (std::size_t i = 0; i < r.targets.size() && i < 3; ++i) {
        const std::string& name = r.targets[i];
        out.push_back(propose_guardian_actions(
            r.signal, kind, klass, name, {{"name", name}},
            name + " was flagged by " + r.signal + "; a graceful quit still needs you to confirm the exact process"));
    }
}

}  // namespace

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // The unsigned test comes first because an unsigned value above INT64_MAX would turn negative
    // when read as signed. A number such as 3.0 is stored as floating point and was already
    // refused above.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return std::nullopt;
    return value.get<std::uint64_t>();
}

std::optional<BaselineArgs> read_baseline_args(const json& request) {
    if (!request.is_object()) return std::nullopt;
    auto count = request.find("enabledAgentCount");
    if (count == request.end()) return std::nullopt;
    auto n = non_negative_integer(*count);
    if (!n) return std::nullopt;
    BaselineArgs args;
    args.enabled_agent_count = *n;
    args.enabled_agent_labels = text_elements(request, "enabledAgentLabels");
    // Ids stay unset when the member is absent or not an array, while an empty array gives a
    // present, empty list.
    if (auto ids = request.find("enabledAgentIds"); ids != request.end() && ids->is_array())
        args.enabled_agent_ids = text_elements(request, "enabledAgentIds");
    return args;
}

// The ids must be set and `index` must lie within them; neither is checked here. Three ids with
// two labels show ids for all three items, not labels for the first two.
std::string label_of_id(const BaselineArgs& args, std::size_t index) {
    const auto& ids = *args.enabled_agent_ids;
    if (args.enabled_agent_labels.size() == ids.size()) return args.enabled_agent_labels[index];
    return ids[index];
}

SignalResult insufficient_signal_result(std::string_view signal, std::string reason) {
    SignalResult r;
    r.signal = std::string(signal);
    r.status = "insufficient_data";
    r.severity = "none";
    r.confidence = "none";
    r.reason = std::move(reason);
    return r;
}

json signal_result_json(const SignalResult& r) {
    json out = {{"confidence", r.confidence},
                {"evidence", r.evidence},
                {"severity", r.severity},
                {"signal", r.signal},
                {"since", r.since ? json(*r.since) : json(nullptr)},
                {"status", r.status}};
    // An unset reason leaves the member out, whereas an unset "since" is written as null.
    if (r.reason) out["reason"] = *r.reason;
    return out;
}

std::string guardian_dedupe_key(std::string_view signal, std::string_view key) {
    std::string text = "guardian|";
    text += signal;
    text += '|';
    text += key;
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, text.data(), text.size());
    std::uint8_t digest[32];
    blake3_hasher_finalize(&hasher, digest, sizeof digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Eight bytes at two digits each give the 16 characters, high half first: 0x3F becomes "3f".
    for (std::size_t i = 0; i < 8; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 0xF]);
    }
    return out;
}

// Only describes an action; nothing is run here. Class "B" alone makes it eligible to run
// automatically, and any other class makes it require approval, so the two flags are always
// opposites.
json propose_guardian_actions(std::string_view signal, std::string_view kind, std::string_view klass,
                              std::string_view key, json args, std::string reason) {
    json p = {{"args", std::move(args)},
              {"autoEligible", klass == "B"},
              {"class", klass},
              {"executeOnlyVia", "actions.propose / actions.execute"},
              {"grant", "guardian:" + std::string(signal)},
              {"kind", kind},
              {"reason", std::move(reason)},
              {"recommendationId", guardian_dedupe_key(signal, key)},
              {"requiresApproval", klass != "B"},
              {"signal", signal}};
    // Added only for this kind; other proposals lack the member rather than holding false.
    if (kind == "optimize.quit") p["requiresTargetResolution"] = true;
    return p;
}

DerivedLists derive_lists(const std::vector<SignalResult>& results, const PolicyMap& policies) {
    DerivedLists lists;
    for (const auto& r : results) {
        if (r.status == "triggered") {
            const SignalSpec* row = find_signal(r.signal);
            // A signal without a catalogue row falls back to class "A": it is still reported as a
            // finding but can never lead to a proposal.
            const std::string klass =
                row ? effective_class(*row, policy_of_signal(policies, r.signal).klass) : std::string("A");
            lists.findings.push_back(signal_finding(r, klass));
            if (row && row->action && klass != "A") add_proposals(r, *row, klass, lists.proposals);
        } else if (r.status == "insufficient_data") {
            lists.insufficient.push_back(
                {{"reason", r.reason ? json(*r.reason) : json(nullptr)}, {"signal", r.signal}});
        }
    }
    return lists;
}

}  // namespace vorn::guardian
