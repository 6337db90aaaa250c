// The actions domain: journal folding and appends, approval, the lifecycle over a scripted engine, crash
// and concurrency cases.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <random>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "actions_fixture.h"
#include "control/actions/action_state.h"
#include "control/actions/approval.h"
#include "control/actions/busy.h"

namespace vorn::actions::test {
namespace {

// Tests actions from the journal upward: folding and repairing its lines, the table of states, the
// approval key and token, the busy guards, and whole lifecycles over the scripted engine. Journal
// tests write raw lines and fold them with load_action_journal; lifecycle tests send requests
// through Harness, where preview, approve and execute must follow a proposal in that order. Each
// step is stored in the journal in the data folder, so a later request, or another process, picks
// up the action from there. The tests at the end fork real processes and are built only outside
// Windows.
void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A journal starts with a "discovered" line whose patch holds the action's fields. "_x" stands for
// an internal field, which rendering must hide.
const std::string kLine0 = R"({"at":5,"note":"created","patch":{"createdAt":5,"kind":"cleanup.move","_x":1,"n":null},"seq":0,"state":"discovered"})";
// Its time is 5 as well, so the folded action must report 5 as its last update.
const std::string kLine1 = R"({"at":5,"note":"proposed","patch":{},"seq":1,"state":"proposed"})";

TEST(ActionJournal, FoldsWhatWasWrittenAndReportsDamage) {
    struct Case {
        std::string text;
        std::string error;  // empty: folds
    } cases[] = {
        {kLine0 + "\n" + kLine1 + "\n", ""},
        {kLine0 + "\r\n" + kLine1 + "\n" + R"({"at":6,"note":"x","pa)", ""},  // torn last line
        {kLine0 + "\n" + R"({"at":6,"no)" + "\n" + kLine1 + "\n", "journal of act-1 is corrupt at line 2"},
        {R"({"at":1)", "journal of act-1 is empty"},
        {kLine1 + "\n", "journal of act-1 records an illegal transition to proposed at line 1"},
        {kLine0 + "\n" + R"({"at":6,"state":"done"})" + "\n", "journal of act-1 has an unknown state at line 2"},
        {kLine0 + "\n" + R"({"at":6,"state":"completed"})" + "\n",
         "journal of act-1 records an illegal transition to completed at line 2"},
    };
    for (const Case& c : cases) {
        vorn::test::TempDir dir;
        write_text(action_journal_path(dir.path(), "act-1"), c.text);
        auto folded = load_action_journal(default_journal_io(), dir.path(), "act-1");
        if (!c.error.empty()) {
            ASSERT_FALSE(folded) << c.text;
            EXPECT_EQ(folded.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(folded) << folded.error().message;
        // Every case that folds ends in the same place; the cut line in the second case, which has
        // time 6, adds neither a line nor a newer time.
        EXPECT_EQ(folded->state, ActionState::proposed);
        EXPECT_EQ(folded->lines, 2u);
        EXPECT_EQ(folded->updated_at, 5);
        json rendered = render_action(*folded);
        EXPECT_FALSE(rendered.contains("_x"));
        EXPECT_TRUE(rendered["n"].is_null());
        EXPECT_EQ(rendered["history"].size(), 2u);
        EXPECT_EQ(rendered["history"][1]["note"], "proposed");
    }
    vorn::test::TempDir none;
    // A missing journal means an unknown action, whereas an id with a slash is refused as an id,
    // since it would otherwise become part of a path.
    EXPECT_EQ(load_action_journal(default_journal_io(), none.path(), "act-1").error().message, "unknown action");
    EXPECT_EQ(load_action_journal(default_journal_io(), none.path(), "a/b").error().message, "invalid action id");
}

TEST(ActionJournal, ATornTailIsCutOffBeforeTheNextAppend) {
    vorn::test::TempDir dir;
    std::filesystem::create_directories(actions_folder(dir.path()));
    const auto path = action_journal_path(dir.path(), "act-1");
    write_text(path, kLine0 + "\n" + kLine1 + "\n" + R"({"at":6,"note":"previe)");
    auto action = load_action_journal(default_journal_io(), dir.path(), "act-1");
    ASSERT_TRUE(action);
    // The loader only reports the cut tail; the file is still unchanged at this point and is
    // repaired by the next append.
    EXPECT_TRUE(action->torn_tail);
    // append_transitions asks for the lock as an argument. It is held to the end of the test and
    // serves the second append too.
    auto lock = ActionsLock::take(dir.path());
    ASSERT_TRUE(lock);
    ASSERT_TRUE(append_transitions(*lock, default_journal_io(), dir.path(), *action, 7,
                                   {Move{ActionState::cancelled, "cancelled", json::object()}}));
    // The append updates the action in memory as well as the file, so the caller need not load it
    // again.
    EXPECT_EQ(action->state, ActionState::cancelled);
    EXPECT_EQ(action->lines, 3u);
    EXPECT_EQ(read_text(path).find("previe"), std::string::npos);
    // Once more: the journal still folds whole.
    EXPECT_TRUE(load_action_journal(default_journal_io(), dir.path(), "act-1"));

    // An unterminated but complete last line gets its line feed before the next one.
    write_text(path, kLine0 + "\n" + kLine1);
    action = load_action_journal(default_journal_io(), dir.path(), "act-1");
    ASSERT_TRUE(action);
    ASSERT_TRUE(append_transitions(*lock, default_journal_io(), dir.path(), *action, 7,
                                   {Move{ActionState::cancelled, "cancelled", json::object()}}));
    // Three separate lines: without the added line feed, "proposed" and "cancelled" would share
    // one line and neither could be read.
    EXPECT_EQ(load_action_journal(default_journal_io(), dir.path(), "act-1")->lines, 3u);

    // A whole last line (its line feed written) that cannot be read is damage, never taken for a cut write.
    write_text(path, kLine0 + "\n" + kLine1 + "\n" + R"({"at":6,"note":"previe)" + "\n");
    // These are the bytes of the first journal above plus one line feed, and that alone turns a
    // cut write into damage.
    auto damaged = load_action_journal(default_journal_io(), dir.path(), "act-1");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message, "journal of act-1 is corrupt at line 3");
}

TEST(ActionState, TheTableOfMoves) {
    using S = ActionState;
    // A preview and an incomplete recovery may be repeated, so these two states lead to
    // themselves; a completed action can't complete twice.
    EXPECT_TRUE(is_legal_transition(S::previewed, S::previewed));
    EXPECT_TRUE(is_legal_transition(S::partially_recovered, S::partially_recovered));
    EXPECT_FALSE(is_legal_transition(S::completed, S::completed));
    EXPECT_FALSE(is_legal_transition(S::failed, S::recovered));
    EXPECT_TRUE(is_legal_transition(S::executing, S::recovery_available));
    // Runs over every state, so a new one without a name that parses back to it fails here.
    for (int i = 0; i < kStateCount; ++i) {
        auto s = static_cast<S>(i);
        EXPECT_EQ(parse_action_state(action_state_name(s)), s);
        // A final state has no way out, not even to itself.
        if (is_final(s))
            for (int j = 0; j < kStateCount; ++j) EXPECT_FALSE(is_legal_transition(s, static_cast<S>(j)));
    }
    // Names are matched exactly, including upper and lower case.
    EXPECT_FALSE(parse_action_state("Completed"));
}

// Proposes moving the given items of "plan-1". That plan exists as a file only if a test writes
// it, and the action's class depends on that.
json propose_move(Harness& h, const std::vector<std::string>& ids) {
    json item_ids = json::array();
    for (const auto& id : ids) item_ids.push_back(id);
    return h.call("propose", {{"kind", "cleanup.move"}, {"args", {{"planId", "plan-1"}, {"itemIds", item_ids}}}});
}

TEST(Actions, LifecycleMovesApprovedFilesAndPutsThemBack) {
    Harness h;
    const std::string a = h.engine.add_item("a"), b = h.engine.add_item("b");
    json proposed = propose_move(h, {"a", "b"});
    ASSERT_EQ(proposed["ok"], true) << proposed;
    const std::string id = proposed["action"]["id"];
    EXPECT_EQ(id.size(), 28u);
    EXPECT_EQ(proposed["action"]["state"], "proposed");
    EXPECT_EQ(proposed["action"]["class"], "C");  // no saved plan vouches for the items

    json preview = h.call("preview", {{"id", id}});
    ASSERT_EQ(preview["ok"], true) << preview;
    // A preview lasts 600 on the harness clock: 1'000'000 becomes 1'000'600. The engine's own, far
    // later expiry is not passed on.
    EXPECT_EQ(preview["expiresAt"], h.now + 600);
    EXPECT_FALSE(preview["action"].contains("_private"));

    // The right length but the wrong value. The refusal leaves the action previewed, so the
    // genuine token still works below.
    json refused = h.call("approve", {{"id", id}, {"approvalToken", std::string(64, '0')}});
    EXPECT_EQ(refused["error"]["message"], "approval token does not match this action's payload, targets and expiry");
    // The token is accepted in capitals too, so its case carries no meaning.
    std::string upper = preview["approvalToken"];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    json approved = h.call("approve", {{"id", id}, {"approvalToken", upper}});
    ASSERT_EQ(approved["ok"], true) << approved;
    EXPECT_EQ(approved["action"]["approval"]["via"], "token");
    EXPECT_FALSE(approved["action"]["approval"].contains("bound"));
    // The approval moved the action on, so the same token finds nothing left to approve.
    EXPECT_EQ(h.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}})["error"]["message"],
              "action is approved (a token works once, on a previewed action)");

