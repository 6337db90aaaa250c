#include "history_store.h"

namespace vorn {

struct HistoryHandle {};

std::expected<OpenedHistory, std::string> open_history(std::string_view, std::uint64_t) {
    return std::unexpected(std::string("local history is not available in this build"));
}

void close_history(HistoryHandle&) {}

}  // namespace vorn
