/*
 * Routes one cleanup action word to its handler and returns the handler's reply text. Work flows
 * from the request to the store layout, then, for the words that change files, through the cleanup
 * lock to the handler. Errors from any of these steps become the reply at once.
 */
#include "control/cleanup/cleanup.h"

#include "control/cleanup/categories.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/cleanup_lock.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/duplicates.h"
#include "control/cleanup/execute.h"
#include "control/cleanup/preview.h"
#include "control/cleanup/purge.h"
#include "control/cleanup/run_history.h"
#include "control/cleanup/undo.h"
#include "control/cleanup/scan.h"
#include "control/mod.h"

namespace vorn {

std::string cleanup_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs) {
    using namespace cleanup;
    // Answered before the store layout is built, because the rows depend on home alone.
    if (action == "categories") {
        auto home = home_dir(request);
        if (!home) return control_error_envelope(home.error());
        return finish_ok_answer({{"categories", category_rows(*home)}});
    }
    auto paths = cleanup_paths(request, static_cast<std::int64_t>(now_secs));
    if (!paths) return control_error_envelope(paths.error());
    if (action == "scan") return scan_cleanup(*paths, request);
    if (action == "duplicates") return find_duplicates(*paths, request);
    if (action == "preview") return preview_cleanup(*paths, request);
    if (action == "history") return cleanup_history(*paths, request, os::default_file_ops());
    if (action == "purge_preview") return purge_cleanup(*paths, request, PurgeStep::Preview, system_cleanup_io());
    if (action == "execute" || action == "undo" || action == "purge") {
        // The lock object lives until this block returns, so the handler runs wholly under it and
        // two changing requests cannot interleave. "purge_preview" shares its handler with "purge"
        // but runs without the lock.
        auto lock = take_cleanup_lock(*paths->cleanup_folder);
        if (!lock) return std::move(lock.error());
        if (action == "execute") return execute_cleanup(*paths, request, system_cleanup_io());
        if (action == "undo") return undo_cleanup(*paths, request, system_cleanup_io());
        return purge_cleanup(*paths, request, PurgeStep::Purge, system_cleanup_io());
    }
    return unknown_op_reply("cleanup", action);
}

}  // namespace vorn
