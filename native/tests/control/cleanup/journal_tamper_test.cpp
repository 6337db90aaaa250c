// Run journals edited by hand: a "home", "trash", "from" or "to" that points outside the request's home or
// holding folder, an entry pointed into another run's folder, an entry whose identity was removed. Undo and
// purge refuse such an entry as damaged and say why, touch nothing for it, and go on with the others.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "change_fixture.h"

namespace vorn::cleanup::test {
namespace {

using nlohmann::json;

// Maps each path below `dir` to its content, or to "dir" when it is not a regular file. Two such
// maps are equal only if nothing was added, removed, renamed or rewritten in between, which is how
// the tests prove that nothing outside was touched.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(os::path_from_utf8(dir)))
        out[e.path().string()] = e.is_regular_file() ? read_all(e.path().string()) : "dir";
    return out;
}

// Runs real cleanups through the base fixture, then rewrites their journals and asks preview,
// purge and undo to work from the edited text. The helpers are public because the edit functions
// in the case table call them on a JournalTamper reference.
class JournalTamper : public ChangeFixture {
protected:
    void SetUp() override {
        ChangeFixture::SetUp();
        outside = os::join_path(fx.root(), "outside");
        fs::create_directories(os::path_from_utf8(os::join_path(outside, "fake-run")));
        // Stand-ins with the items' names and sizes, so a followed pointer would find something to act on.
        for (const char* name : {"victim", "a", "b"}) {
            std::ofstream(os::path_from_utf8(os::join_path(outside, name))) << std::string(100, 'x');
            std::ofstream(os::path_from_utf8(os::join_path(os::join_path(outside, "fake-run"), name))) << std::string(100, 'x');
        }
    }

public:
    // Rewrites every line of the run's journal through `edit` (the begin line and the state lines alike).
    void tamper(const std::string& run_id, const std::function<void(json&)>& edit) {
        // The whole journal is read into memory before the file is opened again for writing, so
        // truncating it loses nothing. Blank lines are dropped, and a line that is not JSON
        // throws, so this works only on a journal whose lines are all whole.
        std::string path = run_journal_path(paths.runs_dir, run_id);
        std::istringstream in(read_all(path));
        std::string out, line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            json v = json::parse(line);
            edit(v);
            out += v.dump() + "\n";
        }
        // The stream is a temporary: it is flushed and closed at the end of this statement, so a
        // step that loads the journal next sees the full text.
        std::ofstream(os::path_from_utf8(path), std::ios::binary | std::ios::trunc) << out;
    }
    // Applies `edit` to the entry `id` wherever a line describes it.
    static void edit_entry(json& line, const std::string& id, const std::function<void(json&)>& edit) {
        // An entry is described in the begin line and again in its state lines, so both get the
        // edit; otherwise an untouched line could still carry the old value. Assigning a key adds
        // it where a state line had none, while erasing an absent key does nothing.
        if (line["t"] == "begin") {
            for (auto& e : line["entries"])
                if (e["id"] == id) edit(e);
        } else if (line["t"] == "state" && line["id"] == id) {
            edit(line);
        }
    }

    // Gets past the approval step in order to reach the entry checks. The ids and the byte total
    // come from the journal as it stands after the edit, so the token is made for the same entries
    // the purge will load, and the damaged ones are included on purpose.
    json purge_with_token(const std::string& run_id) {
        RunRecord run = load(run_id);
        std::vector<std::string> ids;
        std::uint64_t total = 0;
        for (const auto& e : run.entries) {
            ids.push_back(e.id);
            total += e.bytes;
        }
        std::string token = *mint_token(paths, kPurgePurpose, run_id, ids, total, kNow + 600);
        return purge_step(run_id, PurgeStep::Purge, {{"itemIds", ids}, {"approvalToken", token}});
    }

    std::string outside;
};

struct TamperCase {
    const char* name;
    // Edits run `run` (items a and b); `other` is a second run holding item c. Returns the damaged ids' detail.
    std::function<void(JournalTamper&, const std::string& run, const RunRecord& rec, const RunRecord& other)> edit;
    // Indices into the run's entries, which the test also uses for the plan's items, so entry 0 is
    // item a and entry 1 is item b. The entries not listed must still go through.
    std::vector<std::size_t> damaged;  // entries of `run`
    const char* detail;
};