    json executed = h.call("execute", {{"id", id}});
    ASSERT_EQ(executed["ok"], true) << executed;
    EXPECT_EQ(executed["action"]["state"], "completed");
    EXPECT_EQ(executed["executed"], true);
    EXPECT_EQ(executed["verified"], true);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_EQ(h.call("execute", {{"id", id}})["error"]["message"],
              "action is completed; only an approved action can execute, and only once");

    json recovered = h.call("recover", {{"id", id}});
    ASSERT_EQ(recovered["ok"], true) << recovered;
    EXPECT_EQ(recovered["action"]["state"], "recovered");
    // Counts the files found back in place, two of two, which is what makes the state "recovered"
    // and not "partially_recovered".
    EXPECT_EQ(recovered["recovery"]["verifiedRestored"], 2);
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
    // One note per journal line, oldest first. The refused approval and the refused second
    // execution are missing, so a refusal writes no line.
    std::vector<std::string> notes;
    for (const auto& e : recovered["action"]["history"]) notes.push_back(e["note"]);
    EXPECT_EQ(notes, (std::vector<std::string>{"created", "proposed", "previewed", "approved via token", "executing",
                                               "engine finished; verifying", "completed and verified", "recovery"}));
}

TEST(Actions, AStaleOrExpiredApprovalTakesThePreviewAwaySoItsTokenNeverWorksAgain) {
    Harness h;
    h.engine.add_item("a");
    h.engine.add_item("b");
    const std::string id = propose_move(h, {"a", "b"})["action"]["id"];
    json preview = h.call("preview", {{"id", id}});
    ASSERT_EQ(h.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}})["ok"], true);
    // Item a is still there; one changed target is enough to void the whole approval.
    h.engine.vanished.insert("b");  // the disk changed since the preview
    // Execute asks the engine for a fresh preview and compares it with the approved one before
    // anything is moved.
    json stale = h.call("execute", {{"id", id}});
    EXPECT_EQ(stale["error"]["code"], "stale");
    EXPECT_EQ(stale["error"]["message"], "targets changed since the preview; preview again");
    // The action falls back to "previewed" but with an empty preview, so there is nothing left for
    // the old token to match.
    json after = h.call("get", {{"id", id}});
    EXPECT_EQ(after["action"]["state"], "previewed");
    EXPECT_TRUE(after["action"]["preview"].is_null());
    // The clock has not moved: the approval counts as expired because its preview was withdrawn.
    EXPECT_EQ(h.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}})["error"]["message"],
              "approval expired; preview again");

    h.engine.vanished.clear();
    json again = h.call("preview", {{"id", id}});
    // The targets are the same as the first time, yet the token differs, so the first token can't
    // approve the second preview.
    EXPECT_NE(again["approvalToken"], preview["approvalToken"]);
    ASSERT_EQ(h.call("approve", {{"id", id}, {"approvalToken", again["approvalToken"]}})["ok"], true);
    h.now += 600;  // the preview's expiry second has passed
    // The limit itself is already too late: at exactly the preview's time plus 600 the execution
    // is refused.
    EXPECT_EQ(h.call("execute", {{"id", id}})["error"]["message"], "approval expired; preview and approve again");
    // Expiry withdraws the preview just as changed targets do.
    EXPECT_TRUE(h.call("get", {{"id", id}})["action"]["preview"].is_null());
}

