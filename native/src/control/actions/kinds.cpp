/*
 * Checks the arguments of a requested action kind and answers with the plan text and ratings for
 * it. plan_action_kind is the entry: it picks the branch by kind, reads arguments through the
 * small checkers above it and returns the first problem as text. The plans are fixed except for
 * two ratings, one taken from the force flag and one from the saved cleanup plan, which is the
 * only thing read from disk. Nothing here carries an action out.
 */
#include "control/actions/kinds.h"

#include <algorithm>

#include "control/mod.h"

namespace vorn::actions {
namespace {

bool plan_id_chars_ok(std::string_view id) {
    // The plan id is joined into a file name, so dots and separators must not get through. Unlike
    // is_valid_action_id, this sets no length limit.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// True when every chosen item is a safe, non-duplicate item of the saved plan, read through the plans folder
// of the held data folder.
bool all_items_safe(const os::StateFolder& data, const std::string& plan_id, const std::vector<std::string>& item_ids) {
    // Each failure on the way, such as an odd id, a missing folder or an unreadable plan, answers
    // false. That does not refuse the action; it only gives it the stricter rating in
    // plan_action_kind.
    if (!plan_id_chars_ok(plan_id)) return false;
    auto plans = data.open_below("cleanup/plans", false);
    if (!plans) return false;
    auto plan = read_json_at(*plans, plan_id + ".json", kLargeStateFileMaxBytes);
    if (!plan || !plan->has_value() || !(*plan)->is_object()) return false;
    const nlohmann::json& p = **plan;
    if (auto kind = p.find("kind"); kind != p.end() && kind->is_string() && *kind == "duplicates") return false;
    static const nlohmann::json empty = nlohmann::json::array();
    auto items_it = p.find("items");
    // A plan without an items array is read as an empty list, so no chosen id is found and the
    // answer is false. The static array gives the reference something that outlives this
    // statement.
    const nlohmann::json& items = items_it != p.end() && items_it->is_array() ? *items_it : empty;
    for (const std::string& id : item_ids) {
        bool found = std::any_of(items.begin(), items.end(), [&](const nlohmann::json& item) {
            if (!item.is_object()) return false;
            auto iid = item.find("id");
            if (iid == item.end() || !iid->is_string() || *iid != id) return false;
            auto risk = item.find("risk");
            // A missing risk counts as not safe, whereas a missing category is accepted below.
            if (risk == item.end() || !risk->is_string() || *risk != "safe") return false;
            auto cat = item.find("category");
            return !(cat != item.end() && cat->is_string() && *cat == "duplicates");
        });
        if (!found) return false;
    }
    // An empty choice would also arrive here and count as safe; plan_action_kind rules that out by
    // requiring at least one id.
    return true;
}

}  // namespace

bool is_action_kind(std::string_view kind) {
    return std::find(kActionKinds.begin(), kActionKinds.end(), kind) != kActionKinds.end();
}

bool is_process_id(const nlohmann::json& value, bool bounded) {
    // JSON integers may be held signed or unsigned, so both are accepted from 0 up. The sign is
    // tested first because -1 read as unsigned would turn into a huge number.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) return false;
    // With the bound, 4294967295 passes and 4294967296 does not.
    return !bounded || value.get<std::uint64_t>() < (std::uint64_t{1} << 32);
}

std::expected<std::string, std::string> require_string_arg(const nlohmann::json& args, std::string_view name) {
    auto it = args.find(std::string(name));
    // The length is counted in bytes: 4096 pass, 4097 do not. A missing, non-string, empty or
    // overlong value gets the same message.
    if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > 4096)
        return std::unexpected("args." + std::string(name) + " must be a non-empty string");
    return it->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> read_item_ids(const nlohmann::json& args, bool required) {
    const std::string bad = "args.itemIds must be an array of ids";
    auto it = args.find("itemIds");
    // Where the ids are optional, a missing member and an empty array both give an empty list;
    // where they are required, both are errors. In either case 20000 entries are the most
    // accepted.
    if (it == args.end()) {
        if (required) return std::unexpected(bad);
        return std::vector<std::string>{};
    }
    if (!it->is_array() || it->size() > 20000 || (required && it->empty())) return std::unexpected(bad);
    std::vector<std::string> ids;
    ids.reserve(it->size());
    for (const auto& element : *it) {
        // One element that is not a string refuses the whole list. Empty and repeated ids are
        // passed on as they are.
        if (!element.is_string()) return std::unexpected(std::string("args.itemIds must be strings"));
        ids.push_back(element.get<std::string>());
    }
    return ids;
}

bool validate_focus_apps(const nlohmann::json* apps) {
    // A null pointer stands for a missing "apps" member.
    if (!apps || !apps->is_array() || apps->empty() || apps->size() > 50) return false;
    return std::all_of(apps->begin(), apps->end(), [](const nlohmann::json& app) {
        if (!app.is_object()) return false;
        auto pid = app.find("pid");
        auto name = app.find("name");
        return pid != app.end() && is_process_id(*pid, false) && name != app.end() && name->is_string();
    });
}

std::expected<ActionPlan, std::string> plan_action_kind(std::string_view kind, const nlohmann::json& args,
                                                        const os::StateFolder& data) {
    // Tested before the branches, so a value that is no object gets this message and not a
    // complaint about a single member.
    if (!args.is_object()) return std::unexpected(std::string("args must be an object"));
    if (kind == "cleanup.move") {
        auto plan_id = require_string_arg(args, "planId");
        if (!plan_id) return std::unexpected(plan_id.error());
        auto ids = read_item_ids(args, true);
        if (!ids) return std::unexpected(ids.error());
        // The result only chooses between "B" with "low" and "C" with "medium". Ids that the saved
        // plan does not hold are not refused here; they lead to the second pair.
        bool safe = all_items_safe(data, *plan_id, *ids);
        return ActionPlan{"paths gone from their old location, measured free space before and after; Trash is not emptied",
                          "Moves the chosen items to the Trash. No disk space is reclaimed until the Trash is emptied.",
                          safe ? "B" : "C", safe ? "low" : "medium", true};
    }
    if (kind == "cleanup.purge") {
        auto run_id = require_string_arg(args, "runId");
        if (!run_id) return std::unexpected(run_id.error());
        // The list may be absent here. It is only checked for its shape, and the plan is the same
        // with or without ids.
        auto ids = read_item_ids(args, false);
        if (!ids) return std::unexpected(ids.error());
        return ActionPlan{"paths gone from the Trash, measured free space before and after",
                          "Permanently deletes items Vorn moved to the Trash. Cannot be undone.", "C", "high", false};
    }
    if (kind == "optimize.quit") {
        auto pid = args.find("pid");
        if (pid == args.end() || !is_process_id(*pid, true))
            return std::unexpected(std::string("args.pid must be a process id"));
        auto name = require_string_arg(args, "name");
        if (!name) return std::unexpected(name.error());
        // startTime may be left out, but when present it must be an integer of 0 or more.
        if (auto started = args.find("startTime"); started != args.end() &&
            !(started->is_number_unsigned() || (started->is_number_integer() && *started >= 0)))
            return std::unexpected(std::string("args.startTime must be the process's start time"));
        // force raises the risk from "medium" to "high" and changes nothing else in the plan.
        bool force = false;
        if (auto f = args.find("force"); f != args.end()) {
            if (!f->is_boolean()) return std::unexpected(std::string("args.force must be a boolean"));
            force = f->get<bool>();
        }
        // Quitting may lose unsaved work, so it always needs the user's own approval.
        return ActionPlan{"process exit confirmed; memory and CPU measured before and after",
                          "Asks the app to quit. Unsaved work in it may be lost; Vorn cannot reopen it with its state.",
                          "C", force ? "high" : "medium", false};
    }
    if (kind == "optimize.focus") {
        auto apps = args.find("apps");
        // The end iterator must not be dereferenced, so a missing member is passed as a null
        // pointer.
        if (!validate_focus_apps(apps == args.end() ? nullptr : &*apps))
            return std::unexpected(std::string("args.apps must be 1-50 objects with pid and name"));
        return ActionPlan{"chosen apps confirmed exited; CPU and memory measured before and after",
                          "Quits the chosen apps for a focus session; ending the session reopens them (without their window state).",
                          "C", "medium", true};
    }
    if (kind == "optimize.startup.disable") {
        // Only the shape of the id is checked; whether such a startup item exists is not looked up
        // here.
        auto id = require_string_arg(args, "id");
        if (!id) return std::unexpected(id.error());
        return ActionPlan{"launchd state re-read after the change; effect shows at next login",
                          "Stops a user startup item from launching at login. Undo re-enables it.", "B", "low", true};
    }
    // A kind without a branch above ends here, so a new kind needs a branch as well as its entry
    // in kActionKinds.
    return std::unexpected("unsupported kind: " + std::string(kind));
}

}  // namespace vorn::actions
