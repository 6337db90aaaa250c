/*
 * Lists the executables of running processes by resolving the exe link of numeric folders in
 * /proc, with an empty list when /proc cannot be opened.
 */
#include "os/process_paths.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>

namespace vorn::os {

std::vector<std::string> running_executable_paths() {
    std::vector<std::string> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* ent = ::readdir(proc)) {
        const char* name = ent->d_name;
        bool pid = *name != '\0';
        for (const char* p = name; *p; ++p)
            if (*p < '0' || *p > '9') pid = false;
        if (!pid) continue;
        std::string link = std::string("/proc/") + name + "/exe";
        char buf[PATH_MAX];
        ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
        // A process that ended or whose link may not be read is skipped, and so is a path that
        // fills the buffer: readlink cuts silently and adds no terminator.
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) continue;
        std::string path(buf, static_cast<std::size_t>(n));
        // An executable replaced while running reads " (deleted)"; its old path is still the one that ran.
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            path.resize(path.size() - kDeleted.size());
        out.push_back(std::move(path));
    }
    ::closedir(proc);
    return out;
}

}  // namespace vorn::os
