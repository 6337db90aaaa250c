// Sweeps of big folders taken a part per request. A folder's listing is read a bounded number of names at a
// time, and where one request stopped the next goes on, until the listing ends and the next request starts a
// fresh one; so a folder of any size costs each request only its part, and every name is met in turn.
//
// The place is kept in this process, per sweep and folder (its volume and file id), for a few folders at a
// time: a folder whose listing ends within one part (every folder of ordinary size) keeps nothing open. The
// names handed out are only names: a caller judges each through its own held folder, as if just listed.
// Safe from several threads.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_ops.h"

namespace vorn::os {

// The next `limit` names at most of `dir`'s listing for the sweep `sweep`, read through `ops`, going on from
// where the previous call for the same sweep and folder stopped. A listing at its end gives back the names it
// still had and is let go, so the following call starts from the beginning again.
std::expected<std::vector<std::string>, IoError> next_names(FileOps& ops, Folder& dir, std::string_view sweep,
                                                            std::size_t limit);

}  // namespace vorn::os