TEST(Actions, OnlyTheStoredPolicyGrantsInAdvanceAndQuitAlwaysNeedsTheUser) {
    Harness h;
    h.engine.add_item("a");
    // A saved plan whose chosen item is safe makes the move class B.
    write_text(h.data() / "cleanup" / "plans" / "plan-1.json",
               R"({"kind":"categories","items":[{"id":"a","risk":"safe","category":"caches"}]})");
    // The plan file must be in place before the proposal, since the class is already set by the
    // time the action is first read back.
    const std::string id = propose_move(h, {"a"})["action"]["id"];
    EXPECT_EQ(h.call("get", {{"id", id}})["action"]["class"], "B");
    ASSERT_EQ(h.call("preview", {{"id", id}})["ok"], true);
    // A request that grants itself permission and carries no token. It is sent twice: once before
    // the stored policy exists and once after.
    const json self_granted = {{"id", id}, {"policyGrant", {{"kinds", {"cleanup.move"}}}}};
    EXPECT_EQ(h.call("approve", self_granted)["error"]["message"],
              "missing approvalToken (and no policy grant covers this kind)");
    write_text(h.data() / "guardian" / "policy.json",
               R"({"policies":{"storage_growth":{"enabled":true,"class":"B"}}})");
    // The stored policy would allow this move, but the request's own grant names only another
    // kind, so the two together allow nothing.
    EXPECT_EQ(h.call("approve", {{"id", id}, {"policyGrant", {{"kinds", {"optimize.quit"}}}}})["error"]["code"],
              "not_approved");  // a request grant only narrows
    // The very request refused above now passes, with the stored policy as the only difference.
    json approved = h.call("approve", self_granted);
    ASSERT_EQ(approved["ok"], true) << approved;
    EXPECT_EQ(approved["action"]["approval"]["via"], "policy");

    // 4294967295 is the largest value of 32 bits and is still accepted as a pid; one more is
    // refused.
    json quit = h.call("propose", {{"kind", "optimize.quit"}, {"args", {{"pid", 4294967295u}, {"name", "x"}}}});
    EXPECT_EQ(quit["action"]["class"], "C");
    EXPECT_EQ(h.call("propose", {{"kind", "optimize.quit"}, {"args", {{"pid", 4294967296u}, {"name", "x"}}}})["error"]["message"],
              "args.pid must be a process id");
    // The root folder lies above the home folder, so it is refused although it is a valid path.
    EXPECT_EQ(h.call("propose", {{"kind", "cleanup.move"}, {"args", {{"planId", "p"}, {"itemIds", {"a"}}, {"home", "/"}}}})["error"]["message"],
              "args.home must be your home folder or a folder inside it");
}

