/*
 * Keeps one refusal per thread: a later note overwrites an untaken one.
 */
#include "os/sqlite_files.h"

namespace vorn::os {
namespace {

thread_local SqliteRefused t_refused;

}  // namespace

SqliteRefused take_sqlite_refusal() {
    SqliteRefused out = std::move(t_refused);
    // Moving leaves `why` set, so without this reset the next call would repeat it.
    t_refused = SqliteRefused{};
    return out;
}

void note_sqlite_refusal(SqliteRefusal why, std::string_view entry) {
    t_refused.why = why;
    t_refused.entry.assign(entry);
}

}  // namespace vorn::os
