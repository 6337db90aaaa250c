// Naming the calling thread, as debuggers and process viewers show it. Best effort: a failure changes nothing.
#pragma once

namespace vorn::os {

// `name` is ASCII, at most 15 characters.
void set_current_thread_name(const char* name);

}  // namespace vorn::os