TEST(Actions, AnEngineRefusalOrAnUnconfirmedMoveIsNeverReportedAsDone) {
    Harness h;
    const std::string a = h.engine.add_item("a");
    h.engine.add_item("b");
    // Brings an action up to "approved" and returns its id, so each part below starts right before
    // the execution.
    auto approved_action = [&](const std::vector<std::string>& ids) {
        std::string id = propose_move(h, ids)["action"]["id"];
        json preview = h.call("preview", {{"id", id}});
        h.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}});
        return id;
    };
    // The engine refuses: the action fails and says it changed nothing.
    std::string refused = approved_action({"a"});
    // With n calls made so far, execute makes call n + 1 for its preview and n + 2 for the move.
    h.engine.fail_call = h.engine.calls.size() + 2;  // the fresh preview passes, cleanup.execute fails
    json failed = h.call("execute", {{"id", refused}});
    h.engine.fail_call.reset();
    // The request itself was served, so "ok" is true; that the move failed is told by the state
    // and by "executed".
    ASSERT_EQ(failed["ok"], true);
    EXPECT_EQ(failed["action"]["state"], "failed");
    EXPECT_EQ(failed["executed"], false);
    EXPECT_EQ(failed["result"]["error"]["message"], "injected engine failure");
    // Still in place, so the same item can be used again in the next action.
    EXPECT_TRUE(std::filesystem::exists(a));

    // Moved, but a destination vanished: not verified, and still recoverable.
    std::string unconfirmed = approved_action({"a", "b"});
    // Removes b's held file right after the engine has moved it. The engine still reports a
    // success, so only a look at the disk can show that the file is missing.
    h.engine.after_each_move = [&](const std::string& item) {
        if (item == "b")
            for (auto& e : std::filesystem::directory_iterator(h.dir.path() / "machine" / "hold"))
                if (e.path().filename().string().ends_with("-b")) std::filesystem::remove(e.path());
    };
    json partial = h.call("execute", {{"id", unconfirmed}});
    h.engine.after_each_move = nullptr;
    // Not "completed", because one destination could not be confirmed; a was moved properly and
    // can still be brought back.
    EXPECT_EQ(partial["action"]["state"], "recovery_available");
    EXPECT_EQ(partial["executed"], true);
    EXPECT_EQ(partial["verified"], false);
    json recovered = h.call("recover", {{"id", unconfirmed}});
    // Undo restores a and passes over b, whose held file is gone, so one of two items returns.
    EXPECT_EQ(recovered["action"]["state"], "partially_recovered") << recovered;
    EXPECT_TRUE(std::filesystem::exists(a));
}

