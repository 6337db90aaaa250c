// The cleanup store's folders against a program of the same user that swaps one of them for a link to a
// folder outside: the runs folder, or the cleanup folder above it, after a request read a run's journal and
// before it writes the next line; and a link at either name when the folders are made. Outside, a copy of
// the store whose journal is a plain file with one name: a write led there would succeed, so only where the
// write goes keeps it unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_store.h"
#include "control/cleanup/run_journal.h"
#include "os/file_ops.h"
#include "temp_dir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRun = "run-0123456789abcdef0123";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry below `root`, with a file's bytes.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        auto st = fs::symlink_status(e.path());
        out[fs::relative(e.path(), root).string()] = fs::is_regular_file(st) ? slurp(e.path()) : "(not a file)";
    }
    return out;
}

cleanup::RunRecord record(const fs::path& dir) {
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
    return run;
}

// <dir>/data/cleanup/runs with the run's begin line, and the same store copied to <dir>/outside.
class Store {
public:
    Store() {
        fs::create_directories(runs());
        auto held = this->held();
        EXPECT_TRUE(held) << held.error().message;
        if (held) EXPECT_TRUE(cleanup::journal_begin(*held, record(dir.path()), std::nullopt));
        fs::create_directories(outside());
        fs::copy(cleanup(), outside() / "cleanup", fs::copy_options::recursive);
        fs::copy(runs(), outside() / "runs", fs::copy_options::recursive);
    }
    fs::path cleanup() const { return dir.path() / "data" / "cleanup"; }
    fs::path runs() const { return cleanup() / "runs"; }
    fs::path outside() const { return dir.path() / "outside"; }
    // The runs folder as a request holds it: the data folder opened once, each folder below through the one
    // above.
    std::expected<os::StateFolder, os::IoError> held() const {
        auto data = os::StateFolder::open_data_folder(os::default_file_ops(), (dir.path() / "data").string());
        if (!data) return data;
        return data->open_below("cleanup/runs", false);
    }
    // Moves `folder` aside (to "<name>.away") and puts a link to its copy outside at its name.
    void swap(const fs::path& folder) const {
        fs::rename(folder, fs::path(folder.string() + ".away"));
        fs::create_directory_symlink(outside() / folder.filename(), folder);
    }
    fs::path journal_away(const fs::path& swapped) const {
        fs::path away = swapped.string() + ".away";
        return swapped == runs() ? away / (std::string(kRun) + ".jsonl") : away / "runs" / (std::string(kRun) + ".jsonl");
    }

    test::TempDir dir;
};

// Calls `planted` once, just before the first journal line reaches the disk: after the check that the held
// runs folder still stands at its place.
class PlantingAppends : public os::ForwardingFileOps {
public:
    PlantingAppends(os::FileOps& target, std::function<void()> planted)
        : ForwardingFileOps(target), planted_(std::move(planted)) {}
    std::expected<void, os::IoError> append_at(os::Folder& dir, const std::string& name, std::string_view data,
                                               bool durable, bool create) override {
        if (planted_) std::exchange(planted_, nullptr)();
        return target().append_at(dir, name, data, durable, create);
    }

private:
    std::function<void()> planted_;
};

const cleanup::StateLine kMoving{"a", "moving", std::string("/t/a"), {}, {}, true};

