// An append that the system takes only in part is cut back to the size the file had, by path and in a held
// folder: the file-size limit makes the write stop part way at a chosen byte, in a child process of its own.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "os/file_ops.h"
#include "temp_dir.h"

namespace vorn::os {
namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `body` in a child whose files may grow to `limit` bytes at most; true when it exited with 0.
template <class Body>
bool in_child_limited_to(rlim_t limit, Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(3);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AppendCutBack, AWriteStoppedPartWayLeavesTheFileAsFound) {
    vorn::test::TempDir dir;
    const std::string before = "{\"n\":1}\n";
    const std::string line = "{\"n\":2,\"text\":\"a line that does not fit\"}\n";
    for (bool held : {false, true}) {
        for (std::size_t room : {std::size_t{0}, std::size_t{1}, line.size() / 2, line.size() - 1}) {
            const std::string path = dir.path().string() + "/journal";
            { std::ofstream(path, std::ios::binary) << before; }
            bool failed_whole = in_child_limited_to(before.size() + room, [&] {
                FileOps& ops = default_file_ops();
                if (!held) return !ops.append(path, line, true);
                auto folder = ops.open_folder(dir.path().string());
                return folder && !ops.append_at(**folder, "journal", line, true, false);
            });
            EXPECT_TRUE(failed_whole) << "held " << held << ", room " << room;
            EXPECT_EQ(read_all(path), before) << "held " << held << ", room " << room;
        }
    }
}

TEST(AppendCutBack, TheLastByteTellsWhetherALineWasCut) {
    vorn::test::TempDir dir;
    FileOps& ops = default_file_ops();
    auto folder = ops.open_folder(dir.path().string());
    ASSERT_TRUE(folder);
    struct Case {
        std::string text;
        std::optional<char> last;
    };
    for (const Case& c : {Case{"", std::nullopt}, Case{"{}\n", '\n'}, Case{"{}\n{\"a", 'a'}}) {
        { std::ofstream(dir.path() / "j", std::ios::binary) << c.text; }
        auto last = ops.last_byte_at(**folder, "j");
        ASSERT_TRUE(last) << c.text;
        EXPECT_EQ(*last, c.last) << c.text;
    }
    EXPECT_EQ(ops.last_byte_at(**folder, "missing").error().kind, IoKind::NotFound);
    std::filesystem::create_directory(dir.path() / "sub");
    EXPECT_FALSE(ops.last_byte_at(**folder, "sub"));
}

}  // namespace
}  // namespace vorn::os