TEST(Actions, AnOutcomeThatCannotBeJournalledIsKeptAndRecordedByTheNextRequest) {
    Harness h;
    const std::string a = h.engine.add_item("a");
    std::string id = propose_move(h, {"a"})["action"]["id"];
    json preview = h.call("preview", {{"id", id}});
    h.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}});
    // The move to "executing" succeeds; both writes of the outcome fail, the first leaving a torn line.
    int appends = 0;
    // Lets the first append through and passes later ones to FailingIo. Append 1 records
    // "executing"; appends 2 and 3 both fail.
    class CountingIo : public FailingIo {
    public:
        // A pointer to the test's counter, because a local class can't use the local variables of
        // the function around it.
        int* appends;
        std::expected<void, os::IoError> append(const os::StateFolder& f, const std::string& n, std::string_view d,
                                                bool create) override {
            if (++*appends >= 2) return FailingIo::append(f, n, d, create);
            return JournalIo::append(f, n, d, create);
        }
    } io;
    io.appends = &appends;
    io.fail_appends = 2;
    io.torn = true;
    // Dispatched directly, since Harness::call would use the harness's own journal writer.
    json answer = json::parse(dispatch_action_op(
        "execute", {{"id", id}, {"dataDir", h.data().string()}}, h.now, h.engine, io));
    // The file has been moved, so the answer reports that and adds a warning instead of calling
    // the request failed.
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["executed"], true);
    EXPECT_NE(answer["journalWarning"].get<std::string>().find("will be recorded by the next request"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(a));
    // Uses the healthy writer of the harness. Even this reading request first records the outcome
    // that was kept, after the torn line has been dealt with.
    json later = h.call("get", {{"id", id}});
    EXPECT_EQ(later["action"]["state"], "completed") << later;
    // The kept outcome includes its details, so the count of confirmed files is not lost with the
    // failed writes.
    EXPECT_EQ(later["action"]["result"]["verifiedMoved"], 1);
}

