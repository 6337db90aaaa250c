/*
 * Turns the stored policy document into a flat set of action kinds plus one sentence explaining
 * the result. The path overload opens the data folder and hands it to the handle overload, which
 * reads, parses and checks the document-wide switches before passing each policy entry to
 * add_policy. Entries only ever add to the shared set, so one that fails its checks contributes
 * nothing and leaves the others' kinds in place. Each early return happens before anything is
 * added, so its grant is empty.
 */
#include "control/recommend/care_grant.h"

#include <nlohmann/json.hpp>

#include "base/json_out.h"
#include "base/json_strict.h"
#include "control/mod.h"
#include "os/file_system.h"

namespace vorn {
namespace {

// The conditions are not symmetrical: "enabled" must be present and true and "class" must be
// exactly "B", while a missing "paused" counts as not paused.
void add_policy(CareGrant& grant, const nlohmann::json& policy, const std::string& signal) {
    if (!policy.is_object()) return;
    auto enabled = policy.find("enabled");
    auto klass = policy.find("class");
    auto paused = policy.find("paused");
    if (enabled == policy.end() || *enabled != true) return;
    if (klass == policy.end() || !klass->is_string() || *klass != "B") return;
    if (paused != policy.end() && *paused == true) return;
    std::set<std::string> kinds;
    if (auto list = policy.find("kinds"); list != policy.end() && list->is_array())
        for (const auto& k : *list)
            if (k.is_string()) kinds.insert(k.get<std::string>());
    if (auto k = policy.find("kind"); k != policy.end() && k->is_string()) kinds.insert(k->get<std::string>());
    // The signal decides only when neither "kinds" nor "kind" gave a string. For example, a
    // "storage_growth" entry without them grants cleanup.move, while an unlisted signal grants
    // nothing.
    if (kinds.empty()) {
        if (signal == "storage_growth") kinds.insert("cleanup.move");
        else if (signal == "startup_regression") kinds.insert("optimize.startup.disable");
        else if (signal == "memory_pressure_recurring" || signal == "bg_cpu_anomaly") kinds.insert("optimize.quit");
    }
    grant.covered_kinds.insert(kinds.begin(), kinds.end());
}

}  // namespace

CareGrant load_care_policy(const std::filesystem::path& data_dir) {
    auto data = os::StateFolder::open_data_folder(os::default_file_ops(), os::path_to_utf8(data_dir));
    if (!data) {
        CareGrant grant;
        grant.note = "No granted policy: nothing runs without your approval.";
        return grant;
    }
    return load_care_policy(*data);
}

CareGrant load_care_policy(const os::StateFolder& data) {
    CareGrant grant;
    // Starts as an error, so a guardian folder that does not open takes the same exit as a failed
    // read.
    std::expected<std::string, os::IoError> text = std::unexpected(os::IoError{});
    if (auto guardian = data.open("guardian", false)) text = guardian->read("policy.json", kStateFileMaxBytes);
    // A file that is not text at all counts as no file.
    if (!text || !is_valid_utf8(*text)) {
        grant.note = "No granted policy: nothing runs without your approval.";
        return grant;
    }
    // Set before parsing: found means that readable text exists, even if it turns out to grant
    // nothing.
    grant.found = true;
    auto parsed = parse_json_depth_limited(*text);
    if (!parsed) {
        grant.note = "The policy file could not be read, so it grants nothing.";
        return grant;
    }
    nlohmann::json& doc = *parsed;
    if (doc.is_object()) {
        auto flag = [&](const char* name, bool value) {
            auto it = doc.find(name);
            return it != doc.end() && it->is_boolean() && it->get<bool>() == value;
        };
        // A missing flag does not stop the load here, unlike "enabled" inside an entry, which is
        // required.
        if (flag("paused", true) || flag("revoked", true) || flag("enabled", false)) {
            grant.note = "The policy is paused or revoked, so it grants nothing.";
            return grant;
        }
        if (auto policies = doc.find("policies"); policies != doc.end()) {
            // Two layouts are accepted: an object keyed by signal, or an array whose entries carry
            // their own "signal".
            if (policies->is_object()) {
                for (auto& [signal, policy] : policies->items()) add_policy(grant, policy, signal);
            } else if (policies->is_array()) {
                for (const auto& policy : *policies) {
                    std::string signal;
                    if (policy.is_object())
                        if (auto s = policy.find("signal"); s != policy.end() && s->is_string()) signal = *s;
                    add_policy(grant, policy, signal);
                }
            }
        }
    }
    if (grant.covered_kinds.empty()) {
        grant.note = "The policy grants no class-B action kinds, so nothing runs without your approval.";
    } else {
        grant.note = "Granted for: ";
        bool first = true;
        // The set is sorted and free of repeats, so the note is stable: optimize.quit and
        // cleanup.move read "Granted for: cleanup.move, optimize.quit."
        for (const auto& k : grant.covered_kinds) {
            if (!first) grant.note += ", ";
            first = false;
            grant.note += k;
        }
        grant.note += ".";
    }
    return grant;
}

}  // namespace vorn
