// Every state file of the engine against what a hostile program of the same user can plant in the data
// folder: a link to a file outside at the file's name or at a temporary name a writer might use, a link to
// an endless device, a FIFO, a folder, and a file past the read bound. Each case runs the domain's real
// operations (called directly, behind the allow-list) and asks that each answers (a hang fails the test),
// with the domain's recovery or an error naming the file, that the outside file keeps its bytes, and that
// once the planted entry is gone, or set aside by the recovery, the next save works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/archaeology/dispatch.h"
#include "control/cleanup/cleanup.h"
#include "control/cleanup/cleanup_fixture.h"
#include "control/experiments/experiments_fixture.h"
#include "control/gamer/power_sim.h"
#include "control/guardian/guardian.h"
#include "control/mod.h"
#include "control/pro/pro_fixture.h"
#include "control/pro/timeline_ops.h"
#include "control/recommend/care_grant.h"
#include "temp_dir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs each state-file row against each kind of planted entry, every pair in a fresh World. A
// row's prepare brings the domain into a working state, its target gives the path to attack, and
// plant puts the entry there. The row's operations then run in order through answer_or_fail,
// sharing the World, so a later one meets whatever an earlier one left or set aside. After each
// answer the outside file is compared with kOutsideBytes, and at the end the row's save must
// succeed.
constexpr std::int64_t kNowMs = 1'700'000'000'000;
const std::string kOutsideBytes = "the user's own file, which no state write may touch\n";

// A file that is absent or can't be opened yields an empty string instead of an error. A deleted
// outside file therefore compares unequal to kOutsideBytes and fails the test like a changed one.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every domain's folders, each in its own temporary folder, and a file outside all of them.
struct World {
    // Must stay ahead of home_env: members are built in the order of declaration, and home_env is
    // initialised from fx.home(). Destruction runs the other way, so home_env goes while the
    // fixture still exists.
    cleanup::test::CleanupFixture fx;  // the home and the data folder of the guardian and archaeology
    cleanup::test::HomeEnv home_env{fx.home()};
    pro::test::FakeSystem system;
    archaeology::ArchaeologyEnv archaeology_env;
    test::PowerSim sim;
    experiments::test::ExperimentsHarness experiments;
    test::TempDir elsewhere;
    // Filled by a row's prepare and read by its target and operations. Rows without an experiment
    // or a plan leave these two ids empty.
    std::string experiment_id;
    std::string plan_id;

    World() {
        // Points at this World's own member, so a World has to stay where it was built. A copy
        // would still point at the system of the first one. The operations take it by reference
        // for that reason too.
        archaeology_env.system = &system;
        archaeology_env.fixed_time = 1000;
        archaeology_env.volume = archaeology::VolumeSource::Fixed;
        // Fixed volume figures, one half of the other: 500,000,000 of 1,000,000,000 bytes
        // available.
        archaeology_env.fixed_total_bytes = 1'000'000'000;
        archaeology_env.fixed_available_bytes = 500'000'000;
        fx.file("Documents/a.txt", 5000, cleanup::test::kNow);
        fs::create_directories(sim.data_dir());
        // Written in the constructor's body, when elsewhere already exists. These bytes are the
        // reference for each later slurp of the outside file.
        std::ofstream(outside(), std::ios::binary) << kOutsideBytes;
    }
    fs::path data() const { return fs::path(fx.data()); }
    fs::path outside() const { return elsewhere.path() / "outside.txt"; }

