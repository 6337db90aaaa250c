#include "os/file_status.h"
#include "os/rename_no_replace.h"

namespace vorn::os {

std::expected<std::string, std::error_code> rename_to_free_name(const std::string& from,
                                                                const std::function<std::string(int)>& name_at,
                                                                int attempts) {
    for (int n = 1; n <= attempts; ++n) {
        std::string to = name_at(n);
        const std::error_code ec = rename_no_replace(from, to);
        if (!ec) return to;
        // The platforms give different codes for a taken name (a folder or a link there among them), so the
        // entry itself is asked about, without following it.
        if (ec == std::errc::file_exists || file_status(to, false)) continue;
        return std::unexpected(ec);
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace vorn::os
