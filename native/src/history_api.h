// History requests: reads one request and answers it on an open history.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "history_store.h"

namespace vorn {

std::expected<nlohmann::json, std::string> run_history_request(HistoryHandle& history, std::string_view request,
                                                               std::uint64_t now_ms);

}  // namespace vorn