// Random sequences of requests with failures injected at journal writes and engine calls: the journal
// always folds, and the state it folds to is the state the last successful answer reported.
TEST(Actions, RandomSequencesNeverBreakTheJournal) {
    // The fixed seed makes a failure repeatable. The steps use rng() with a remainder because the
    // standard fixes the output of mt19937, while the results of its distributions differ between
    // libraries.
    std::mt19937 rng(20261219);
    const std::vector<std::string> words = {"preview", "approve", "execute", "recover", "cancel", "get"};
    for (int round = 0; round < 25; ++round) {
        Harness h;
        h.engine.add_item("a");
        h.engine.add_item("b");
        std::string id = propose_move(h, {"a", "b"})["action"]["id"];
        std::string token;
        std::string last_state = "proposed";
        for (int step = 0; step < 12; ++step) {
            const std::string& word = words[rng() % words.size()];
            // About one step in four loses its first journal write, and half of those leave a torn
            // line.
            if (rng() % 4 == 0) {
                h.io.fail_appends = 1;
                h.io.torn = rng() % 2 == 0;
            }
            // Fails either the next engine call or the one after it; for execute those are the
            // fresh preview and the move.
            if (rng() % 4 == 0) h.engine.fail_call = h.engine.calls.size() + 1 + rng() % 2;
            json request = {{"id", id}};
            // The token is the last one any preview gave, or empty before that, so approvals are
            // also tried with old and missing tokens.
            if (word == "approve") request["approvalToken"] = token;
            json answer = h.call(word, request);
            // A step may use neither failure, so both are cleared to keep them from leaking into
            // the next step or the check below.
            h.io.fail_appends = 0;
            h.engine.fail_call.reset();
            if (answer.contains("approvalToken")) token = answer["approvalToken"];
            // Read straight from disk after every step, with the plain writer, so this check
            // depends on no injected failure.
            auto folded = load_action_journal(default_journal_io(), h.data(), id);
            ASSERT_TRUE(folded) << folded.error().message << " after " << word;
            // With a warning the answer is ahead of the journal, and a refusal reports no state,
            // so neither can be compared.
            if (answer["ok"] == true && !answer.contains("journalWarning"))
                EXPECT_EQ(answer["action"]["state"], std::string(action_state_name(folded->state))) << word;
            // Every accepted line is a legal move from the one before.
            const json& history = answer["ok"] == true ? answer["action"]["history"] : json::array();
            // Starts at 1 because each entry is compared with the one before it; for a refused
            // request the list is empty and nothing is checked.
            for (std::size_t i = 1; i < history.size(); ++i)
                EXPECT_TRUE(is_legal_transition(*parse_action_state(history[i - 1]["state"].get<std::string>()),
                                                *parse_action_state(history[i]["state"].get<std::string>())));
            last_state = action_state_name(folded->state);
        }
    }
}

