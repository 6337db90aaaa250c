// A scripted engine for the actions domain: cleanup operations answered from a small model of a fixture
// folder (items are real files that "execute" moves into a holding folder and "undo" moves back), optimize
// operations answered as this build does, and a switch that makes any one call fail.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/actions/actions.h"
#include "control/actions/engine_bridge.h"
#include "control/actions/journal.h"
#include "temp_dir.h"

namespace vorn::actions::test {

using nlohmann::json;

// Gives the actions tests an engine and a journal whose failures they control. Harness::call sends
// one request through dispatch_action_op with a FakeEngine, a FailingIo and a clock that moves
// only when a test changes it. FakeEngine notes each operation before it decides whether to fail,
// hang or answer, and its operations share the item list and the record of runs: execute renames
// files from home to hold, and undo uses that record to rename them back. FailingIo refuses a set
// number of appends and hands the others to the real journal writer.
class FakeEngine : public EngineOps {
public:
    explicit FakeEngine(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "hold");
    }

    // A file under home/ that the plan "plan-1" offers.
    std::string add_item(const std::string& id, std::size_t bytes = 10) {
        // The file is named after the id, because undo later reads the id back from the file name:
        // home/a.tmp gives "a".
        auto path = root_ / "home" / (id + ".tmp");
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before anything tries to rename it.
        std::ofstream(path) << std::string(bytes, 'x');
        items_[id] = path.string();
        return path.string();
    }

    json run_engine_op(std::string_view op, const json& args, std::int64_t) override {
        calls.push_back(std::string(op));
        // The call was counted one line above, so fail_call = 1 fails the first call of all, and
        // calls.size() + 1 fails the next one from now.
        if (fail_call && calls.size() == *fail_call) return error("io", "injected engine failure");
        // When the function returns, the execution carries on normally; a test that wants it stuck
        // must not return from it.
        if (hang && op == "cleanup.execute") hang();
        if (op == "cleanup.preview") return preview(args);
        if (op == "cleanup.execute") return execute(args);
        if (op == "cleanup.undo") return undo(args);
        if (op == "cleanup.history") return history();
        // Every optimize operation is refused; the tests for quitting bring an engine of their
        // own.
        if (op.starts_with("optimize.")) return error("unsupported", "process control is only available on macOS/Unix");
        return error("unknown_op", "unknown operation: " + std::string(op));
    }

    std::vector<std::string> calls;
    std::optional<std::size_t> fail_call;  // 1-based index of the call that fails
    std::function<void()> hang;            // runs inside cleanup.execute after nothing was moved yet
    std::set<std::string> vanished;        // ids whose files the preview no longer finds
    std::function<void(const std::string& id)> after_each_move;

