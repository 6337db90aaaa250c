// A cleanup store with aged files in the user's Temp folder, a saved plan over them, approval tokens, and the
// changing operations called directly with an injectable file layer; plus the check that every file of a run
// is at exactly one of its two places and the journal agrees.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "cleanup_fixture.h"
#include "control/cleanup/approval.h"
#include "control/cleanup/execute.h"
#include "control/cleanup/plan.h"
#include "control/cleanup/purge.h"
#include "control/cleanup/run_journal.h"
#include "control/cleanup/undo.h"
#include "os/file_ops.h"
#include "os/file_system.h"

namespace vorn::cleanup::test {

namespace fs = std::filesystem;

inline constexpr std::int64_t kOld = kNow - 30 * 86400;

// The bytes of a file, or nothing when it cannot be read.
inline std::string read_all(const std::string& p) {
    std::ifstream in(os::path_from_utf8(p), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fails the n-th append (by path or in a held folder) with a full disk.
class FullDiskAt : public os::ForwardingFileOps {
public:
    FullDiskAt(os::FileOps& target, int n) : ForwardingFileOps(target), n_(n) {}
    int appends = 0;
    std::expected<void, os::IoError> append(const std::string& path, std::string_view data, bool durable) override {
        if (++appends == n_) return full();
        return target().append(path, data, durable);
    }
    std::expected<void, os::IoError> append_at(os::Folder& dir, const std::string& name, std::string_view data,
                                               bool durable, bool create) override {
        if (++appends == n_) return full();
        return target().append_at(dir, name, data, durable, create);
    }

private:
    static std::unexpected<os::IoError> full() {
        return std::unexpected(os::IoError{os::IoKind::StorageFull, "No space left on device"});
    }
    int n_;
};

class ChangeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fx.dir("AppData/Local/Temp", kOld);
        auto made = cleanup_paths(fx.request(), kNow);
        ASSERT_TRUE(made) << made.error().message;
        paths = *made;
        io = system_cleanup_io();
    }

    std::string temp(const std::string& rel) const { return fx.path("AppData/Local/Temp/" + rel); }
    // A file (or, when `rel` ends in "/", a folder with two files) in Temp, last touched long ago.
    std::string aged(const std::string& rel, std::size_t size = 100) const {
        if (!rel.empty() && rel.back() == '/') {
            std::string dir = rel.substr(0, rel.size() - 1);
            fx.file("AppData/Local/Temp/" + dir + "/one", size, kOld);
            fx.file("AppData/Local/Temp/" + dir + "/two", size, kOld);
            return fx.dir("AppData/Local/Temp/" + dir, kOld);
        }
        return fx.file("AppData/Local/Temp/" + rel, size, kOld);
    }

    Plan make_plan(const std::vector<std::string>& item_paths, const std::string& kind = "scan") {
        Plan plan = *new_plan(paths, kind);
        plan.roots = {fx.path("AppData/Local/Temp")};
        for (const auto& p : item_paths) {
            std::uint64_t budget = 1000000;
            auto m = measure_tree(p, budget, 256);
            EXPECT_TRUE(m) << p;
            plan.items.push_back(classify_item("user_temp", "safe", "Temporary file not touched for 2+ days", p, *m));
        }
        auto saved = save_plan(paths, plan);
        EXPECT_TRUE(saved);
        return *saved;
    }
    static std::vector<std::string> ids_of(const Plan& plan) {
        std::vector<std::string> out;
        for (const auto& i : plan.items) out.push_back(i.id);
        return out;
    }
    std::string execute_token(const Plan& plan, const std::vector<std::string>& ids) {
        std::uint64_t total = 0;
        for (const auto& i : plan.items)
            if (std::find(ids.begin(), ids.end(), i.id) != ids.end()) total += i.bytes;
        return *mint_token(paths, kExecutePurpose, plan.plan_id, ids, total, kNow + 600);
    }
    nlohmann::json execute(const Plan& plan, const std::vector<std::string>& ids, const std::string& token,
                           os::FileOps* files = nullptr) {
        CleanupIo with = io;
        if (files) with.files = files;
        return nlohmann::json::parse(execute_cleanup(
            paths, fx.request({{"planId", plan.plan_id}, {"itemIds", ids}, {"approvalToken", token}}), with));
    }
    nlohmann::json execute_all(const Plan& plan, os::FileOps* files = nullptr) {
        return execute(plan, ids_of(plan), execute_token(plan, ids_of(plan)), files);
    }
    nlohmann::json undo(const std::string& run_id, nlohmann::json extra = nlohmann::json::object(),
                        os::FileOps* files = nullptr) {
        CleanupIo with = io;
        if (files) with.files = files;
        extra["runId"] = run_id;
        return nlohmann::json::parse(undo_cleanup(paths, fx.request(extra), with));
    }
    nlohmann::json purge_step(const std::string& run_id, PurgeStep step, nlohmann::json extra = nlohmann::json::object(),
                              os::FileOps* files = nullptr) {
        CleanupIo with = io;
        if (files) with.files = files;
        extra["runId"] = run_id;
        return nlohmann::json::parse(purge_cleanup(paths, fx.request(extra), step, with));
    }
    // Preview, then purge exactly what it accepted.
    nlohmann::json purge_all(const std::string& run_id, os::FileOps* files = nullptr) {
        auto preview = purge_step(run_id, PurgeStep::Preview);
        std::vector<std::string> ids;
        for (const auto& row : preview["accepted"]) ids.push_back(row["id"]);
        return purge_step(run_id, PurgeStep::Purge, {{"itemIds", ids}, {"approvalToken", preview["approvalToken"]}}, files);
    }

    std::vector<std::string> runs() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(os::path_from_utf8(paths.runs_dir)))
            if (e.path().extension() == ".jsonl") out.push_back(e.path().stem().string());
        return out;
    }
    RunRecord load(const std::string& run_id) const {
        auto run = load_run(os::default_file_ops(), *paths.runs_folder, run_id);
        EXPECT_TRUE(run) << run.error();
        return run ? *run : RunRecord{};
    }
    static bool present(const std::string& p) {
        std::error_code ec;
        return fs::symlink_status(os::path_from_utf8(p), ec).type() != fs::file_type::not_found;
    }
    // Every plan item is at its place or in the holding folder, never both, never neither; the journal of each
    // run agrees (an entry "moved" is in the holding folder, any other is not).
    void expect_every_file_accounted(const Plan& plan) {
        std::map<std::string, std::string> moved_to;
        for (const auto& run_id : runs()) {
            RunRecord run = load(run_id);
            for (const auto& e : run.entries) {
                if (e.status == "moved") {
                    EXPECT_TRUE(present(e.to)) << e.id << " journalled moved but not at " << e.to;
                    EXPECT_FALSE(present(e.from)) << e.id;
                    moved_to[e.from] = e.to;
                } else if (e.status == "failed" || e.status == "restored") {
                    EXPECT_TRUE(present(e.from)) << e.id << " " << e.status << " but not at its place";
                }
            }
        }
        for (const auto& item : plan.items) {
            bool home = present(item.path);
            bool held = moved_to.count(item.path) > 0;
            EXPECT_NE(home, held) << item.path << (home ? " is at both places" : " is lost");
        }
    }

    CleanupFixture fx;
    CleanupPaths paths;
    CleanupIo io;
};

}  // namespace vorn::cleanup::test