TEST_F(JournalTamper, AnEntryPointingOutsideIsRefusedAsDamagedAndNothingOutsideIsTouched) {
    const std::string out_dir = outside;
    // Each case names the damaged entries and a piece of the detail text that must be reported for
    // them. An edit to one entry spoils that entry alone, while an edit to the begin line's
    // "trash" or "home" spoils both, since the entries share it.
    std::vector<TamperCase> cases = {
        {"to outside the home",
         [&](JournalTamper& t, const std::string& run, const RunRecord& rec, const RunRecord&) {
             t.tamper(run, [&](json& l) { edit_entry(l, rec.entries[0].id, [&](json& e) { e["to"] = os::join_path(out_dir, "victim"); }); });
         },
         {0}, R"("to" lies outside)"},
        {"from outside the home",
         [&](JournalTamper& t, const std::string& run, const RunRecord& rec, const RunRecord&) {
             // Nothing named "landing" exists outside, so an undo that followed this path would
             // create it, and the snapshot comparison would show it.
             t.tamper(run, [&](json& l) { edit_entry(l, rec.entries[0].id, [&](json& e) { e["from"] = os::join_path(out_dir, "landing"); }); });
         },
         {0}, R"("from" lies outside)"},
        {"the run's folder outside the holding folder",
         [&](JournalTamper& t, const std::string& run, const RunRecord& rec, const RunRecord&) {
             std::string fake = os::join_path(out_dir, "fake-run");
             // The begin line and the entries are moved together, so each "to" still lies inside
             // the folder that "trash" names. Agreement within the journal is not enough: the
             // folder itself has to belong to the holding folder.
             t.tamper(run, [&](json& l) {
                 if (l["t"] == "begin") l["trash"] = fake;
                 for (const auto& e : rec.entries)
                     edit_entry(l, e.id, [&](json& x) { x["to"] = os::join_path(fake, std::string(last_name(kNativeFlavour, e.to).value())); });
             });
         },
         {0, 1}, R"("trash" lies outside)"},
        {"another home",
         [&](JournalTamper& t, const std::string& run, const RunRecord&, const RunRecord&) {
             t.tamper(run, [&](json& l) {
                 if (l["t"] == "begin") l["home"] = out_dir;
             });
         },
         {0, 1}, R"("home" is not the home folder)"},
        {"an entry pointed into another run's folder",
         [&](JournalTamper& t, const std::string& run, const RunRecord& rec, const RunRecord& other) {
             // The new target is a real held item, inside the holding folder but in the other
             // run's folder. Only a check against this run's own folder can refuse it.
             t.tamper(run, [&](json& l) { edit_entry(l, rec.entries[1].id, [&](json& e) { e["to"] = other.entries[0].to; }); });
         },
         {1}, R"("to" lies outside)"},
        {"identity removed",
         [&](JournalTamper& t, const std::string& run, const RunRecord& rec, const RunRecord&) {
             t.tamper(run, [&](json& l) { edit_entry(l, rec.entries[0].id, [&](json& e) { e.erase("identity"); }); });
         },
         {0}, "identity is missing"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A prefix for each case (t0a, t0b, t0c, then t1a and so on) keeps items left over from
        // one case from colliding with the next.
        std::string p = "t" + std::to_string(n++);
        Plan plan = make_plan({aged(p + "a"), aged(p + "b")});
        json ran = execute_all(plan);
        ASSERT_TRUE(ran["ok"]) << ran.dump();
        Plan second = make_plan({aged(p + "c")});
        json other_ran = execute_all(second);
        ASSERT_TRUE(other_ran["ok"]);
        std::string run = ran["runId"];
        // Both records are loaded before the edit, so the later checks look at the places where
        // the items really are and not at the edited paths.
        RunRecord rec = load(run);
        RunRecord other = load(other_ran["runId"]);
        c.edit(*this, run, rec, other);
        const auto outside_before = snapshot(outside);
        const std::string other_item = read_all(other.entries[0].to);

        auto is_damaged = [&](std::size_t i) { return std::find(c.damaged.begin(), c.damaged.end(), i) != c.damaged.end(); };
        // Looks up the damaged entries only. A missing row is a failure too, because an entry
        // skipped in silence would leave the user without a reason.
        auto expect_refused = [&](const json& rows, const char* op) {
            for (std::size_t i = 0; i < rec.entries.size(); ++i) {
                if (!is_damaged(i)) continue;
                bool said = false;
                for (const auto& row : rows)
                    if (row["id"] == rec.entries[i].id) {
                        said = true;
                        EXPECT_EQ(row["reason"], "damaged_journal") << op << " " << row.dump();
                        EXPECT_NE(row.value("detail", "").find(c.detail), std::string::npos) << op << " " << row.dump();
                    }
                EXPECT_TRUE(said) << op << ": no row for entry " << i;
            }
        };

        json preview = purge_step(run, PurgeStep::Preview);
        ASSERT_TRUE(preview["ok"]) << preview.dump();
        expect_refused(preview["blocked"], "preview");
        // With two entries and one damaged, one is accepted; with both damaged, none is, and the
        // step as a whole still answers ok.
        EXPECT_EQ(preview["accepted"].size(), rec.entries.size() - c.damaged.size());

        json purged = purge_with_token(run);
        ASSERT_TRUE(purged["ok"]) << purged.dump();
        expect_refused(purged["failed"], "purge");
        EXPECT_EQ(purged["purged"].size(), rec.entries.size() - c.damaged.size()) << purged.dump();

        // The undo comes after the purge, so the undamaged entries are already gone and nothing is
        // left to restore. The damaged ones must be refused here a second time.
        json back = undo(run);
        ASSERT_TRUE(back["ok"]) << back.dump();
        expect_refused(back["failed"], "undo");
        EXPECT_EQ(back["restored"], json::array());

        // Compared after all three steps, so a change made by any of them shows up.
        EXPECT_EQ(snapshot(outside), outside_before);
        EXPECT_EQ(read_all(other.entries[0].to), other_item);
        // A damaged entry's own item stays where the run put it, for the user to find.
        for (std::size_t i : c.damaged) EXPECT_TRUE(present(rec.entries[i].to)) << i;
        for (std::size_t i : c.damaged) EXPECT_FALSE(present(plan.items[i].path)) << i;
    }
}

TEST_F(JournalTamper, ADotNameInAnEntrysPlaceIsRefusedByPurgeAndUndoAlike) {
    Plan plan = make_plan({aged("dot-a")});
    json ran = execute_all(plan);
    ASSERT_TRUE(ran["ok"]) << ran.dump();
    std::string run = ran["runId"];
    RunRecord rec = load(run);
    const std::string& to = rec.entries[0].to;
    // Cuts off the last name and its separator, then puts a "." between folder and name: "x/y"
    // becomes "x/./y". Both texts lead to the same file, so only the spelling can be the ground
    // for refusal.
    const std::string dotted = os::join_path(os::join_path(to.substr(0, to.size() - std::string(last_name(kNativeFlavour, to).value()).size() - 1), "."),
                                             std::string(last_name(kNativeFlavour, to).value()));
    tamper(run, [&](json& l) { edit_entry(l, rec.entries[0].id, [&](json& e) { e["to"] = dotted; }); });

    json preview = purge_step(run, PurgeStep::Preview);
    ASSERT_TRUE(preview["ok"]) << preview.dump();
    ASSERT_EQ(preview["blocked"].size(), 1u) << preview.dump();
    // The path still points into the run's folder, so the reason is the dot name and not
    // "damaged_journal".
    EXPECT_EQ(preview["blocked"][0]["reason"], "path_traversal");
    json purged = purge_with_token(run);
    ASSERT_TRUE(purged["ok"]) << purged.dump();
    EXPECT_EQ(purged["purged"], json::array()) << purged.dump();
    json back = undo(run);
    ASSERT_TRUE(back["ok"]) << back.dump();
    EXPECT_EQ(back["restored"], json::array()) << back.dump();
    // `to` comes from the record loaded before the edit; the item must still be there after both
    // the purge and the undo.
    EXPECT_TRUE(present(to));
}

}  // namespace
}  // namespace vorn::cleanup::test
