// The journals the engine appends to (an action's journal, a cleanup run's journal) against what a program of
// the same user can put at the journal's name after the engine read it and before it writes: a link to a file
// outside, a second name (a hard link) of a file outside, a FIFO. Each write answers at once with an error that
// says what stands there, and the file outside keeps its bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "control/actions/busy.h"
#include "control/actions/journal.h"
#include "control/cleanup/run_journal.h"
#include "os/file_ops.h"
#include "temp_dir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

const std::string kOutsideBytes = "the user's own file, which no journal write may touch\n";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

enum class Plant { Link, HardLink, Fifo };

// Puts `kind` at `journal` in place of the journal.
void plant(Plant kind, const fs::path& journal, const fs::path& outside) {
    fs::remove(journal);
    switch (kind) {
        case Plant::Link: fs::create_symlink(outside, journal); break;
        case Plant::HardLink: fs::create_hard_link(outside, journal); break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); break;
    }
}

struct Outcome {
    bool ok = true;
    std::string message;
};

// The write's outcome, or a failure when it does not come: a writer held by a FIFO is let go then (a reader
// opens it), so that the run goes on.
Outcome answer_or_fail(const std::function<Outcome()>& write, const fs::path& journal) {
    auto task = std::make_shared<std::packaged_task<Outcome()>>(write);
    auto answer = task->get_future();
    std::thread worker([task] { (*task)(); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer: the write waits on what stands at the journal's name";
        int fd = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        answer.wait();
        if (fd >= 0) ::close(fd);
    }
    worker.join();
    return answer.get();
}

// One way the engine writes a journal: `prepare` makes the journal in `dir` and reads it as the engine does
// before it writes, answering the journal's path; `write` then writes it, with `planted` called first, at
// the moment between the read and the write.
struct Writer {
    const char* label;
    std::function<fs::path(const fs::path& dir)> prepare;
    std::function<Outcome(const fs::path& dir, const std::function<void()>& planted)> write;
};

// Plants just before the first write of the journal reaches the disk.
class PlantingJournalIo : public actions::JournalIo {
public:
    explicit PlantingJournalIo(std::function<void()> planted) : planted_(std::move(planted)) {}
    std::expected<void, os::IoError> append(const os::StateFolder& folder, const std::string& name,
                                            std::string_view data, bool create) override {
        plant_once();
        return JournalIo::append(folder, name, data, create);
    }
    std::expected<void, os::IoError> truncate(const os::StateFolder& folder, const std::string& name,
                                              std::uint64_t size) override {
        plant_once();
        return JournalIo::truncate(folder, name, size);
    }

private:
    void plant_once() {
        if (planted_) std::exchange(planted_, nullptr)();
    }
    std::function<void()> planted_;
};

constexpr const char* kAction = "act-1";

fs::path new_action(const fs::path& dir, bool torn) {
    const fs::path path = actions::action_journal_path(dir, kAction);
    auto held = actions::open_actions_dir(dir);
    EXPECT_TRUE(held) << held.error().message;
    if (!held) return path;
    auto written = actions::append_journal_lines(
        actions::default_journal_io(), held->actions, actions::action_journal_file(kAction),
        {actions::build_journal_line(0, actions::ActionState::discovered, 1, "found", nlohmann::json::object())}, true);
    EXPECT_TRUE(written) << written.error().message;
    // A line cut short by a crash: the next append cuts it off first.
    if (torn) std::ofstream(path, std::ios::app | std::ios::binary) << R"({"at":2,"sta)";
    return path;
}

Outcome move_action(const fs::path& dir, const std::function<void()>& planted) {
    auto lock = actions::ActionsLock::take(dir);
    if (!lock) return {false, "lock: " + lock.error().message};
    auto action = actions::load_action_journal(actions::default_journal_io(), dir, kAction);
    if (!action) return {false, "read: " + action.error().message};
    PlantingJournalIo io(planted);
    auto moved = actions::append_transitions(*lock, io, dir, *action, 3, {{actions::ActionState::proposed, "p"}});
    if (moved) return {};
    return {false, moved.error().code + ": " + moved.error().message};
}

constexpr const char* kRun = "run-0123456789abcdef0123";

fs::path new_run(const fs::path& dir) {
    fs::create_directories(dir / "runs");
    cleanup::RunRecord run;
    run.run_id = kRun;
    run.at = 1700000000;
    run.home = (dir / "home").string();
    cleanup::JEntry e;
    e.id = "a";
    e.category = "temp";
    e.from = (dir / "home" / "a").string();
    e.to = (dir / "trash" / "a").string();
    e.status = "pending";
    run.entries.push_back(e);
    auto runs = os::StateFolder::open_data_folder(os::default_file_ops(), (dir / "runs").string());
    EXPECT_TRUE(runs) << runs.error().message;
    if (!runs) return {};
    auto begun = cleanup::journal_begin(*runs, run, std::nullopt);
    EXPECT_TRUE(begun) << begun.error().message;
    return cleanup::run_journal_path((dir / "runs").string(), kRun);
}

Outcome append_run_state(const fs::path& dir, const std::function<void()>& planted) {
    auto held = os::StateFolder::open_data_folder(os::default_file_ops(), (dir / "runs").string());
    if (!held) return {false, "open: " + held.error().message};
    auto run = cleanup::load_run(os::default_file_ops(), *held, kRun);
    if (!run) return {false, "read: " + run.error()};
    planted();
    auto line = cleanup::journal_state(*held, kRun,
                                       {"a", "moving", (dir / "trash" / "a").string(), {}, {}, true});
    if (line) return {};
    return {false, std::string(os::io_kind_name(line.error().kind)) + ": " + line.error().message};
}

TEST(JournalAppendPlanting, WhatStandsAtTheJournalAfterItWasReadIsNeverWrittenAndNeverWaitedOn) {
    const std::vector<Writer> writers = {
        {"an action's journal, appended to", [](const fs::path& d) { return new_action(d, false); }, move_action},
        {"an action's journal, cut short", [](const fs::path& d) { return new_action(d, true); }, move_action},
        {"a cleanup run's journal", new_run, append_run_state},
    };
    struct Case {
        Plant kind;
        const char* label;
        const char* says;  // what the error must name
    };
    const std::vector<Case> cases = {
        {Plant::Link, "a link to a file outside", "link"},
        {Plant::HardLink, "a second name of a file outside", "hard link"},
        {Plant::Fifo, "a FIFO", "FIFO"},
    };
    for (const auto& writer : writers)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.label) + " replaced by " + c.label);
            test::TempDir dir;
            const fs::path outside = dir.path() / "outside.txt";
            std::ofstream(outside, std::ios::binary) << kOutsideBytes;
            const fs::path journal = writer.prepare(dir.path());
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(journal)));

            Outcome out = answer_or_fail(
                [&] { return writer.write(dir.path(), [&] { plant(c.kind, journal, outside); }); }, journal);
            EXPECT_FALSE(out.ok) << "the planted entry was written";
            EXPECT_NE(out.message.find(c.says), std::string::npos) << out.message;
            EXPECT_EQ(slurp(outside), kOutsideBytes) << "the file outside was changed";
            EXPECT_EQ(fs::hard_link_count(outside), c.kind == Plant::HardLink ? 2u : 1u);
        }
}

}  // namespace
}  // namespace vorn
