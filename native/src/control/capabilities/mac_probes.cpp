// The capability rows of a macOS run outside the App Sandbox: one small read-only probe per row, strictly one
// after another. A probe that cannot run becomes a row status and a text, never an error.
#include <string>

#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/capabilities/capability_rows.h"
#include "control/capabilities/pmset_parse.h"

namespace vorn {
namespace {

using Run = std::expected<CommandOutput, std::string>;

// Tool output ends in a newline, so it is trimmed before being checked or quoted in a row: "501\n"
// from id becomes "501", which digits_only can then accept.
std::string trimmed(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

// Adds the separator only where the home path lacks one: "/Users/a" and ".Trash" give
// "/Users/a/.Trash", and a home of "/" gives "/.Trash". `rest` must not start with a slash, or the
// result would hold two.
std::string join_home(const std::string& home, std::string_view rest) {
    std::string out = home;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(rest);
    return out;
}

// Writable, not writable, or unknown when the test could not run.
std::optional<bool> probe_writable(PlatformProbe& probe, const std::string& path) {
    // The answer is the exit code alone, so a missing path and an error inside test both read as
    // "not writable". Only a run that could not take place at all gives the empty answer.
    Run run = probe.probe_run_command("/bin/test", {"-w", utf8_lossy(path)});
    if (!run) return std::nullopt;
    return run->code == 0;
}

// An empty value is written as null rather than left out, so the key is present in the detail and
// a reader can tell "not tested" from false.
nlohmann::json optional_bool(const std::optional<bool>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Pairs with dir_status_text, which gives nothing when no folder was looked at; that case becomes
// null in the detail.
nlohmann::json optional_text(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Asks ps for the engine's own process, the one pid certain to exist, so an answer without it
// means the listing cannot be relied on. The outcome is also handed back through `ps_ok`, which
// process_quit_row needs.
CapabilityRow process_list_row(PlatformProbe& probe, std::uint32_t pid, bool& ps_ok) {
    const std::string source = "/bin/ps -p <own pid> -o pid=";
    Run run = probe.probe_run_command("/bin/ps", {"-p", std::to_string(pid), "-o", "pid="});
    // Cleared before the first return, so every path other than the confirmed listing leaves it
    // false whatever the caller passed in.
    ps_ok = false;
    if (!run) return capability_row("process_list", "unsupported", "ps could not be run: " + run.error(), source);
    // Both tests are needed: a clean exit alone does not show that the pid was really printed.
    if (run->code == 0 && output_is_number(run->out, pid)) {
        ps_ok = true;
        CapabilityRow row = capability_row(
            "process_list", "supported", "Lists processes visible to this user; protected processes are listed read-only.",
            source);
        row.verification = "Own pid appears in the listing";
        return row;
    }
    return capability_row("process_list", "unknown",
                          "ps answered but did not list this process (exit " + std::to_string(run->code) +
                              "): " + trimmed(run->err),
                          source);
}

// Must run after process_list_row, whose verdict arrives as `ps_ok`. A quit is confirmed by
// listing the process again, so a working kill without a working ps is not enough for "supported".
CapabilityRow process_quit_row(PlatformProbe& probe, bool ps_ok) {
    const std::string source = "/bin/kill -l (lists signal names; no signal is sent)";
    Run run = probe.probe_run_command("/bin/kill", {"-l"});
    // Checked before `ps_ok`, so a kill that cannot run is reported as "unsupported" even when the
    // process list failed as well.
    if (!run) return capability_row("process_quit", "unsupported", "kill could not be run: " + run.error(), source);
    if (run->code == 0 && lists_term_signal(run->out)) {
        if (!ps_ok)
            return capability_row("process_quit", "unknown",
                                  "kill is present but the process list could not be verified, so a quit could not "
                                  "be verified.",
                                  source);
        CapabilityRow row = capability_row("process_quit", "supported",
                                           "Graceful TERM only on user-owned, non-protected apps; force quit is class "
                                           "C; quitting cannot be undone, only reopened.",
                                           source);
        row.verification = "Process is gone afterwards (re-listed)";
        return row;
    }
    return capability_row("process_quit", "unknown",
                          "kill answered unexpectedly (exit " + std::to_string(run->code) + ")", source);
}

// Guards the user id before it is joined into launchctl's "gui/" argument. Empty text is refused
// explicitly, because the loop alone would accept it.
bool digits_only(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Gathers all its evidence first (folder, user id, launchctl, write access) and only then picks a
// status. That way the detail can report each finding even when an earlier failure decides the
// row.
CapabilityRow startup_items_row(PlatformProbe& probe, const std::optional<std::string>& home) {
    std::optional<DirStatus> agents;
    std::string agents_dir;
    if (home) {
        agents_dir = join_home(*home, "Library/LaunchAgents");
        agents = probe.probe_list_dir(agents_dir);
    }
    std::optional<std::string> uid;
    // A failed run, a non-zero exit and text that is not a plain number all leave `uid` empty; the
    // row then says "unknown" and launchctl is not run.
    if (Run id = probe.probe_run_command("/usr/bin/id", {"-u"}); id && id->code == 0) {
        std::string text = trimmed(id->out);
        if (digits_only(text)) uid = std::move(text);
    }
    // Two layers: the outer optional is empty when launchctl was not asked, while the inner result
    // holds an error when it was asked but could not run.
    std::optional<Run> launchctl;
    bool answered = false;
    if (uid) {
        // For user id 501 the target is "gui/501", the per-user form that the probe's allow-list
        // accepts.
        launchctl = probe.probe_run_command("/bin/launchctl", {"print-disabled", "gui/" + *uid});
        // The exit code is not trusted alone; the output must also contain the phrase "disabled
        // services". The tests run left to right, so the code and output are read only after the
        // run is known to have succeeded.
        answered = *launchctl && (*launchctl)->code == 0 &&
                   (*launchctl)->out.find("disabled services") != std::string::npos;
    }
    // Goes into the detail only. A folder that is not writable does not change the status, since
    // disabling works through launchctl and not through file edits.
    std::optional<bool> writable;
    if (home) writable = probe_writable(probe, agents_dir);

    const std::string source =
        "/bin/launchctl print-disabled gui/<uid>; list ~/Library/LaunchAgents; /bin/test -w";
    const std::string scope =
        "User LaunchAgents only (XML plists); Apple items are read-only; the Login Items list is not managed. "
        "Disabling uses launchctl, not file edits.";
    const std::string verified = "launchctl print-disabled shows the new state";
    CapabilityRow row;
    // The order of these branches matters. `launchctl` holds a value only when `uid` does, and
    // `agents` only when `home` does, so each branch makes the dereference in the next ones valid.
    // Moving the `home` test below the switch would read an empty optional.
    if (!uid) {
        row = capability_row("startup_items", "unknown",
                             "Could not read the user id (id -u), so launchctl was not asked.", source);
    } else if (!*launchctl) {
        row = capability_row("startup_items", "unsupported", "launchctl could not be run: " + launchctl->error(),
                             source);
    } else if (!answered) {
        row = capability_row("startup_items", "unknown", "launchctl did not answer print-disabled as expected.",
                             source);
    } else if (!home) {
        row = capability_row("startup_items", "unknown", "No home directory.", source);
    } else {
        switch (agents->kind) {
            // A missing folder still counts as supported: launchctl has answered by this point,
            // and there are simply no user agents to manage.
            case DirStatus::Kind::Missing:
                row = capability_row("startup_items", "supported",
                                     "launchctl answers; ~/Library/LaunchAgents does not exist, so there is nothing "
                                     "to manage yet. " + scope,
                                     source);
                row.verification = verified;
                break;
            case DirStatus::Kind::NotADirectory:
                row = capability_row("startup_items", "unknown", "~/Library/LaunchAgents is not a directory.", source);
                break;
            case DirStatus::Kind::Refused:
                row = capability_row("startup_items", "needs_permission",
                                     "~/Library/LaunchAgents cannot be listed (" + agents->error + ").", source);
                // Names the permission that goes with "needs_permission"; the limitation carries
                // the system's own text for the refusal.
                row.requires_ = {"file_access"};
                break;
            case DirStatus::Kind::Listable:
                row = capability_row("startup_items", "supported", scope, source);
                row.verification = verified;
                break;
        }
    }
    // Set after the branches because each of them replaces the whole row; set earlier, these
    // fields would be lost. They therefore apply to every outcome, including "unknown".
    row.reversible = true;
    row.detail = nlohmann::json{{"launchAgentsDir", optional_text(dir_status_text(agents))},
                                {"launchAgentsWritable", optional_bool(writable)},
                                {"launchctlAnswered", answered}};
    return row;
}

// Judges the Trash from a listing and an access check, without creating or moving anything. Both
// run whenever a home folder is known, so the detail can show, for example, a refused listing next
// to a successful access check.
CapabilityRow trash_row(PlatformProbe& probe, const std::optional<std::string>& home) {
    std::optional<DirStatus> trash;
    std::optional<bool> writable;
    if (home) {
        const std::string dir = join_home(*home, ".Trash");
        trash = probe.probe_list_dir(dir);
        writable = probe_writable(probe, dir);
    }
    const std::string source = "list ~/.Trash + /bin/test -w ~/.Trash (no probe file is created in the Trash)";
    CapabilityRow row;
    // `trash` is empty exactly when there is no home folder, so the switch below can dereference
    // it.
    if (!trash) {
        row = capability_row("cleanup_trash", "unknown", "No home directory.", source);
    } else {
        switch (trash->kind) {
            // Unlike a missing LaunchAgents folder, this is "unknown": moves need the Trash
            // itself, and nothing here has shown that it can be used.
            case DirStatus::Kind::Missing:
                row = capability_row("cleanup_trash", "unknown",
                                     "~/.Trash does not exist yet; the OS creates it on demand. Not tested.", source);
                break;
            case DirStatus::Kind::NotADirectory:
                row = capability_row("cleanup_trash", "unsupported", "~/.Trash is not a directory.", source);
                break;
            case DirStatus::Kind::Refused:
                row = capability_row("cleanup_trash", "needs_permission",
                                     "macOS refuses to list ~/.Trash for this process (" + trash->error +
                                         "); this usually means Full Disk Access is not granted. Whether a move "
                                         "would succeed was not tested because probes never write into the Trash.",
                                     source);
                // A refused listing asks for Full Disk Access, while a listable but unwritable
                // Trash asks for plain file access; the two need different action from the user.
                row.requires_ = {"full_disk_access"};
                row.verification = "Free space measured before and after";
                break;
            case DirStatus::Kind::Listable:
                // Compares the optional with true, so both false and "the check could not run"
                // take the other branch. Testing the optional alone would wrongly accept a stored
                // false.
                if (writable == true) {
                    row = capability_row("cleanup_trash", "supported",
                                         "Moves go to ~/.Trash by rename and are undone with Vorn's own undo (Finder "
                                         "Put Back is not offered). Moving frees no space until the Trash is emptied.",
                                         source);
                    row.verification = "Free space measured before and after";
                } else {
                    row = capability_row("cleanup_trash", "needs_permission",
                                         "~/.Trash is listable but the OS reports it is not writable (or the check "
                                         "could not run).",
                                         source);
                    row.requires_ = {"file_access"};
                }
                break;
        }
    }
    // As in startup_items_row, these come last because every branch assigns a fresh row.
    row.reversible = true;
    row.detail = nlohmann::json{{"trashDir", optional_text(dir_status_text(trash))},
                                {"trashWritableByAccessCheck", optional_bool(writable)}};
    return row;
}

// Infers the permission from whether one protected folder can be listed. Only a successful listing
// or a refusal counts as evidence; no home folder, a missing folder or something that is not a
// folder all fall through to "unknown".
CapabilityRow full_disk_access_row(PlatformProbe& probe, const std::optional<std::string>& home) {
    const std::string source = "list ~/Library/Safari (a folder macOS protects with Full Disk Access)";
    std::optional<DirStatus> status;
    if (home) status = probe.probe_list_dir(join_home(*home, "Library/Safari"));
    if (status && status->kind == DirStatus::Kind::Listable)
        return capability_row("full_disk_access", "supported",
                              "A protected folder could be listed, so Full Disk Access appears granted. Observation "
                              "only; macOS offers no direct query.",
                              source);
    if (status && status->kind == DirStatus::Kind::Refused) {
        CapabilityRow row = capability_row(
            "full_disk_access", "needs_permission",
            "A protected folder could not be listed (" + status->error +
                "). Grant Full Disk Access in System Settings, Privacy and Security, to enable protected locations.",
            source);
        row.requires_ = {"full_disk_access"};
        return row;
    }
    return capability_row("full_disk_access", "unknown",
                          "The protected folder used for the check is missing, so Full Disk Access cannot be observed.",
                          source);
}

// The one row here whose evidence comes from the battery reader instead of a tool or a folder. No
// battery is a definite "unsupported", whereas a failed reading says nothing about the hardware
// and gives "unknown".
CapabilityRow battery_row(PlatformProbe& probe) {
    const std::string source = "battery reader (IOKit)";
    const BatteryCharge reading = probe.probe_battery_percent();
    switch (reading.kind) {
        case BatteryCharge::Kind::Charge: {
            CapabilityRow row = capability_row(
                "battery", "supported", "Charge and state only; Vorn does not claim battery health or wear.", source);
            // A battery can be present without a usable percent; the row stays "supported" and the
            // percent becomes null.
            row.detail = nlohmann::json{
                {"percent", reading.percent ? nlohmann::json(*reading.percent) : nlohmann::json(nullptr)}};
            return row;
        }
        case BatteryCharge::Kind::NoBattery:
            return capability_row("battery", "unsupported", "No battery detected (desktop Mac).", source);
        // Leaves the switch for the shared return below, which quotes the reader's error text.
        case BatteryCharge::Kind::Failed: break;
    }
    return capability_row("battery", "unknown", "The battery query failed: " + reading.error, source);
}

// The status depends on what could be parsed, not on pmset's exit code, which is not looked at.
CapabilityRow thermal_row(PlatformProbe& probe) {
    const std::string source = "/usr/bin/pmset -g therm";
    Run run = probe.probe_run_command("/usr/bin/pmset", {"-g", "therm"});
    if (!run) return capability_row("thermal_state", "unsupported", "pmset could not be run: " + run.error(), source);
    // Both streams are parsed, since the readable text may be on either. The newline between them
    // keeps the last line of one from merging with the first line of the other.
    const PmsetThermState state = parse_pmset_therm_state(run->out + "\n" + run->err);
    // Any single note or value is enough to show that pmset reports thermal state. The CPU count
    // helps here but plays no part in `limited` below.
    if (!state.notes.empty() || state.cpu_speed_limit || state.cpu_scheduler_limit || state.cpu_available_cpus) {
        CapabilityRow row = capability_row(
            "thermal_state", "supported",
            "Reports only whether the OS has recorded a CPU speed limit. It is not a temperature and not a sensor "
            "reading.",
            source);
        // 100 means no limit, and an absent value does not count as one. A speed limit of 80 with
        // no scheduler value gives limited true, with cpuSpeedLimit 80 and schedulerLimit null;
        // 100 for both gives just limited false.
        const bool limited = (state.cpu_speed_limit && *state.cpu_speed_limit < 100) ||
                             (state.cpu_scheduler_limit && *state.cpu_scheduler_limit < 100);
        auto number = [](const std::optional<std::uint32_t>& v) {
            return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
        };
        row.detail = limited ? nlohmann::json{{"limited", true},
                                              {"cpuSpeedLimit", number(state.cpu_speed_limit)},
                                              {"schedulerLimit", number(state.cpu_scheduler_limit)}}
                             : nlohmann::json{{"limited", false}};
        return row;
    }
    return capability_row("thermal_state", "unknown",
                          "pmset -g therm gave no readable thermal state (" +
                              (state.errors.empty() ? std::string("no output") : state.errors.front()) +
                              "). Without it no thermal claim is made.",
                          source);
}

}  // namespace

// Appends to `rows` without clearing it, in a fixed order. The caller must already have
// established that the process is not sandboxed, because the first row states that without probing
// for it.
void probe_mac_capabilities(PlatformProbe& probe, std::vector<CapabilityRow>& rows) {
    rows.push_back(capability_row("app_sandbox", "supported",
                                  "Not sandboxed: control can work. This only says Vorn is outside the App Sandbox, "
                                  "not that any control is allowed.",
                                  "env APP_SANDBOX_CONTAINER_ID unset and home is not under /Library/Containers/"));
    const std::uint32_t pid = probe.probe_current_pid();
    // Filled by process_list_row and read by process_quit_row, so those two calls must stay in
    // this order.
    bool ps_ok = false;
    rows.push_back(process_list_row(probe, pid, ps_ok));
    rows.push_back(process_quit_row(probe, ps_ok));
    // Read once and shared by the three folder-based rows, so they all judge the same home folder.
    const std::optional<std::string> home = probe.probe_home_dir();
    rows.push_back(startup_items_row(probe, home));
    rows.push_back(trash_row(probe, home));
    rows.push_back(full_disk_access_row(probe, home));

    // One pmset -g answer serves the power settings and the low power mode.
    const std::string pmset_source = "/usr/bin/pmset -g";
    Run pmset = probe.probe_run_command("/usr/bin/pmset", {"-g"});
    const bool answered = pmset && pmset->code == 0;
    // Without a good answer the settings stay empty. Code below must therefore test `answered` as
    // well to tell "no answer" from "an answer with no settings".
    const PmsetSettings settings = answered ? parse_pmset_settings(pmset->out) : PmsetSettings{};
    if (answered && !settings.empty())
        rows.push_back(capability_row("power_settings_read", "supported",
                                      "Read-only view of pmset -g; nothing is changed.", pmset_source));
    else if (!pmset)
        rows.push_back(capability_row("power_settings_read", "unsupported", "pmset could not be run: " + pmset.error(),
                                      pmset_source));
    else
        rows.push_back(capability_row("power_settings_read", "unknown",
                                      "pmset answered without readable settings (exit " + std::to_string(pmset->code) +
                                          "): " + trimmed(pmset->err),
                                      pmset_source));

    // Empty both when pmset gave no answer and when its answer has no matching line; the branches
    // below separate these cases.
    const std::optional<bool> low_power = answered ? low_power_flag(settings) : std::nullopt;
    if (low_power) {
        CapabilityRow row = capability_row("low_power_mode_state", "supported", "Reading only.", pmset_source);
        row.detail = nlohmann::json{{"lowPowerMode", *low_power}};
        // The row is moved, so its detail has to be filled in before this point.
        rows.push_back(std::move(row));
    } else if (answered && !settings.empty()) {
        rows.push_back(capability_row("low_power_mode_state", "unsupported",
                                      "This Mac's pmset output has no lowpowermode or powermode line, so the state "
                                      "cannot be read.",
                                      pmset_source));
    } else if (answered) {
        // pmset did answer; what it printed held no setting at all, so say that rather than "no answer".
        rows.push_back(capability_row("low_power_mode_state", "unknown",
                                      "pmset answered, but no setting could be read from its output (no lowpowermode "
                                      "or powermode line), so the state cannot be read.",
                                      pmset_source));
    } else if (!pmset) {
        // The error text exists only when the run failed and the exit code only when it succeeded,
        // so this test has to come before the final branch reads the code.
        rows.push_back(capability_row("low_power_mode_state", "unknown", "pmset could not be run: " + pmset.error(),
                                      pmset_source));
    } else {
        rows.push_back(capability_row("low_power_mode_state", "unknown",
                                      "pmset did not answer (exit " + std::to_string(pmset->code) + ").",
                                      pmset_source));
    }

    // A readable low power state is taken as the sign that this Mac has the mode, leaving only the
    // administrator rights missing. With no readable state, including when pmset failed, the row
    // says "unsupported".
    CapabilityRow change = capability_row(
        "power_mode_change", low_power ? "needs_permission" : "unsupported",
        "Changing low power mode with pmset requires administrator rights. Vorn has no privileged helper and does not "
        "ask for a password, so this control is not offered.",
        "/usr/bin/pmset -g (read only); no write was attempted");
    // These three fields are set for both statuses, so even an "unsupported" row names the rights
    // it would need.
    change.requires_ = {"administrator_privileges"};
    change.reversible = true;
    change.verification = "Re-read pmset -g after the change";
    rows.push_back(std::move(change));

    rows.push_back(battery_row(probe));
    rows.push_back(thermal_row(probe));
}

}  // namespace vorn