TEST(ActionsLocks, TheFolderKeyIsTheSameForEverySpellingAndPathsThatCannotBeReadAreNotGone) {
    vorn::test::TempDir dir;
    std::filesystem::create_directories(actions_folder(dir.path() / "data"));
    EXPECT_EQ(folder_key(dir.path() / "data"), folder_key(dir.path() / "data" / ""));
    // The folder "x" doesn't exist, so the key can't depend on every part of the spelling being
    // found on disk.
    EXPECT_EQ(folder_key(dir.path() / "data"), folder_key(dir.path() / "x" / ".." / "data"));
    std::error_code ec;
    // Creating a link may be refused, as on Windows without the needed right. The error code keeps
    // that from throwing, and the comparison is then left out.
    std::filesystem::create_directory_symlink(dir.path() / "data", dir.path() / "link", ec);
    if (!ec) EXPECT_EQ(folder_key(dir.path() / "data"), folder_key(dir.path() / "link"));

    EXPECT_EQ(path_presence((dir.path() / "never").string()), PathPresence::gone);
    EXPECT_EQ(path_presence((dir.path() / "data").string()), PathPresence::present);
#if !defined(_WIN32)
    // A name the system refuses to look up (too long) is not known to be gone.
    EXPECT_EQ(path_presence((dir.path() / std::string(5000, 'n')).string()), PathPresence::unknown);
#endif

    // The guard lasts as long as the returned object, which is why it is kept in a variable.
    auto first = acquire_busy_guard(dir.path() / "data", "exec", "act-1");
    ASSERT_TRUE(first);
    // Refused under another spelling of the folder, so the guard is keyed by folder_key's view of
    // the path and not by its text.
    EXPECT_FALSE(acquire_busy_guard(dir.path() / "x" / ".." / "data", "exec", "act-1"));
    // A guard under another word doesn't collide with the first. This one is a temporary and is
    // given back at the end of the statement.
    EXPECT_TRUE(acquire_busy_guard(dir.path() / "data", "recover", "act-1"));
    EXPECT_TRUE(execution_running(dir.path() / "data", "act-1"));
    first.reset();
    // Dropping the guard is what ends the "running" state; nothing else has to be cleared.
    EXPECT_FALSE(execution_running(dir.path() / "data", "act-1"));
}

TEST(ActionsApproval, TheKeyIsMadeOnceOwnerOnlyAndADamagedKeyIsReplaced) {
    vorn::test::TempDir dir;
    std::filesystem::create_directories(actions_folder(dir.path()));
    auto key = load_or_create_approval_key(dir.path());
    ASSERT_TRUE(key);
    const auto path = actions_folder(dir.path()) / "key";
    EXPECT_EQ(std::filesystem::file_size(path), 32u);
#if !defined(_WIN32)
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    // A second call reads the stored key. A new one each time would void every token already given
    // out.
    EXPECT_EQ(*load_or_create_approval_key(dir.path()), *key);
    // One byte short of 32 is enough for the file not to count as a key.
    write_text(path, std::string(31, 'k'));
    auto fresh = load_or_create_approval_key(dir.path());
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, *key);
    EXPECT_EQ(std::filesystem::file_size(path), 32u);

#if !defined(_WIN32)
    // A key the group could read is no longer the key.
    std::filesystem::permissions(path, std::filesystem::perms::group_read, std::filesystem::perm_options::add);
    // The right length doesn't save it: once the group may read the file, a different key is
    // written and the file is the owner's alone again.
    auto after_exposure = load_or_create_approval_key(dir.path());
    ASSERT_TRUE(after_exposure);
    EXPECT_NE(*after_exposure, *fresh);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The replacement is stored like the first key, so the next call returns it unchanged.
    EXPECT_EQ(*load_or_create_approval_key(dir.path()), *after_exposure);
#endif

    json record = {{"args", {{"x", 1}}}, {"class", "C"}, {"kind", "cleanup.move"},
                   {"preview", {{"expiresAt", 10}, {"nonce", "ab"}, {"targets", json::array()}}}};
    // The token depends only on the key, the record and the id, so computing it again from the
    // journal gives the same value.
    Digest token = compute_approval_token(*fresh, record, "act-1");
    EXPECT_EQ(token, compute_approval_token(*fresh, record, "act-1"));
    // Each entry maps the path of one field to a new value and is applied to a fresh copy, so each
    // field is shown to change the token on its own.
    for (auto change : {json{{"/args/x", 2}}, json{{"/class", "B"}}, json{{"/preview/nonce", "ac"}},
                        json{{"/preview/expiresAt", 11}}}) {
        json other = record;
        for (auto& [pointer, value] : change.items()) other[json::json_pointer(pointer)] = value;
        EXPECT_NE(compute_approval_token(*fresh, other, "act-1"), token) << change;
    }
    // The id is part of the token too, so two actions with equal contents can't use each other's.
    EXPECT_NE(compute_approval_token(*fresh, record, "act-2"), token);
}

