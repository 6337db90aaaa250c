// The run journal: lines as written, loading with its repairs, and write failures passed back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/cleanup/run_journal.h"
#include "control/mod.h"
#include "temp_tree.h"

namespace vorn::cleanup {
namespace {

constexpr const char* kRun = "run-0123456789abcdef0123";

class RunJournal : public ::testing::Test {
protected:
    void SetUp() override { tree.dir("runs"); }
    std::string runs() const { return tree.path("runs"); }
    std::string journal() const { return run_journal_path(runs(), kRun); }
    // The runs folder held open, as a request holds it for its journal lines.
    const os::StateFolder& held() const {
        if (!held_) {
            auto opened = os::StateFolder::open_data_folder(os::default_file_ops(), runs());
            EXPECT_TRUE(opened) << opened.error().message;
            held_ = std::move(*opened);
        }
        return *held_;
    }
    void write_raw(const std::string& text) const { std::ofstream(journal(), std::ios::binary) << text; }

    JEntry entry(const std::string& id) const {
        JEntry e;
        e.id = id;
        e.category = "temp";
        e.from = tree.path("home/" + id);
        e.to = tree.path("trash/" + id);
        e.bytes = 4096;
        e.logical_bytes = 10;
        e.status = "pending";
        return e;
    }
    RunRecord record(std::vector<JEntry> entries) const {
        RunRecord r;
        r.run_id = kRun;
        r.at = 1700000000;
        r.plan_id = "plan-00000000000000000001";
        r.home = tree.path("home");
        r.roots = {tree.path("home/cache")};
        r.entries = std::move(entries);
        return r;
    }
    RunRecord load() const {
        auto run = load_run(os::default_file_ops(), held(), kRun);
        EXPECT_TRUE(run) << run.error();
        return run ? *run : RunRecord{};
    }

    test::TempTree tree;
    mutable std::optional<os::StateFolder> held_;
};

TEST_F(RunJournal, BeginLineIsCompactSortedAndLoadsBack) {
    ASSERT_TRUE(journal_begin(held(), record({entry("a")}), 123));
    std::ifstream in(journal());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind(R"({"at":1700000000,"entries":[{"bytes":4096,"category":"temp","from":)", 0), 0u) << line;
    EXPECT_NE(line.find(R"("freeBefore":123,"home":)"), std::string::npos);
    EXPECT_NE(line.find(R"("runId":"run-0123456789abcdef0123","t":"begin"})"), std::string::npos);

    RunRecord r = load();
    EXPECT_EQ(r.plan_id, "plan-00000000000000000001");
    EXPECT_EQ(r.at, 1700000000);
    ASSERT_EQ(r.entries.size(), 1u);
    // Only the begin line: the item never began to move.
    EXPECT_EQ(r.entries[0].status, "failed");
    EXPECT_EQ(r.entries[0].reason, "interrupted_before_move");
}

TEST_F(RunJournal, CutOffMovesAreSettledFromTheDisk) {
    auto& ops = os::default_file_ops();
    tree.dir("home");
    tree.dir("trash");
    // a: at its destination only; b: at both places; c: at neither; d: pending, destination only.
    tree.file("trash/a", 1);
    tree.file("home/b", 1);
    tree.file("trash/b", 1);
    tree.file("trash/d", 1);
    ASSERT_TRUE(journal_begin(held().through(ops), record({entry("a"), entry("b"), entry("c"), entry("d")}), std::nullopt));
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(journal_state(held().through(ops), kRun, {id, "moving", tree.path(std::string("trash/") + id), {}, {}, true}));
    RunRecord r = load();
    EXPECT_EQ(r.entries[0].status, "moved");
    EXPECT_EQ(r.entries[1].status, "failed");
    EXPECT_EQ(r.entries[2].status, "failed");
    EXPECT_EQ(r.entries[2].reason, "interrupted_before_move");
    EXPECT_EQ(r.entries[3].status, "moved");
    // Loading wrote nothing.
    auto size = std::filesystem::file_size(journal());
    load();
    EXPECT_EQ(std::filesystem::file_size(journal()), size);
}

TEST_F(RunJournal, RecordedIdentityDecidesWhoseFileIsAtTheDestination) {
    auto& ops = os::default_file_ops();
    tree.file("trash/a", 1);
    tree.file("trash/b", 1);
    auto a = ops.status(tree.path("trash/a"));
    auto b = ops.status(tree.path("trash/b"));
    ASSERT_TRUE(journal_begin(held().through(ops), record({entry("a"), entry("b")}), std::nullopt));
    // a's destination holds a; b's destination holds some other file (a's identity recorded for it).
    ASSERT_TRUE(journal_state(held().through(ops), kRun, {"a", "moving", tree.path("trash/a"), {}, identity_of(*a), true}));
    ASSERT_TRUE(journal_state(held().through(ops), kRun, {"b", "moving", tree.path("trash/b"), {}, identity_of(*a), true}));
    RunRecord r = load();
    EXPECT_EQ(r.entries[0].status, "moved");
    ASSERT_TRUE(r.entries[0].identity);
    EXPECT_TRUE(same_file(*r.entries[0].identity, *a));
    EXPECT_FALSE(same_file(*r.entries[0].identity, *b));
    EXPECT_EQ(r.entries[1].status, "failed");
}

TEST_F(RunJournal, FoldsStateLinesByTheirRules) {
    std::string begin = R"({"at":5,"entries":[{"bytes":1,"category":"c","from":"/f/x","id":"x","isDir":false,"logicalBytes":1,"reason":null,"status":"pending","to":"/t/x"},["y","c","/f/y","/t/y",2,2,true,"moved"]],"home":"/h","planId":"p","roots":["/r",3],"runId":")" +
                        std::string(kRun) + R"(","t":"begin"})";
    write_raw(R"({"id":"x","s":"moved","t":"state","to":"/early"})" "\n" +  // before the begin line: skipped
              begin + "\r\n\n" +
              R"({"id":"nobody","s":"moved","t":"state"})" "\n" +
              R"({"id":"x","reason":"r1","s":"restored","t":"state","to":"/back/x"})" "\r\n" +
              R"({"id":"x","reason":null,"s":"restored","t":"state","to":null})" "\n" +
              R"({"id":"y","t":"state"})" "\n" +
              R"({"id":"y","s":"gone","t":"sta)");  // cut off
    RunRecord r = load();
    EXPECT_EQ(r.roots, std::vector<std::string>{"/r"});
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].status, "restored");
    EXPECT_EQ(r.entries[0].to, "/back/x");
    EXPECT_FALSE(r.entries[0].reason);
    EXPECT_EQ(r.entries[1].status, "failed");  // a state line without "s"
    EXPECT_TRUE(r.entries[1].is_dir);

    // A second begin line replaces the first and everything before it.
    std::ofstream(journal(), std::ios::app) << "\n" << begin << "\n";
    EXPECT_EQ(load().entries[0].status, "failed");
}

