#include "control/cleanup/cleanup.h"

#include "control/cleanup/categories.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/scan.h"
#include "control/mod.h"

namespace vorn {

std::string cleanup_request(std::string_view action, const nlohmann::json& request, std::uint64_t now_secs) {
    using namespace cleanup;
    if (action == "categories") {
        auto home = home_dir(request);
        if (!home) return control_error_envelope(home.error());
        return finish_ok_answer({{"categories", category_rows(*home)}});
    }
    auto paths = cleanup_paths(request, static_cast<std::int64_t>(now_secs));
    if (!paths) return control_error_envelope(paths.error());
    if (action == "scan") return scan_cleanup(*paths, request);
    return unknown_op_reply("cleanup", action);
}

}  // namespace vorn