TEST(RunsFolderSwap, ALineAfterTheRunsFolderOrTheOneAboveWasSwappedNeverGoesOutside) {
    struct Case {
        const char* label;
        bool cleanup;  // the cleanup folder is swapped, else the runs folder
    };
    const std::vector<Case> cases = {{"the runs folder", false}, {"the cleanup folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto& ops = os::default_file_ops();

        {
            SCOPED_TRACE("swapped after the run was read");
            Store store;
            const auto before = contents(store.outside());
            auto held = store.held();
            ASSERT_TRUE(held) << held.error().message;
            auto run = cleanup::load_run(ops, *held, kRun);
            ASSERT_TRUE(run) << run.error();
            const fs::path swapped = c.cleanup ? store.cleanup() : store.runs();
            store.swap(swapped);
            const std::string journal_bytes = slurp(store.journal_away(swapped));
            auto line = cleanup::journal_state(*held, kRun, kMoving);
            ASSERT_FALSE(line) << "a line was written into a runs folder no longer at its place";
            EXPECT_NE(line.error().message.find("moved or replaced"), std::string::npos) << line.error().message;
            EXPECT_EQ(contents(store.outside()), before) << "something outside changed";
            EXPECT_EQ(slurp(store.journal_away(swapped)), journal_bytes);
            EXPECT_FALSE(cleanup::journal_end(*held, kRun, std::nullopt));
            EXPECT_EQ(contents(store.outside()), before);
        }
        {
            SCOPED_TRACE("swapped as the line is written");
            Store store;
            const auto before = contents(store.outside());
            auto held = store.held();
            ASSERT_TRUE(held && cleanup::load_run(ops, *held, kRun));
            const fs::path swapped = c.cleanup ? store.cleanup() : store.runs();
            PlantingAppends planting(ops, [&] { store.swap(swapped); });
            const std::string journal_bytes = slurp(store.journal_away(swapped));
            auto line = cleanup::journal_state(held->through(planting), kRun, kMoving);
            ASSERT_TRUE(line) << line.error().message;
            EXPECT_EQ(contents(store.outside()), before) << "something outside changed";
            // The line went to the run's own journal, through the folder that was held.
            const std::string now = slurp(store.journal_away(swapped));
            ASSERT_GT(now.size(), journal_bytes.size());
            EXPECT_NE(now.find(R"("s":"moving")", journal_bytes.size()), std::string::npos);
        }
    }
}

TEST(RunsFolderSwap, ANewRunsJournalIsMadeAndNeverTakesWhatHasItsName) {
    struct Case {
        const char* label;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
    };
    const std::vector<Case> cases = {
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at, std::ios::binary) << "planted\n"; }},
        {"a link to a file outside", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        fs::create_directories(dir.path() / "runs");
        const fs::path outside = dir.path() / "outside.txt";
        std::ofstream(outside, std::ios::binary) << "the user's own file\n";
        const fs::path at = dir.path() / "runs" / (std::string(kRun) + ".jsonl");
        c.plant(at, outside);
        const std::string at_bytes = fs::is_symlink(at) ? std::string() : slurp(at);

        auto held = os::StateFolder::open_data_folder(os::default_file_ops(), (dir.path() / "runs").string());
        ASSERT_TRUE(held) << held.error().message;
        auto begun = cleanup::journal_begin(*held, record(dir.path()), std::nullopt);
        ASSERT_FALSE(begun) << "the begin line was written into what already had the journal's name";
        EXPECT_EQ(begun.error().kind, os::IoKind::AlreadyExists);
        EXPECT_EQ(slurp(outside), "the user's own file\n");
        if (!fs::is_symlink(at)) EXPECT_EQ(slurp(at), at_bytes);
    }
}

TEST(RunsFolderSwap, TheStoreFoldersAreNeverMadeThroughALink) {
    struct Case {
        const char* label;
        const char* link;  // below the data folder
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a link at cleanup", "cleanup", "dataDir: a link stands on the way"},
        // The runs folder is refused as the requests that read it refuse it.
        {"a link at cleanup/runs", "cleanup/runs", "the runs folder cannot be read: a link stands on its way"},
        {"a link at cleanup/plans", "cleanup/plans", "dataDir: a link stands on the way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const fs::path data = dir.path() / "data";
        const fs::path outside = dir.path() / "outside";
        fs::create_directories(dir.path() / "home");
        fs::create_directories(outside);
        const fs::path link = data / c.link;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);

        auto paths = cleanup::cleanup_paths({{"home", (dir.path() / "home").string()}, {"dataDir", data.string()}}, 0);
        ASSERT_FALSE(paths) << "the store was made through a link";
        EXPECT_EQ(paths.error().code, "io");
        EXPECT_EQ(paths.error().message.find(c.says), 0u) << paths.error().message;
        EXPECT_TRUE(fs::is_empty(outside)) << "something was made outside";
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// A request that meets a runs folder it cannot use says what the requests reading runs say, whichever it is.
TEST(RunsFolderSwap, ALinkedOrUnusableRunsFolderIsRefusedAsTheRunsFolder) {
    struct Case {
        const char* label;
        std::function<void(const fs::path& runs, const fs::path& outside)> plant;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a link", [](const fs::path& runs, const fs::path& outside) { fs::create_directory_symlink(outside, runs); },
         "the runs folder cannot be read: a link stands on its way, which is never followed"},
        {"a file", [](const fs::path& runs, const fs::path&) { std::ofstream(runs, std::ios::binary) << "x"; },
         "the runs folder cannot be read: something other than a folder stands at its name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        const fs::path data = dir.path() / "data";
        fs::create_directories(dir.path() / "home");
        fs::create_directories(dir.path() / "outside");
        fs::create_directories(data / "cleanup");
        c.plant(data / "cleanup" / "runs", dir.path() / "outside");
        nlohmann::json request{{"home", (dir.path() / "home").string()}, {"dataDir", data.string()}};
        auto list = nlohmann::json::parse(cleanup_request("history", request, 0));
        request["runId"] = kRun;
        auto one = nlohmann::json::parse(cleanup_request("history", request, 0));
        auto undo = nlohmann::json::parse(cleanup_request("undo", request, 0));
        EXPECT_EQ(list["error"]["code"], "io") << list.dump();
        EXPECT_EQ(list["error"]["message"], c.says) << list.dump();
        EXPECT_EQ(one, list);
        EXPECT_EQ(undo, list);
        EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
    }
}

}  // namespace
}  // namespace vorn

