/*
 * Turns the processes and launch items found for an application into JSON: a description of one
 * item, an explanation of why the app is still running, and a list of actions to propose. The
 * explanation sorts the processes into groups, then walks the items once per kind of reason,
 * collecting reasons and evidence in an Answer; the order of those steps is the order in the
 * output. The proposals are worked out separately from the same inputs, and nothing here carries
 * them out.
 */
#include "control/dependency/why.h"

namespace vorn {
namespace {

using nlohmann::json;

bool is_xpc(const ProcessRecord& r) { return r.path.find(".xpc/") != std::string::npos; }

std::string label_of(const LaunchItem& item) {
    return item.job && item.job->label ? *item.job->label : "(no label)";
}

// Anything but Conditional is phrased as true, so callers must rule out None first. Two conditions
// "A" and "B" give "KeepAlive with conditions (A, B)".
std::string keep_alive_phrase(const LaunchJob& job) {
    if (job.keep_alive != LaunchJob::KeepAlive::Conditional) return "KeepAlive is true";
    std::string joined;
    for (std::size_t i = 0; i < job.keep_alive_conditions.size(); ++i)
        joined += (i ? ", " : "") + job.keep_alive_conditions[i];
    return "KeepAlive with conditions (" + joined + ")";
}

std::string format_of(const LaunchItem& item) {
    if (item.job) return "xml";
    // Reading error() is valid only because a job that was read has already returned above.
    switch (item.job.error().kind) {
        case PlistError::Kind::Binary: return "binary";
        case PlistError::Kind::TooLarge: return "too_large";
        case PlistError::Kind::Malformed: break;
    }
    return "malformed";
}

class Answer {
public:
    // The lines are copied into the overall list before the vector is moved into the reason; the
    // other way round, the copy could find it empty. The overall list thus follows the order of
    // the reasons and keeps repeats.
    void reason(std::string code, std::string text, std::string confidence, std::vector<std::string> evidence) {
        evidence_.insert(evidence_.end(), evidence.begin(), evidence.end());
        reasons_.push_back({{"code", std::move(code)},
                            {"text", std::move(text)},
                            {"confidence", std::move(confidence)},
                            {"evidence", std::move(evidence)}});
    }
    const json& reasons() const { return reasons_; }
    const std::vector<std::string>& evidence() const { return evidence_; }

private:
    json reasons_ = json::array();
    std::vector<std::string> evidence_;
};

// The caller's word applies to a confirmed match only; an inferred one keeps the confidence its
// match was given.
std::string item_confidence(const LaunchItem& item, const char* confirmed) {
    return item.match.confirmed ? confirmed : item.match.confidence;
}

}  // namespace

std::string process_line(const ProcessRecord& r) {
    return "pid " + std::to_string(r.pid) + " (" + r.name + "), parent " + std::to_string(r.ppid) + ", " + r.path;
}

// Null stands for unknown and false for a known no: an unreadable job file gives a null keepAlive,
// a readable one without the setting gives false. The conditions are an array in either case,
// empty unless keepAlive is "conditional".
json launch_item_json(const LaunchItem& item) {
    const bool read = item.job.has_value();
    json keep_alive = nullptr;
    json conditions = json::array();
    if (read) {
        switch (item.job->keep_alive) {
            case LaunchJob::KeepAlive::None: keep_alive = false; break;
            case LaunchJob::KeepAlive::Always: keep_alive = true; break;
            case LaunchJob::KeepAlive::Conditional:
                keep_alive = "conditional";
                conditions = item.job->keep_alive_conditions;
                break;
        }
    }
    auto optional_text = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
    return {
        {"label", read ? optional_text(item.job->label) : json(nullptr)},
        {"path", item.path},
        {"scope", item.scope},
        {"enabled", item.enabled ? json(*item.enabled) : json(nullptr)},
        {"keepAlive", keep_alive},
        {"keepAliveConditions", conditions},
        {"runAtLoad", read ? json(item.job->run_at_load) : json(nullptr)},
        {"program", read ? optional_text(item.job->program) : json(nullptr)},
        {"apple", item.apple},
        {"format", format_of(item)},
        {"relation", item.match.confirmed ? "confirmed" : "inferred"},
        {"confidence", item.match.confirmed ? std::string("high") : item.match.confidence},
        {"why", item.match.why},
    };
}

// Gives nothing when no process is listed. The groups hold pointers into processes, which must
// stay unchanged during the call.
std::optional<json> explain_still_running(const std::vector<ListedProcess>& processes,
                                          const std::vector<ProcessRecord>& table, const std::vector<LaunchItem>& items,
                                          bool bundle_id_known) {
    if (processes.empty()) return std::nullopt;
    std::vector<const ProcessRecord*> mains, helpers, launchd_helpers, xpc;
    // The groups overlap. An XPC helper is in both helpers and xpc, but is kept out of
    // launchd_helpers even when its parent is pid 1, so that it is explained once as an XPC
    // service and not also as a launchd child.
    for (const auto& p : processes) {
        if (p.role == "main") mains.push_back(&p.record);
        else {
            helpers.push_back(&p.record);
            if (p.record.ppid == 1 && !is_xpc(p.record)) launchd_helpers.push_back(&p.record);
        }
        if (is_xpc(p.record)) xpc.push_back(&p.record);
    }
    auto lines = [](const std::vector<const ProcessRecord*>& records, const std::string& prefix, std::size_t limit) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < records.size() && i < limit; ++i) out.push_back(prefix + process_line(*records[i]));
        return out;
    };

    Answer answer;
    // Every listed process lands in mains or helpers, so exactly one of these two reasons opens
    // the answer. Main processes are all quoted as evidence, helpers only up to ten.
    if (!mains.empty()) {
        answer.reason("main_process_running",
                      "The app's main process is still running. Closing a window does not quit a Mac app; many apps "
                      "keep running with no windows until you choose Quit (Command-Q).",
                      "high", lines(mains, "main process: ", mains.size()));
    } else if (!helpers.empty()) {
        answer.reason("helpers_without_main",
                      "No main process of the app is running, but helper processes of it are. They outlive the app on "
                      "purpose (background services) or were left behind.",
                      "high", lines(helpers, "helper without main: ", 10));
    }
    // An empty optional equals neither true nor false. Items known to be disabled are skipped
    // before this is called, which leaves only these two phrases.
    auto enabled_phrase = [](const LaunchItem& item) {
        return item.enabled == true ? "enabled" : "enabled state unknown";
    };
    for (const auto& item : items) {
        // An item whose enabled state is unknown stays in; only a known false drops it. The test
        // of item.job must precede the reads through it.
        if (item.scope != "user" || !item.job || item.job->keep_alive == LaunchJob::KeepAlive::None ||
            item.enabled == false)
            continue;
        const std::string label = label_of(item), keep = keep_alive_phrase(*item.job);
        // Searches the whole table, not just the app's processes, for an exact path match; the
        // first hit is the one quoted.
        const ProcessRecord* running = nullptr;
        if (item.job->program)
            for (const auto& r : table)
                if (r.path == *item.job->program) {
                    running = &r;
                    break;
                }
        std::vector<std::string> evidence = {"LaunchAgent " + label + " at " + item.path + ": " + keep + ", " +
                                             enabled_phrase(item)};
        // A running program raises the confidence: a confirmed match gets "high" here and "medium"
        // in the other branch, while an inferred one keeps its own here and drops to "low" there.
        if (running) {
            evidence.push_back("its program is running: " + process_line(*running));
            answer.reason("launch_agent_keepalive",
                          "A startup agent (" + label + ") is set to be kept alive by macOS (" + keep +
                              ") and its program is running now; if you quit it, launchd can start it again.",
                          item_confidence(item, "high"), std::move(evidence));
        } else {
            answer.reason("launch_agent_keepalive",
                          "A startup agent (" + label + ") is set to be kept alive by macOS (" + keep +
                              "); launchd may restart the app's background part whenever it exits.",
                          item.match.confirmed ? "medium" : "low", std::move(evidence));
        }
    }
    // Takes only items without KeepAlive, so no item gets both this reason and the previous one.
    for (const auto& item : items) {
        if (item.scope != "user" || !item.job || item.job->keep_alive != LaunchJob::KeepAlive::None ||
            !item.job->run_at_load || item.enabled == false)
            continue;
        const std::string label = label_of(item);
        answer.reason("login_agent",
                      "A startup agent (" + label +
                          ") launches at every login, so the app's background part is back after a restart or logout.",
                      item_confidence(item, "high"), {"LaunchAgent " + label + " at " + item.path + ": RunAtLoad is true"});
    }
    // Without a main process these helpers are already covered by helpers_without_main, so the
    // reason needs both groups.
    if (!launchd_helpers.empty() && !mains.empty())
        answer.reason("helpers_parented_to_launchd",
                      "Some helper processes are children of launchd (pid 1), not of the app, so quitting the app does "
                      "not stop them by itself. Background agents and services are normally started that way.",
                      "high", lines(launchd_helpers, "parent is launchd: ", 10));
    if (!xpc.empty())
        answer.reason("xpc_services",
                      "XPC services of the app are running. macOS starts these on demand and lets them exit when idle; "
                      "they are not a sign the app is stuck.",
                      "medium", lines(xpc, "XPC service: ", 10));
    // Neither the enabled state nor a readable job file is required here; an unreadable item
    // appears as "(no label)".
    for (const auto& item : items) {
        if (item.scope == "user") continue;
        const std::string label = label_of(item);
        answer.reason("system_launch_item",
                      "A system-level launch item (" + label +
                          ") matches this app. It is managed by macOS or an installer, not by your login, and Vorn will "
                          "not change it.",
                      item_confidence(item, "high"), {item.scope + " " + label + " at " + item.path});
    }

    // Chooses the summary. The app's own process and XPC services do not count as something that
    // keeps it alive: those two alone leave this false, and one login_agent reason makes it true.
    bool beyond = false;
    for (const auto& r : answer.reasons())
        if (r["code"] != "main_process_running" && r["code"] != "xpc_services") beyond = true;
    json not_known = {
        "Login Items added in System Settings (including background items registered by the app itself) cannot be "
        "read without scripting or private APIs, so they are not checked.",
        "Whether the app is set to keep running after its last window closes is an app setting macOS does not "
        "expose.",
        "What a running process is doing, or why it uses CPU, is not visible without profiling it.",
    };
    if (!bundle_id_known)
        not_known.push_back(
            "The app's bundle identifier could not be determined, so launch items and files were matched by name "
            "only.");
    return json{
        {"question", "Why does this app keep running after I close its window?"},
        {"summary", beyond ? "The app is running, and there is evidence of something that keeps parts of it alive "
                             "beyond a closed window."
                           : "The app's own process is still running; no startup agent or other mechanism that "
                             "restarts it was found."},
        {"reasons", answer.reasons()},
        {"evidence", answer.evidence()},
        {"notKnown", std::move(not_known)},
    };
}

