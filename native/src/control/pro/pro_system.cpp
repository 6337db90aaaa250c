/*
 * Forwards each question to the `os` layer, so that the operations above depend on one replaceable
 * object. Process and disk lists come from a reader created for each call, while the folder reader
 * and the default instance are created once and shared.
 */
#include "control/pro/pro_system.h"

#include <chrono>

namespace vorn::pro {

std::expected<os::FileStatus, os::DirError> ProSystem::status(const std::string& path, bool follow) {
    return os::file_status(path, follow);
}

std::expected<std::string, os::DirError> ProSystem::canonical(const std::string& path) {
    return os::canonical_path(path);
}

bool ProSystem::folder_writable(const std::string& dir) { return os::folder_writable(dir); }

std::vector<std::string> ProSystem::process_names() {
    auto reader = os::new_system_info_reader();
    reader->refresh_processes();
    std::vector<std::string> names;
    names.reserve(reader->processes().size());
    for (const auto& p : reader->processes()) names.push_back(p.name);
    return names;
}

std::vector<os::DiskInfo> ProSystem::disks() {
    auto reader = os::new_system_info_reader();
    reader->refresh_disks();
    return reader->disks();
}

os::DirReader& ProSystem::dir_reader() {
    // The static pointer keeps the reader alive, so the returned reference stays valid between
    // calls; its first initialization is thread-safe by the language.
    static const std::shared_ptr<os::DirReader> reader = os::system_dir_reader();
    return *reader;
}

// The starting point of a steady clock is arbitrary, so only differences between two readings mean
// anything.
std::int64_t ProSystem::monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ProSystem& default_pro_system() {
    static ProSystem system;
    return system;
}

}  // namespace vorn::pro
