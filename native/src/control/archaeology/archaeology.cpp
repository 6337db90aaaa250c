/*
 * Routes one archaeology request to its handler and supplies the run environment. The public entry
 * passes a default ArchaeologyEnv, while archaeology_dispatch takes the one it is given. Tests run
 * in a fixed order: cancel, unknown action, data folder, then the store folder, which is not
 * opened here for the leftovers search.
 */
#include "control/archaeology/archaeology.h"

#include "control/archaeology/compare.h"
#include "control/archaeology/dispatch.h"
#include "control/archaeology/leftovers.h"
#include "control/archaeology/run_gate.h"
#include "control/archaeology/snapshot.h"
#include "control/archaeology/store.h"
#include "control/mod.h"

namespace vorn {

std::string handle_archaeology_request(std::string_view action, const nlohmann::json& request) {
    return archaeology::archaeology_dispatch(action, request, archaeology::ArchaeologyEnv{});
}

}  // namespace vorn

namespace vorn::archaeology {

std::string archaeology_dispatch(std::string_view action, const nlohmann::json& request, const ArchaeologyEnv& env) {
    using nlohmann::json;
    if (action == "cancel") {
        const bool running = archaeology_runs().request_cancel();
        return finish_ok_answer(json{{"cancelRequested", running}, {"running", running}});
    }
    // Unknown actions are refused before "dataDir" is parsed, so they get this reply even when
    // that field is missing or bad.
    if (action != "list" && action != "snapshot" && action != "compare" && action != "leftovers")
        return unknown_op_reply("archaeology", action);
    auto data_dir = parse_data_dir(request);
    if (!data_dir) return control_error_envelope("bad_request", std::move(data_dir.error()));
    // Must precede open_archaeology_dir, so that a store that cannot be opened does not fail the
    // leftovers search here.
    if (action == "leftovers") return find_leftovers(*data_dir, request, env);
    auto dir = open_archaeology_dir(*data_dir, env.store_files());
    if (!dir) return control_error_envelope("io", std::move(dir.error()));
    if (action == "snapshot") return take_archaeology_snapshot(*data_dir, *dir, request, env);
    if (action == "compare") return compare_archaeology_snapshots(*dir, request);
    // Just "list" is left at this point, because the test above refused other names.
    auto entries = load_archaeology_index(*dir);
    if (!entries) return control_error_envelope("io", std::move(entries.error()));
    return finish_ok_answer(json{{"snapshots", snapshot_list_rows(*entries)},
                                 {"retention", {{"max", kSlots}, {"kept", entries->size()}}}});
}

}  // namespace vorn::archaeology
