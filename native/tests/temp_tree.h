// A fixture folder tree in a fresh temporary folder, removed when the fixture goes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vorn::test {

// Makes a uniquely named folder at construction, lets tests fill it by paths relative to its root,
// and deletes the tree in the destructor. The writers create missing parent folders first, so a
// test can name a nested file straight away. Copying is deleted because two owners would both
// remove the same folder.
class TempTree {
public:
    TempTree() {
        static std::atomic<int> seq{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The counter runs across the whole process: its first tree, made in test Scan, is
        // vorn-tree-Scan-0, then the process id where that is added. Outside a running test the
        // info is null and x stands in.
        std::string name = std::string("vorn-tree-") + (info ? info->name() : "x") + "-" + std::to_string(seq++);
#ifndef _WIN32
        name += "-" + std::to_string(::getpid());
#endif
        root_ = std::filesystem::temp_directory_path() / name;
        // The counter restarts at 0 in each process, so a name can come back; leftovers of an
        // earlier run must not show up in this tree.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TempTree() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would end the process.
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::string str() const { return root_.string(); }
    std::string path(const std::string& rel) const { return (root_ / std::filesystem::path(rel).make_preferred()).string(); }

    void dir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }
    // A file of `size` bytes whose content is `fill` repeated.
    void file(const std::string& rel, std::size_t size, char fill = 'x') const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        std::ofstream out(root_ / rel, std::ios::binary);
        out << std::string(size, fill);
    }
    void text(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }

private:
    std::filesystem::path root_;
};

}  // namespace vorn::test
