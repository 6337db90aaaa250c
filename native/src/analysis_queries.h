// Window-bounded forms of the history store's series reads. The store's own reads run from a start time to
// the newest row; an analysis of an old window would read the whole later history only to drop it. These
// give the same rows as the store's reads cut at `to_ms` (included). The caller holds the connection.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "history_db.h"
#include "history_queries.h"

namespace vorn {

enum class SeriesKind { Cpu, Memory, Swap };

// Rows with from_ms <= ts_ms <= to_ms (unsigned bounds, saturated), oldest first.
HistoryResult<std::vector<SeriesPoint>> query_series_between(HistoryDb& db, SeriesKind kind, std::uint64_t from_ms,
                                                             std::uint64_t to_ms);
HistoryResult<std::vector<DiskPoint>> query_disk_series_between(HistoryDb& db, std::string_view mount,
                                                                std::uint64_t from_ms, std::uint64_t to_ms);

}  // namespace vorn