    // args is taken by value, so the data folder can be added without changing the caller's
    // object. A nowMs given by the caller is kept; otherwise the fixed kNowMs is used. The reply
    // is text, and one that isn't JSON throws out of the parse.
    json guardian(const std::string& action, json args = json::object()) {
        args["dataDir"] = fx.data();
        if (!args.contains("nowMs")) args["nowMs"] = kNowMs;
        return json::parse(handle_guardian_request(action, args));
    }
    json archaeology(const std::string& action) {
        return json::parse(archaeology::archaeology_dispatch(action, {{"dataDir", fx.data()}}, archaeology_env));
    }
    // An apply needs the approval token of a preview, so the two calls go together. A refused
    // preview is returned as the answer, which lets the test judge its error like that of a
    // refused apply.
    json gamer_apply() {
        json preview = sim.op("preview", {{"plan", "high"}});
        if (preview.value("ok", false) != true) return preview;
        return sim.op("apply", {{"plan", "high"}, {"approvalToken", preview["approvalToken"]}});
    }
    json cleanup(const std::string& action, json members = json::object()) {
        return json::parse(cleanup_request(action, fx.request(std::move(members)), cleanup::test::kNow));
    }
    json timeline(bool take) {
        json request = {{"dataDir", fx.data()}, {"home", fx.home()}, {"force", true}};
        return json::parse(take ? pro::take_timeline_snapshot(request, 1'000'000, system)
                                : pro::list_timeline_snapshots(request, system));
    }
    // The policy loader returns a struct and not a reply, so its fields are wrapped in the shape
    // the test loop expects. ok is constant here: this step is judged by whether it answers and by
    // the outside file, while found, kinds and note only help to read a failure.
    json care_grant() {
        CareGrant grant = load_care_policy(data());
        return {{"ok", true}, {"found", grant.found}, {"kinds", grant.covered_kinds.size()}, {"note", grant.note}};
    }
};

using Op = std::function<json(World&)>;

// Rows are filled by position, and the last three fields have defaults. A row that needs
// error_mentions must therefore also spell out bound and never_fail, as the cleanup plan row does
// with an empty list.
struct Row {
    const char* label;
    // Called only after prepare, because a path may contain an id that prepare obtained: a plan_id
    // of "p1" gives cleanup/plans/p1.json below the data folder.
    std::function<fs::path(World&)> target;
    std::function<void(World&)> prepare;
    // Run in order after the planting; each must answer.
    std::vector<std::pair<const char*, Op>> ops;
    // Writes the file again; must succeed once the planted entry is gone.
    Op save;
    // Has to match the limit the domain reads this file with. The oversized plant is exactly one
    // byte longer, so too large a value here would test nothing about the limit itself, and too
    // small a value would plant a file the domain may accept.
    std::uint64_t bound = kStateFileMaxBytes;
    // The operations that may never fail whatever is planted (withdrawing consent).
    std::vector<const char*> never_fail = {};
    // What an error must mention; the file's name unless the domain answers with fixed words.
    const char* error_mentions = nullptr;
};

// LinkAtTemporary leaves the real state file in place and puts links beside it. The other kinds
// take the place of the state file itself.
enum class Plant { LinkOutside, LinkAtTemporary, LinkToDevZero, Fifo, Folder, PastBound };

const char* plant_name(Plant p) {
    switch (p) {
        case Plant::LinkOutside: return "a link to an outside file";
        case Plant::LinkAtTemporary: return "links at the temporary names";
        case Plant::LinkToDevZero: return "a link to /dev/zero";
        case Plant::Fifo: return "a FIFO";
        case Plant::Folder: return "a folder";
        case Plant::PastBound: return "a file past the bound";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a new kind without a name.
    return "?";
}

// The parent folder is made first because a domain may not have written there yet. An existing
// target is removed, since create_symlink and mkfifo fail on a name that is taken; remove_all on a
// link takes away the link and not what it names.
void plant(Plant kind, const fs::path& target, const fs::path& outside, std::uint64_t bound) {
    fs::create_directories(target.parent_path());
    if (kind != Plant::LinkAtTemporary) fs::remove_all(target);
    switch (kind) {
        case Plant::LinkOutside: fs::create_symlink(outside, target); break;
        case Plant::LinkAtTemporary: {
            // The fixed name earlier writers used, and names of the writer's own form.
            fs::path fixed = target;
            // For state.json this gives state.json.tmp. The extension is replaced whole, so
            // history.sqlite becomes history.json.tmp.
            fixed.replace_extension("json.tmp");
            fs::create_symlink(outside, fixed);
            // For state.json the two names are state.json.tmp- followed by 32 zeros, and the same
            // with 32 letters f.
            for (char digit : {'0', 'f'}) fs::create_symlink(outside, target.string() + ".tmp-" + std::string(32, digit));
            break;
        }
        // The device reports a size of 0 yet never reaches an end, so a reader that follows the
        // link and trusts the size alone would read on without limit.
        case Plant::LinkToDevZero: fs::create_symlink("/dev/zero", target); break;
        // Opening a FIFO for reading blocks until a writer comes, and none does here. This is the
        // kind of hang that answer_or_fail waits out.
        case Plant::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); break;
        // The child folder keeps the planted one from being empty, so a plain remove of the name
        // can't clear it.
        case Plant::Folder: fs::create_directories(target / "inside"); break;
        case Plant::PastBound: {
            { std::ofstream(target, std::ios::binary) << "{\"padding\":\""; }
            // The inner scope above has closed the stream by now, so its bytes are in the file
            // before the length is set. The rest reads as zero bytes. With a bound of 100 the file
            // would be 101 bytes long.
            fs::resize_file(target, bound + 1);  // sparse: the size alone is past the bound
            break;
        }
    }
}

