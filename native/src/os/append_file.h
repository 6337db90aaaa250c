// Appending to a journal file and cutting a torn tail off it, each forced to stable storage before it
// returns. Both open without following a final link and without blocking, and write only into a regular file
// with a single name, judged on the opened handle; anything else fails with a sentence that says what stands
// at the name. The cut goes through that handle. Safe from several threads; two appenders of one file must
// agree on a lock of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "os/file_system.h"

namespace vorn::os {

// Appends `data` in one write at the end of the file, creating it when missing (readable by its owner and,
// where the system has groups, its group), then flushes the file to the disk.
std::expected<void, FsError> append_durable(const std::filesystem::path& path, std::string_view data);

// Cuts the file to its first `size` bytes and flushes it.
std::expected<void, FsError> truncate_durable(const std::filesystem::path& path, std::uint64_t size);

}  // namespace vorn::os
