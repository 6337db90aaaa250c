// A fresh folder under the system's temporary folder, removed with everything in it when the fixture ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vorn::test {

class TempDir {
public:
    TempDir() {
        auto base = std::filesystem::temp_directory_path();
#if defined(_WIN32)
        for (int i = 0;; ++i) {
            path_ = base / ("vorn-test-" + std::to_string(std::rand()) + "-" + std::to_string(i));
            if (std::filesystem::create_directory(path_)) break;
        }
#else
        std::string pattern = (base / "vorn-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes `path` the working folder for as long as it lives, then puts the old one back.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace vorn::test