TEST_F(RunJournal, ACutLastLineIsNamedAndNeverSwallowsTheNextLine) {
    ASSERT_TRUE(journal_begin(held(), record({entry("a"), entry("b")}), std::nullopt));
    ASSERT_TRUE(journal_state(held(), kRun, {"a", "moved", std::string("/t/a"), {}, {}, false}));
    EXPECT_FALSE(load().cut_last_line);
    // A crash cut the next line short.
    std::ofstream(journal(), std::ios::app | std::ios::binary) << R"({"id":"b","s":"mov)";
    RunRecord cut = load();
    EXPECT_TRUE(cut.cut_last_line);
    EXPECT_EQ(cut.entries[0].status, "moved");
    // The next line starts on a line of its own, and counts.
    ASSERT_TRUE(journal_state(held(), kRun, {"a", "restored", std::string("/h/a"), {}, {}, false}));
    RunRecord after = load();
    EXPECT_FALSE(after.cut_last_line);
    EXPECT_EQ(after.entries[0].status, "restored");
    std::string text;
    {
        std::ifstream in(journal(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("\"s\":\"mov\n{"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // A damaged line that has its line feed is damage, not a cut write: skipped and not named.
    std::ofstream(journal(), std::ios::app | std::ios::binary) << "{\"id\":\"b\"\n";
    EXPECT_FALSE(load().cut_last_line);
}

TEST_F(RunJournal, RefusesBadIdsMissingFilesAndCorruptBeginLines) {
    auto& ops = os::default_file_ops();
    for (std::string id : {std::string(81, 'a'), std::string(), std::string("run-1.x"), std::string("a/b"),
                           std::string("a\\b")})
        EXPECT_EQ(load_run(ops, held(), id).error(), "bad_run_id") << id;
    EXPECT_EQ(load_run(ops, held(), kRun).error(), "unknown_run");

    RunRecord other = record({entry("a")});
    other.run_id = "run-ffffffffffffffffffff";
    ASSERT_TRUE(journal_begin(held().through(ops), other, std::nullopt));
    std::filesystem::rename(run_journal_path(runs(), other.run_id), journal());
    EXPECT_EQ(load_run(ops, held(), kRun).error(), "corrupt_run");

    write_raw(R"({"at":1,"entries":[{"bytes":-1,"category":"c","from":"/f","id":"x","isDir":false,"logicalBytes":1,"status":"pending","to":"/t"}],"runId":")" +
              std::string(kRun) + R"(","t":"begin"})" "\n");
    EXPECT_EQ(load_run(ops, held(), kRun).error(), "corrupt_run");
    write_raw("not json\n");
    EXPECT_EQ(load_run(ops, held(), kRun).error(), "corrupt_run");
}

// A journal is read up to the bound of logs and journals: one past it is not read at all (a planted huge file
// costs one bounded read), one at it still loads. The lines after the begin line are padding that loading skips.
TEST_F(RunJournal, AJournalPastTheReadBoundIsUnknown) {
    ASSERT_TRUE(journal_begin(held(), record({entry("a")}), std::nullopt));
    for (std::uint64_t size : {kLogFileMaxBytes, kLogFileMaxBytes + 1}) {
        std::filesystem::resize_file(journal(), size);  // sparse: a line of zero bytes after the begin line
        auto run = load_run(os::default_file_ops(), held(), kRun);
        if (size > kLogFileMaxBytes) {
            EXPECT_EQ(run.error(), "unknown_run");
        } else {
            ASSERT_TRUE(run) << run.error();
            EXPECT_EQ(run->entries.size(), 1u);
        }
    }
}

// Fails every append with a full disk.
class FullDisk : public os::ForwardingFileOps {
public:
    using ForwardingFileOps::ForwardingFileOps;
    std::expected<void, os::IoError> append_at(os::Folder&, const std::string&, std::string_view, bool, bool) override {
        return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
    }
};

TEST_F(RunJournal, WriteFailuresReachTheCaller) {
    FullDisk full(os::default_file_ops());
    auto begun = journal_begin(held().through(full), record({entry("a")}), std::nullopt);
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error().kind, os::IoKind::StorageFull);
    EXPECT_FALSE(journal_state(held().through(full), kRun, {"a", "moving", "/t", {}, {}, true}));
    EXPECT_FALSE(std::filesystem::exists(journal()));
}

}  // namespace
}  // namespace vorn::cleanup
