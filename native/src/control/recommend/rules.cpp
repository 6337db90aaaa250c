/*
 * Turns the replies of the engine's checks into Recommendation records. The rules read the reply
 * JSON through small readers that treat a missing or wrongly typed member as absent, so an
 * incomplete reply yields fewer records or null evidence. Nothing is carried out here: an action
 * is only a description kept in the record, with class "B" or "C". The confidence, risk and
 * benefit weight set here are what recommendation_score later combines, and kind together with key
 * decides which records count as the same one.
 */
#include "control/recommend/rules.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "base/text_format.h"
#include "control/recommend/recommend_host.h"

namespace vorn::recommend {
namespace {

using json = nlohmann::json;
using C = RecommendationCategory;

json member_copy(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? json(nullptr) : *it;
}

std::optional<std::string> text_member(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

const json& array_member(const json& object, const char* name) {
    // The function returns a reference, so the empty fallback needs static lifetime. The other
    // result points into `object`, which must outlive its use: callers pass the reply itself, not
    // a temporary.
    static const json kEmpty = json::array();
    if (!object.is_object()) return kEmpty;
    auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : kEmpty;
}

// The caller adds its own ". " after the title, so a title such as "Disk is full." must not bring
// a second point.
std::string without_trailing_points(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The findings speak of "info", "warning" and "critical"; "warn" is read as a warning too.
double severity_weight(const std::string& severity) {
    // Any other word weighs as "info". With medium confidence and low risk a warning scores 0.6 *
    // 0.6 = 0.36; with the medium risk of a quit it scores 0.18.
    if (severity == "critical") return 1.0;
    if (severity == "warning" || severity == "warn") return 0.6;
    return 0.2;
}

// Lets through only the two operations named here; any other leaves the finding without an action,
// and so without an approval id. A quit whose "force" is true is dropped as well. The finding
// itself is still reported in both cases.
std::optional<RecommendationAction> finding_action(const json& finding) {
    const json action = member_copy(finding, "action");
    auto op = text_member(action, "op");
    if (!op || (*op != "optimize.startup.disable" && *op != "optimize.quit")) return std::nullopt;
    json args = member_copy(action, "args");
    if (args.is_null()) args = json::object();
    if (*op == "optimize.quit" && member_copy(args, "force") == true) return std::nullopt;
    return RecommendationAction{*op, std::move(args), "B"};
}

}  // namespace

std::vector<Recommendation> process_finding_rule(const json& analyze, bool storage_answered, bool startup_answered) {
    constexpr const char* kSource = "optimize.analyze";
    std::vector<Recommendation> out;
    for (const auto& finding : array_member(analyze, "findings")) {
        const std::string id = text_member(finding, "id").value_or("finding");
        // With these flags set, free_space_rule and startup_item_rule cover the same subjects from
        // their own replies, and the finding would repeat them. With a flag unset the finding
        // stays as the word on that subject.
        if ((id == "low_disk" && storage_answered) || (id == "many_startup_items" && startup_answered)) continue;
        Recommendation r;
        // Cpu and large-memory ids are matched by their beginning, so a suffix may follow;
        // "heavy_swap" must match whole. Other ids fall to Information, which mission_weight never
        // favours.
        r.category = id.starts_with("high_cpu")                              ? C::Cpu
                     : id.starts_with("large_memory") || id == "heavy_swap" ? C::Memory
                                                                            : C::Information;
        r.benefit_weight = severity_weight(text_member(finding, "severity").value_or("info"));
        if (const json evidence = member_copy(finding, "evidence"); evidence.is_object())
            for (const auto& [name, value] : evidence.items()) r.evidence.push_back(evidence_entry(name, value, kSource));
        r.action = finding_action(finding);
        const bool quit = r.action && r.action->kind == "optimize.quit";
        const auto title = text_member(finding, "title");
        r.kind = "optimize.finding:" + id;
        // The id alone tells findings apart: of two with the same id, or two without any,
        // drop_seen_recommendations keeps the first.
        r.key = id;
        r.title = title.value_or("Finding");
        r.explanation = "Vorn measured this on your PC: " + without_trailing_points(title.value_or("a rule matched")) +
                        ". " +
                        (quit ? "Closing the app normally may relieve it; Vorn asks the app to quit and checks "
                                "afterwards. Unsaved work is the app's to prompt for."
                              : "Vorn has no safe automatic change for this, so it is information only.");
        r.confidence = "medium";
        r.benefit_kind = id.starts_with("high_cpu") ? "cpu_relief" : "memory_relief";
        r.uncertainty = "Not estimated. Whether closing it helps is only known from a before/after measurement.";
        r.risk = quit ? "medium" : "low";
        if (quit) r.permissions = {"process:quit"};
        r.reversible = false;
        if (quit) {
            r.verification_method = "re-measure with optimize.snapshot and compare with optimize.compare; a change "
                                    "counts only beyond run-to-run noise";
            r.verification_metric = "memoryUsedBytes / cpuPct";
        } else {
            r.verification_method = "re-run optimize.analyze after the change";
            r.verification_metric = "finding no longer present";
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Recommendation> startup_item_rule(const json& startup_list) {
    constexpr const char* kSource = "optimize.startup.list";
    std::vector<Recommendation> out;
    for (const auto& item : array_member(startup_list, "items")) {
        auto id = text_member(item, "id");
        // Takes an item only when "enabled" is the JSON value true and it has an id, for without
        // one there would be nothing to key the record by or to name in the action. Items whose
        // "apple" is true are passed over.
        if (member_copy(item, "enabled") != true || member_copy(item, "apple") == true || !id) continue;
        const std::string label = text_member(item, "label").value_or(*id);
        Recommendation r;
        r.evidence = {evidence_entry("label", label, kSource), evidence_entry("path", member_copy(item, "path"), kSource),
                      evidence_entry("kind", member_copy(item, "kind"), kSource), evidence_entry("enabled", true, kSource)};
        r.kind = "optimize.startup.disable";
        r.key = *id;
        r.title = "Stop \"" + label + "\" from starting automatically";
        r.explanation = "\"" + label +
                        "\" is set to start by itself when you log in and runs in the background. Turning it off is "
                        "reversible: Vorn can switch it back on. How much it costs is not measured, so no saving is "
                        "promised.";
        r.confidence = "low";
        r.benefit_kind = "startup_load";
        r.uncertainty = "The cost of this item is not measured; it may be negligible.";
        // A small weight with low confidence puts these records far down: 0.3 * 0.15 = 0.045,
        // doubled to 0.09 for the responsiveness and battery missions.
        r.benefit_weight = 0.15;
        r.risk = "low";
        r.permissions = {"startup:modify"};
        r.action = RecommendationAction{"optimize.startup.disable", {{"id", *id}}, "B"};
        r.reversible = true;
        r.verification_method = "re-read the startup list and confirm the item is disabled";
        r.verification_metric = "item enabled = false";
        r.category = C::Startup;
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<Recommendation> free_space_rule(const json& storage, const json* scan) {
    constexpr const char* kSource = "report.storage";
    const json& volumes = array_member(storage, "volumes");
    if (volumes.empty()) return std::nullopt;
    // Defaults to the first entry, which exists because the list was checked above; a volume
    // mounted at "/" replaces it. The pointer goes into `storage`, not into a copy.
    const json* volume = &volumes.front();
    for (const auto& v : volumes)
        if (text_member(v, "mount") == "/") {
            volume = &v;
            break;
        }
    auto total = json_unsigned(member_copy(*volume, "totalBytes"));
    auto free = json_unsigned(member_copy(*volume, "freeBytes"));
    // Both sizes are needed, and a total of 0 would make the division below meaningless. A
    // negative "freeBytes" was read as 0 and so counts as a full disk.
    if (!total || !free || *total == 0) return std::nullopt;
    const double fraction = static_cast<double>(*free) / static_cast<double>(*total);
    // Silent only when both limits are met. 60 GB free of 1 TB is 6% and is reported; 12 GB of 100
    // GB is 12% but under 15 GB, so it is reported as well; 100 GB of 500 GB is not.
    if (fraction >= 0.10 && *free >= 15'000'000'000ULL) return std::nullopt;
    // A reported 0 and a missing value differ: the first reads as "0 bytes" in the note, the
    // second gives the other sentence and null evidence.
    auto purgeable = json_unsigned(member_copy(*volume, "purgeableBytes"));
    const std::string mount = text_member(*volume, "mount").value_or("/");
    const std::string note =
        purgeable ? "Windows also lists " + decimal_size_text(*purgeable) +
                        " as purgeable, which it may clear by itself when it needs room; Vorn does not count that as "
                        "space it will free."
                  : "Windows did not report purgeable space for this volume, so none is assumed.";
    Recommendation r;
    r.evidence = {evidence_entry("rawFreeBytes", *free, kSource), evidence_entry("totalBytes", *total, kSource),
                  evidence_entry("freeFraction", round_to(fraction, 3), kSource),
                  evidence_entry("purgeableBytes", purgeable ? json(*purgeable) : json(nullptr), kSource),
                  evidence_entry("availableForImportantUsageBytes",
                                 member_copy(*volume, "availableForImportantUsageBytes"), kSource)};
    // Without a scan the entry is left out, so a 0 here means that a scan was made and held no
    // countable bytes marked "safe".
    if (scan)
        r.evidence.push_back(evidence_entry("safeCleanupCandidateBytes (estimate, freed only after the Trash is emptied)",
                                            safe_item_bytes(member_copy(*scan, "items")), "cleanup.scan"));
    r.kind = "storage.low_free";
    // The mount goes into the id and the sizes do not, so a volume keeps its id while its free
    // space changes.
    r.key = mount;
    r.title = "Free disk space is running low";
    r.explanation = decimal_size_text(*free) + " is free out of " + decimal_size_text(*total) + " (" +
                    fixed_text(100.0 * fraction, 0) + "%). " + note +
                    " Where Vorn can move things safely, see the cleanup recommendations.";
    r.confidence = "high";
    r.benefit_kind = "none_claimed";
    r.uncertainty = "Vorn promises no space from this item; only the cleanup recommendations estimate what could "
                    "move to the Trash.";
    // High confidence and low risk leave the weight as the score: 4% free scores 1.0, 6% scores
    // 0.6.
    r.benefit_weight = fraction < 0.05 ? 1.0 : 0.6;
    r.risk = "low";
    r.reversible = true;
    r.verification_method = "re-read report.storage and compare raw free bytes";
    r.verification_metric = "freeBytes";
    r.category = C::FreeSpace;
    return r;
}

std::optional<Recommendation> memory_pressure_rule(const json& memory) {
    constexpr const char* kSource = "report.memory";
    const std::string pressure = text_member(memory, "pressure").value_or("unknown");
    // A reply without a "pressure" text was read as "unknown" and ends here with no record.
    if (pressure != "warn" && pressure != "critical") return std::nullopt;
    Recommendation r;
    r.evidence.push_back(evidence_entry("pressure", pressure, kSource));
    // A figure missing from the reply is kept as null, so the evidence lists the same names in the
    // same order.
    for (const char* name : {"totalBytes", "appBytes", "wiredBytes", "compressedBytes", "freeBytes", "swapUsedBytes"})
        r.evidence.push_back(evidence_entry(name, member_copy(memory, name), kSource));
    r.kind = "memory.pressure";
    r.key = "system";
    r.title = "The PC is under memory pressure";
    r.explanation = "Windows reports memory pressure above normal. Closing apps you are not using is the only lever; "
                    "Vorn names the biggest memory users in the process findings and never closes anything without "
                    "your say-so.";
    r.confidence = "high";
    r.benefit_kind = "memory_relief";
    r.uncertainty = "Not estimated; relief is only known from a before/after measurement.";
    r.benefit_weight = pressure == "critical" ? 1.0 : 0.6;
    r.risk = "low";
    r.reversible = true;
    r.verification_method = "re-read report.memory";
    r.verification_metric = "pressure";
    r.category = C::Memory;
    return r;
}

std::vector<Recommendation> cleanup_group_rule(const json& scan) {
    constexpr const char* kSource = "cleanup.scan";
    // One group becomes one record. `content` ties each id to its size for the approval, while
    // `sizes` only feeds the evidence and may be reordered freely.
    struct Group {
        std::uint64_t bytes = 0;
        json ids = json::array();
        json content = json::array();  // [id, bytes] in scan order
        std::vector<std::pair<std::uint64_t, std::string>> sizes;
    };
    const json plan_id = member_copy(scan, "planId");
    // One category can yield up to three records, since its items are split by risk class; this
    // keeps "safe" items from sharing an action with those that need a fresh approval.
    std::map<std::pair<std::string, std::string>, Group> groups;  // (category, risk class), in byte order
    for (const auto& item : array_member(scan, "items")) {
        auto category = text_member(item, "category");
        auto id = text_member(item, "id");
        auto bytes = json_unsigned(member_copy(item, "bytes"));
        // An item that cannot be named or has no bytes is left out of everything: sum, count, ids
        // and content.
        if (!category || !id || !bytes || *bytes == 0) continue;
        const auto risk = text_member(item, "risk");
        // A missing or unknown risk falls to "personal", the strictest class, so an unfamiliar
        // word never lands among the items that can be granted in advance.
        const std::string klass = risk == "safe" ? "safe" : risk == "review" ? "review" : "personal";
        Group& g = groups[{*category, klass}];
        g.bytes = *bytes > UINT64_MAX - g.bytes ? UINT64_MAX : g.bytes + *bytes;
        // Ids stay in scan order and are hashed by recommendation_approval_id, so the same items
        // listed in another order give another approval id.
        g.ids.push_back(*id);
        g.content.push_back(json::array({*id, *bytes}));
        g.sizes.emplace_back(*bytes, text_member(item, "path").value_or(""));
    }
    std::vector<Recommendation> out;
    for (auto& [where, g] : groups) {
        const auto& [category, klass] = where;
        // Largest first and equal sizes by path, so the three examples below do not depend on scan
        // order.
        std::stable_sort(g.sizes.begin(), g.sizes.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        Recommendation r;
        r.evidence = {evidence_entry("allocatedBytes", g.bytes, kSource),
                      evidence_entry("itemCount", g.ids.size(), kSource),
                      evidence_entry("category", category, kSource)};
        for (std::size_t i = 0; i < g.sizes.size() && i < 3; ++i)
            r.evidence.push_back(
                evidence_entry("largest item", {{"path", g.sizes[i].second}, {"bytes", g.sizes[i].first}}, kSource));
        const std::string size = decimal_size_text(g.bytes);
        const std::string count = std::to_string(g.ids.size());
        const std::string about = "About " + size + " (" + count + " items) that ";
        // Starts at "C", so only the "safe" branch below can turn it into "B".
        std::string action_class = "C";
        if (klass == "safe") {
            r.kind = "cleanup.safe:" + category;
            r.title = "Move " + size + " of regenerable files (" + category + ") to the Trash";
            r.explanation = about + "apps rebuild on demand. Moving them to the Trash is undoable; the space only "
                                    "comes back when the Trash is emptied, so Vorn measures free space afterwards "
                                    "instead of promising it.";
            r.risk = "low";
            action_class = "B";
            r.category = C::SafeCleanup;
        } else if (klass == "review") {
            r.kind = "cleanup.review:" + category;
            r.title = "Review " + count + " items (" + size + ") that may be worth moving (" + category + ")";
            r.explanation = about + "are probably removable but that Vorn cannot judge for you. Nothing is selected "
                                    "for you; you approve exactly what moves.";
            r.risk = "medium";
            r.category = C::ReviewCleanup;
        } else {
            r.kind = "cleanup.personal:" + category;
            r.title = "Review " + count + " of your own files (" + size + ", " + category + ")";
            r.explanation = about + "look like your own files. Vorn only points them out and never selects them; "
                                    "moving anything needs your explicit approval.";
            r.risk = "high";
            r.category = C::ReviewCleanup;
        }
        r.key = category;
        r.confidence = "medium";
        r.benefit_kind = "storage_after_trash_emptied";
        r.estimate = static_cast<double>(g.bytes);
        r.unit = "bytes";
        r.uncertainty = "Allocated size when scanned. Moving to the Trash frees nothing until the Trash is emptied; "
                        "purgeable space is not counted.";
        // Full weight from 5 GB up, and a floor that keeps small groups from sinking to nothing:
        // 2.5 GB gives 0.5, while 100 MB would be 0.02 and becomes 0.05. At 2.5 GB a "safe" group
        // scores 0.6 * 0.5 = 0.3, a review group 0.15 and a personal one 0.075.
        r.benefit_weight = std::clamp(static_cast<double>(g.bytes) / 5e9, 0.05, 1.0);
        r.permissions = {"files:move_to_trash"};
        // The plan id is null when the scan gave none. recommendation_approval_id leaves it out,
        // so a new scan with the same items and sizes keeps the approval id.
        r.action = RecommendationAction{
            "cleanup.move", {{"planId", plan_id}, {"category", category}, {"itemIds", g.ids}}, action_class};
        r.reversible = true;
        r.verification_method = "free bytes before and after (cleanup.execute reclaimedNow); the Trash is not counted "
                                "as freed";
        r.verification_metric = "reclaimedNow";
        // Moved out last, as nothing reads it from `g` afterwards. Without this content an item
        // that grew would keep its approval id, because the args list ids but no sizes.
        r.content = std::move(g.content);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace vorn::recommend
