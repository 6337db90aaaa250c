// Where the runner finds the app: always beside the program itself, never relative to the working folder.
#pragma once

#include <filesystem>

namespace vorn::runner {

struct AppFiles {
    std::filesystem::path dataFolder;  // "data" beside the program
    std::filesystem::path appLibrary;  // the compiled app inside it
};

// `programPath` is the fully resolved path of the running program.
AppFiles appFilesFor(const std::filesystem::path& programPath);

// The running program's resolved path (empty when the system cannot say).
std::filesystem::path runningProgramPath();

}  // namespace vorn::runner