#if !defined(_WIN32)
// A child process executes and is killed while the engine works; the parent's next request leaves the
// action alone while the child lives and then closes it by what the disk shows.
TEST(ActionsCrash, AnExecutionKilledMidwayIsReconciledByTheDisk) {
    // The first round kills the child before any file has moved, the second after a has moved and
    // b has not.
    for (bool moved_one : {false, true}) {
        Harness h;
        const std::string a = h.engine.add_item("a");
        h.engine.add_item("b");
        std::string id = propose_move(h, {"a", "b"})["action"]["id"];
        json preview = h.call("preview", {{"id", id}});
        h.call("approve", {{"id", id}, {"approvalToken", preview["approvalToken"]}});
        // The child sends one byte once it is inside cleanup.execute. Without it the kill could
        // come before the journal says "executing".
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child ends through _exit or the kill, so the destructors of the inherited objects
        // don't run there and the parent's folder stays.
        if (child == 0) {
            // Set after the fork, so only the child's engine hangs and the parent's can answer
            // normally.
            h.engine.hang = [&] {
                // Moved behind the engine's back to a name that no run recorded, as by a move cut
                // off before it could report.
                if (moved_one) std::filesystem::rename(a, h.dir.path() / "machine" / "hold" / "early-a");
                char byte = 'y';
                (void)!::write(ready[1], &byte, 1);
                // Waits for ever, so that nothing but the kill ends the execution.
                for (;;) ::pause();
            };
            h.call("execute", {{"id", id}});
            ::_exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        // The journal alone can't tell a running execution from a dead one; the child is alive, so
        // the action must be left as it is.
        EXPECT_EQ(h.call("list", json::object())["actions"][0]["state"], "executing");  // the child still runs it
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child is dead and reaped by now, so whatever it held has been given back, and
        // listing the actions is enough to settle this one.
        json listed = h.call("list", json::object());
        const json& action = listed["actions"][0];
        EXPECT_EQ(action["result"]["reconciled"], true);
        // With both files in place nothing happened, so the action failed. With a gone and b still
        // there the disk shows half a move, which is closed as "partially_recovered".
        EXPECT_EQ(action["state"], moved_one ? "partially_recovered" : "failed") << action;
        ::close(ready[0]);
        ::close(ready[1]);
    }
}

// Another process on the same data folder holds the actions lock: a move here waits for it instead of
// writing beside it, and goes on once that process has ended.
TEST(ActionsCrash, TwoProcessesOnOneDataFolderTakeTurns) {
    Harness h;
    h.engine.add_item("a");
    std::string id = propose_move(h, {"a"})["action"]["id"];
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Taken after the fork, so the lock belongs to the child alone and ends with it.
        auto lock = ActionsLock::take(h.data());
        // The byte tells the parent whether the lock was taken; on 'n' the test stops instead of
        // passing without a contest.
        char byte = lock ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        ::usleep(300 * 1000);
        write_text(h.dir.path() / "released", "y");  // just before the lock dies with this process
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    // Sent while the child sleeps with the lock, so this call has to wait for about 300
    // milliseconds.
    json cancelled = h.call("cancel", {{"id", id}});
    // The child writes this file only after its sleep, while it still holds the lock, so the file
    // is there only if the cancel really waited.
    EXPECT_TRUE(std::filesystem::exists(h.dir.path() / "released")) << "moved while the other process held the lock";
    EXPECT_EQ(cancelled["action"]["state"], "cancelled") << cancelled;
    ::waitpid(child, nullptr, 0);
    // Created, proposed and cancelled: one line each, so the wait caused neither a lost nor a
    // doubled entry.
    EXPECT_EQ(load_action_journal(default_journal_io(), h.data(), id)->lines, 3u);
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif

}  // namespace
}  // namespace vorn::actions::test
