// Window-bounded forms of the history store's series reads: the same fixed statements, stepped only until the
// first row at or after the window's end, so a window deep in the past does not read the rest of the history.
// The rows returned are exactly those of the store's query with the rows at or after the end dropped.
//
// Same threading rules as the store's queries: the caller guards the connection.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "history_db.h"
#include "history_queries.h"

namespace vorn {

// query_series for from_ms <= t < before_ms.
HistoryResult<std::vector<SeriesPoint>> query_series_before(HistoryDb& db, SeriesStatement statement,
                                                            std::int64_t from_ms, std::int64_t before_ms);
// query_disk_series for from_ms <= t < before_ms.
HistoryResult<std::vector<DiskPoint>> query_disk_series_before(HistoryDb& db, std::string_view mount,
                                                               std::int64_t from_ms, std::int64_t before_ms);

// The exclusive SQL bound just past an inclusive end: end + 1 without wrapping, clamped to the signed range.
std::int64_t sql_bound_after(std::uint64_t inclusive_end);

}  // namespace vorn
