// The history database behind one history handle.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

struct HistoryHandle;

struct OpenedHistory {
    std::shared_ptr<HistoryHandle> handle;
    std::optional<std::string> recovered_from;
};

// `location_json` is the {"path": …} object the app sends.
std::expected<OpenedHistory, std::string> open_history(std::string_view location_json, std::uint64_t now_ms);
// Stops the handle's recorder and waits for its thread.
void close_history(HistoryHandle& history);

}  // namespace vorn