// The operation's answer, or a failure when it does not come: a reader held by a FIFO is let go then, so
// that the run goes on.
json answer_or_fail(World& w, const Op& op, const fs::path& target, const std::string& what) {
    // The operation runs on its own thread because a blocked open or read can't be given a time
    // limit from the thread that made it. An exception is stored in the future and thrown again by
    // get, so it reaches the test instead of ending the process from the worker.
    auto task = std::make_shared<std::packaged_task<json()>>([&] { return op(w); });
    auto answer = task->get_future();
    std::thread worker([task] { (*task)(); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << ": no answer, the operation hangs";
        // O_NONBLOCK makes this open return at once: it succeeds on a FIFO only when a reader is
        // waiting. Opening and closing the write end lets that reader's open return and then gives
        // it the end of the file. The second wait below gives the operation time to finish; the
        // failure is already recorded.
        int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            worker.detach();
            // Shaped like a normal refusal, so the caller's checks can look into it without a
            // special case.
            return json{{"ok", false}, {"error", {{"code", "hang"}, {"message", "hang"}}}};
        }
    }
    // Reached only once the future is ready, so the join is short. It can't be left out, because
    // destroying a thread that is still joinable ends the process.
    worker.join();
    return answer.get();
}

// A regular file within the bound, or nothing, is what a recovery or a save leaves at the name.
bool regular_or_absent(const fs::path& p, std::uint64_t bound) {
    // The status is that of the name itself, so a link to a regular file counts as a link and is
    // refused. The size is asked only after the entry is known to be a regular file. The bound is
    // inclusive: with 100, a file of 100 bytes passes and one of 101 does not.
    auto st = fs::symlink_status(p);
    if (!fs::exists(st)) return true;
    return fs::is_regular_file(st) && fs::file_size(p) <= bound;
}