    static json error(const std::string& code, const std::string& message) {
        return {{"error", {{"code", code}, {"message", message}}}, {"ok", false}};
    }

private:
    json preview(const json& args) {
        json accepted = json::array(), blocked = json::array();
        std::uint64_t total = 0;
        for (const auto& id : args.value("itemIds", json::array())) {
            auto it = items_.find(id.get<std::string>());
            // An item is blocked if its id was not added, if the test declared it vanished, or if
            // its file is really gone, for example after an earlier execute.
            if (it == items_.end() || vanished.count(it->first) || !std::filesystem::exists(it->second)) {
                blocked.push_back({{"code", "stale"}, {"id", id}, {"path", ""}, {"reason", "gone"}});
                continue;
            }
            // The model counts each item as 10 bytes, the default size in add_item.
            accepted.push_back({{"bytes", 10}, {"id", id}, {"path", it->second}});
            total += 10;
        }
        // The engine's expiry lies far beyond the harness clock, 4'000'000'000 against 1'000'000,
        // so any expiry seen in the tests is the one set by the actions domain. "ok" is true even
        // when every item was blocked.
        return {{"accepted", accepted}, {"approvalToken", "engine-token"}, {"blocked", blocked},
                {"expiresAt", 4'000'000'000LL}, {"ok", true}, {"totalBytes", total}};
    }

    json execute(const json& args) {
        // A missing token reads as null, which differs from the expected text and is refused in
        // the same way.
        if (args.value("approvalToken", json()) != "engine-token") return error("not_approved", "bad token");
        std::string run = "run-" + std::to_string(++runs_);
        json moved = json::array(), failed = json::array();
        for (const auto& id : args.value("itemIds", json::array())) {
            auto it = items_.find(id.get<std::string>());
            if (it == items_.end()) {
                failed.push_back({{"id", id}, {"reason", "missing"}});
                continue;
            }
            // The run's name keeps two moves of one item apart, and the id at the end lets a test
            // find the held file: item b in the first run becomes hold/run-1-b.
            auto to = root_ / "hold" / (run + "-" + it->first);
            std::filesystem::rename(it->second, to);
            moved.push_back({{"bytes", 10}, {"from", it->second}, {"id", id}, {"to", to.string()}});
            run_items_[run].push_back({it->second, to.string()});
            // Called once the file is moved and recorded, so a test can disturb the held file
            // while undo still knows of it.
            if (after_each_move) after_each_move(it->first);
        }
        history_.push_back({{"at", 0}, {"moved", moved.size()}, {"runId", run}});
        return {{"bytesMoved", 10 * moved.size()}, {"failed", failed}, {"freeAfter", 0}, {"freeBefore", 0},
                {"moved", moved}, {"note", ""}, {"ok", true}, {"reclaimedNow", 0}, {"runId", run}};
    }

    json undo(const json& args) {
        std::string run = args.value("runId", "");
        json restored = json::array();
        // An unknown run id creates an empty list here, so undo answers ok with nothing restored.
        for (auto& [from, to] : run_items_[run]) {
            // A pair is passed over if the held file is gone or something already stands at the
            // old place, so undo doesn't overwrite. Passed-over items are simply absent from
            // "restored".
            if (!std::filesystem::exists(to) || std::filesystem::exists(from)) continue;
            std::filesystem::rename(to, from);
            restored.push_back({{"id", std::filesystem::path(from).stem().string()}, {"to", from}});
        }
        return {{"failed", json::array()}, {"ok", true}, {"restored", restored}};
    }

    json history() { return {{"ok", true}, {"runs", history_}}; }

    std::filesystem::path root_;
    std::map<std::string, std::string> items_;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> run_items_;
    json history_ = json::array();
    int runs_ = 0;
};

// A journal whose next write (or the n-th) fails, as a full disk would make it.
class FailingIo : public JournalIo {
public:
    std::expected<void, os::IoError> append(const os::StateFolder& folder, const std::string& name,
                                            std::string_view data, bool create) override {
        // Each refused append uses up one failure, so with fail_appends = 2 the third append is
        // written again.
        if (fail_appends > 0) {
            --fail_appends;
            // Half of the text really reaches the file before the failure is reported, which
            // leaves the unfinished last line that a reader of the journal must cope with.
            if (torn) (void)JournalIo::append(folder, name, data.substr(0, data.size() / 2), create);
            return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
        }
        return JournalIo::append(folder, name, data, create);
    }
    // How many of the next appends fail; 0 lets everything through.
    int fail_appends = 0;
    bool torn = false;  // write part of the text before failing
};

// The members are built in this order, and engine needs dir for its own folder, so dir has to stay
// first.
struct Harness {
    vorn::test::TempDir dir;
    FakeEngine engine{dir.path() / "machine"};
    FailingIo io;
    std::int64_t now = 1'000'000;

    // Adds the data folder to a copy of the request. The answer is parsed again on each call, so
    // what carries over between calls lies on disk or in engine, io and now.
    json call(const std::string& word, json request) {
        request["dataDir"] = (dir.path() / "data").string();
        return json::parse(dispatch_action_op(word, request, now, engine, io));
    }
    std::filesystem::path data() const { return dir.path() / "data"; }
};

}  // namespace vorn::actions::test
