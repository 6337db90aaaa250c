// The executable paths of the running processes, for telling whether an application is running.
// Reads a fresh process list on every call; safe from several threads.
#pragma once

#include <string>
#include <vector>

namespace vorn::os {

// One UTF-8 path per process whose executable can be read (others are left out), in no particular order.
// Linux: /proc/<pid>/exe; Windows: QueryFullProcessImageNameW over a process snapshot.
std::vector<std::string> running_executable_paths();

}  // namespace vorn::os