// The operations of a row are ordered, and where a row has a pure read it comes first, so that it
// meets the planted entry before a write can replace it. Operations missing from never_fail may
// refuse, but then need an error with a code and the expected mention. To add a state file, give
// it a row whose prepare really creates it where the domain can, so that the plant takes the place
// of a file in use.
std::vector<Row> rows() {
    // Returns a function and not a path, because the data folder differs from one World to the
    // next. The captured name is a pointer to a string literal, which outlives the rows.
    auto in_guardian = [](const char* name) {
        return [name](World& w) { return w.data() / "guardian" / name; };
    };
    return {
        {"guardian state",
         in_guardian("state.json"),
         [](World& w) { w.guardian("pause"); },
         {{"status", [](World& w) { return w.guardian("status"); }},
          {"revoke_all", [](World& w) { return w.guardian("revoke_all"); }},
          {"pause", [](World& w) { return w.guardian("pause"); }}},
         [](World& w) { return w.guardian("set_policy", {{"signal", "storage_growth"}, {"enabled", true}}); },
         kStateFileMaxBytes,
         {"revoke_all", "pause"}},
        {"guardian policy",
         in_guardian("policy.json"),
         [](World& w) { w.guardian("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}}); },
         {{"care grant", [](World& w) { return w.care_grant(); }},
          {"revoke_all", [](World& w) { return w.guardian("revoke_all"); }}},
         [](World& w) { return w.guardian("set_policy", {{"signal", "storage_growth"}, {"enabled", true}, {"class", "B"}}); }},
        {"guardian log",
         in_guardian("log.json"),
         [](World& w) { w.guardian("pause"); },
         {{"log", [](World& w) { return w.guardian("log"); }},
          {"resume", [](World& w) { return w.guardian("resume"); }}},
         [](World& w) { return w.guardian("pause"); },
         kLogFileMaxBytes,
         {"resume"}},
        {"guardian baseline",
         in_guardian("baseline.json"),
         [](World& w) {
             // The signal's policy is enabled before a baseline is accepted. The counts 1 here, 2
             // in the operations and 3 in the save make each accepted baseline differ from the one
             // before.
             w.guardian("set_policy", {{"signal", "startup_regression"}, {"enabled", true}});
             w.guardian("accept_baseline", {{"enabledAgentCount", 1}});
         },
         {{"evaluate", [](World& w) { return w.guardian("evaluate", {{"startupItems", json::array()}}); }},
          {"accept_baseline", [](World& w) { return w.guardian("accept_baseline", {{"enabledAgentCount", 2}}); }}},
         [](World& w) { return w.guardian("accept_baseline", {{"enabledAgentCount", 3}}); }},
        {"history database given to the evaluation",
         [](World& w) { return w.data() / "history.sqlite"; },
         [](World& w) { w.guardian("set_policy", {{"signal", "storage_growth"}, {"enabled", true}}); },
         {{"evaluate", [](World& w) { return w.guardian("evaluate", {{"historyPath", (w.data() / "history.sqlite").string()}}); }}},
         [](World& w) { return w.guardian("evaluate", {{"historyPath", (w.data() / "history.sqlite").string()}}); },
         kStateFileMaxBytes,
         {"evaluate"}},
        {"game mode saved state",
         [](World& w) { return w.sim.data_dir() / "gamer-before.json"; },
         [](World&) {},
         {{"status", [](World& w) { return w.sim.op("status"); }},
          {"apply", [](World& w) { return w.gamer_apply(); }}},
         [](World& w) {
             json reverted = w.sim.op("revert");  // nothing to revert, or the apply above
             (void)reverted;
             // Only this answer is judged; the revert before it clears an apply that the row's
             // operations may have left active.
             return w.gamer_apply();
         }},
        {"game mode last revert",
         [](World& w) { return w.sim.data_dir() / "gamer-last-revert.json"; },
         [](World&) {},
         {{"apply", [](World& w) { return w.gamer_apply(); }},
          {"revert", [](World& w) { return w.sim.op("revert"); }}},
         [](World& w) {
             // The row's file belongs to a revert, so the save first applies in order to have
             // something to revert. A refused apply is returned at once and shows its own error.
             json applied = w.gamer_apply();
             if (applied.value("ok", false) != true) return applied;
             return w.sim.op("revert");
         }},
        {"archaeology index",
         [](World& w) { return w.data() / "archaeology" / "index.json"; },
         [](World& w) { w.archaeology("snapshot"); },
         {{"list", [](World& w) { return w.archaeology("list"); }},
          {"snapshot", [](World& w) { return w.archaeology("snapshot"); }}},
         [](World& w) { return w.archaeology("snapshot"); }},
        {"archaeology slot",
         [](World& w) { return w.data() / "archaeology" / "snapshots" / "slot-00.json"; },
         [](World& w) { w.archaeology("snapshot"); },
         {{"list", [](World& w) { return w.archaeology("list"); }},
          {"snapshot", [](World& w) { return w.archaeology("snapshot"); }}},
         [](World& w) { return w.archaeology("snapshot"); },
         kLargeStateFileMaxBytes},
        {"experiment record",
         [](World& w) { return fs::path(w.experiments.data()) / "experiments" / (w.experiment_id + ".json"); },
         [](World& w) { w.experiment_id = w.experiments.plan_move().value("id", std::string("exp-none")); },
         {{"get", [](World& w) { return w.experiments.call("get", {{"id", w.experiment_id}}); }},
          {"list", [](World& w) { return w.experiments.call("list"); }},
          {"run", [](World& w) { return w.experiments.call("run", {{"id", w.experiment_id}}); }}},
         [](World& w) { return w.experiments.plan_move(); }},
        {"cleanup plan",
         [](World& w) { return w.data() / "cleanup" / "plans" / (w.plan_id + ".json"); },
         [](World& w) {
             // Gives the scan an old file in the user_temp category. The planId of the reply names
             // the target file; without one, the fallback "plan-none" is caught by the assertion
             // that follows prepare.
             w.fx.file("AppData/Local/Temp/old.tmp", 10, cleanup::test::kNow - 900000);
             w.plan_id = w.cleanup("scan", {{"categories", {"user_temp"}}}).value("planId", std::string("plan-none"));
         },
         {{"preview", [](World& w) { return w.cleanup("preview", {{"planId", w.plan_id}, {"itemIds", json::array()}}); }}},
         [](World& w) { return w.cleanup("scan", {{"categories", {"user_temp"}}}); },
         kLargeStateFileMaxBytes,
         {},
         "_plan"},
        {"storage timeline",
         [](World& w) { return w.data() / "storage-timeline.json"; },
         [](World& w) { w.timeline(true); },
         {{"list", [](World& w) { return w.timeline(false); }},
          {"take", [](World& w) { return w.timeline(true); }}},
         [](World& w) { return w.timeline(true); },
         kStateFileMaxBytes,
         {"take"},
         "timeline"},
    };
}

// Twelve rows by six kinds make 72 cases. An EXPECT lets the remaining cases run on, while an
// ASSERT in this body ends the whole test.
TEST(StateFilePlanting, EveryStateFileHoldsAgainstWhatIsPlantedInItsPlace) {
    const Plant plants[] = {Plant::LinkOutside, Plant::LinkAtTemporary, Plant::LinkToDevZero,
                            Plant::Fifo,        Plant::Folder,          Plant::PastBound};
    for (const Row& row : rows()) {
        for (Plant kind : plants) {
            const std::string what = std::string(row.label) + " with " + plant_name(kind);
            SCOPED_TRACE(what);
            // Built anew for each case, so that no recovery, saved state or planted link carries
            // over to the next one.
            World w;
            row.prepare(w);
            // Stops when prepare got no real id, since the plant would then sit at a name no
            // domain uses and the case would pass without testing anything. Rows that set no id
            // hold empty strings and pass here.
            ASSERT_NE(w.experiment_id, "exp-none");
            ASSERT_NE(w.plan_id, "plan-none");
            // Taken after prepare and before the plant, and kept for the whole case: later
            // operations may create other files, but the checks stay with this name.
            const fs::path target = row.target(w);
            plant(kind, target, w.outside(), row.bound);
            const std::string file_name = target.filename().string();
            for (const auto& [name, op] : row.ops) {
                json reply = answer_or_fail(w, op, target, what + ": " + name);
                ASSERT_TRUE(reply.is_object()) << name;
                ASSERT_TRUE(reply.contains("ok")) << name << ": " << reply;
                // Compared as strings, because equal literals at two places need not share an
                // address. In the guardian state row revoke_all and pause must succeed, while
                // status may refuse.
                const bool must_succeed = std::find_if(row.never_fail.begin(), row.never_fail.end(), [&](const char* n) {
                                              return std::string(n) == name;
                                          }) != row.never_fail.end();
                if (must_succeed) EXPECT_EQ(reply["ok"], true) << name << ": " << reply;
                if (reply["ok"] != true) {
                    const std::string message = reply["error"].value("message", std::string());
                    EXPECT_FALSE(reply["error"].value("code", std::string()).empty()) << name << ": " << reply;
                    // For the guardian state row the message has to contain "state.json"; for the
                    // cleanup plan row, "_plan".
                    const std::string mention = row.error_mentions ? row.error_mentions : file_name;
                    EXPECT_NE(message.find(mention), std::string::npos) << name << " names no file: " << reply;
                }
                // Checked after each operation and not once at the end, so a failure tells which
                // one wrote outside.
                EXPECT_EQ(slurp(w.outside()), kOutsideBytes) << name << " changed the outside file";
            }
            // The user removes what was planted, unless the recovery already set it aside; saving works again.
            if (kind != Plant::LinkAtTemporary && !regular_or_absent(target, row.bound)) fs::remove_all(target);
            // Links at the temporary names are still standing during this save, which must succeed
            // beside them. For the other kinds the target is by now absent or a regular file
            // within the bound.
            json saved = answer_or_fail(w, row.save, target, what + ": the next save");
            EXPECT_EQ(saved.value("ok", false), true) << "the next save: " << saved;
            EXPECT_EQ(slurp(w.outside()), kOutsideBytes);
            // An absent target passes as well, as it must when the save writes under a new id and
            // not under the name that was planted.
            EXPECT_TRUE(regular_or_absent(target, row.bound));
        }
    }
}

}  // namespace
}  // namespace vorn
