// Opening a file that the engine writes in place (a journal it appends to or cuts short): never through a
// final link, never waiting on a FIFO or device, never taking a terminal, and only a regular file with one
// name, judged on the opened descriptor so that nothing swapped in after the check is written. Safe from any
// thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::os {

// Why a file was not opened: the errno to classify it by and the sentence to show.
struct InPlaceRefusal {
    int error = 0;
    std::string message;
};

// Opens `path` for writing with `flags` (O_APPEND, O_CREAT, …) added to O_WRONLY (or O_RDWR when `flags` holds
// it), and `mode` for a new file.
// Answers the descriptor, blocking again, of a regular file with a single link; the caller closes it. A link
// at the name fails with ELOOP, a folder with EISDIR, a FIFO, device or socket with EINVAL, and a file with a
// second name (a hard link) with EMLINK, each with a sentence that says what stands at the name; any other
// failure carries the system's own text.
std::expected<int, InPlaceRefusal> open_in_place(const std::filesystem::path& path, int flags, unsigned mode = 0);
// The same for the entry `name` of the folder open as `dir_fd`, so that a folder on the way swapped after it
// was opened cannot redirect the write.
std::expected<int, InPlaceRefusal> open_in_place_at(int dir_fd, const char* name, int flags, unsigned mode = 0);

}  // namespace vorn::os