// Quit actions are aimed at main processes, or at helpers under launchd when there is no main.
// Protection is checked only after that choice, so a protected main process yields no action and
// its helpers are not offered in its place.
json propose_dependency_actions(const std::vector<ListedProcess>& processes, const std::vector<LaunchItem>& items) {
    json out = json::array();
    std::vector<const ListedProcess*> targets;
    for (const auto& p : processes)
        if (p.role == "main") targets.push_back(&p);
    // Emptiness is tested once, before the loop, so adding the first helper does not stop the
    // rest, up to ten.
    if (targets.empty())
        for (const auto& p : processes)
            if (p.role == "helper" && p.record.ppid == 1 && targets.size() < 10) targets.push_back(&p);
    for (const ListedProcess* p : targets) {
        if (p->protected_reason) continue;
        out.push_back({{"kind", "optimize.quit"},
                       {"args", {{"pid", p->record.pid}, {"name", p->record.name}}},
                       {"class", "B"},
                       {"risk", "medium"},
                       {"reversible", false},
                       {"effect", "Asks the process to quit gracefully. Unsaved work in it may be lost."},
                       {"target", process_line(p->record)}});
    }
    for (const auto& item : items) {
        if (item.scope != "user" || item.apple) continue;
        if (!item.match.confirmed && item.match.confidence == "low") continue;
        // The label is required because it becomes the action's id. This line also guards the
        // reads through item.job on the next one.
        if (item.enabled == false || !item.job || !item.job->label) continue;
        if (item.job->keep_alive == LaunchJob::KeepAlive::None && !item.job->run_at_load) continue;
        // The doubled braces in args make an object with the key "id"; a single pair would make a
        // two-element array.
        out.push_back({{"kind", "optimize.startup.disable"},
                       {"args", {{"id", *item.job->label}}},
                       {"class", "B"},
                       {"risk", "low"},
                       {"reversible", true},
                       {"effect", "Stops this startup item from launching at login. Undo re-enables it."},
                       {"target", item.path}});
    }
    return out;
}

}  // namespace vorn
