// The five safety checks on fixture items: each check's outcomes at their thresholds, the order that picks
// the headline, the copy search with its budget and what may never count as a copy, and the volume and
// permission checks behind the pass texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/cleanup/cleanup_store.h"
#include "control/pro/safety_checks.h"
#include "pro_fixture.h"

namespace vorn::pro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::check_row;
using test::kNow;

// Calls run_safety_checks directly instead of going through the request parser, so a test can
// change one field of an item or of the context between two runs. The constructor gives the plain
// case: one home, its own data and holding folders, and a fixed clock, with no copy roots,
// exclusions or other homes set here.
class SafetyChecks : public test::ProFixture {
protected:
    SafetyChecks() {
        fs::create_directories(os::path_from_utf8(fx_.data()));
        context_.home = fx_.home();
        context_.data_dir = fx_.data();
        // This sets the path without creating the folder here. A test that needs it on disk, such
        // as the one that fakes its volume, creates it first.
        context_.holding_folder = cleanup::holding_folder(fx_.home());
        context_.now = kNow;
    }

    // An item for `path` as "pro.firewall" completes it from the entry.
    SafetyCheckItem item(const std::string& path, std::string category = "unknown", std::string risk = "review") {
        // The entry is read without following links, so a link is described as itself and not as
        // its target. If the read fails, size, mtime and is_dir keep their defaults, which is why
        // tests on missing items set mtime by hand.
        SafetyCheckItem out;
        out.path = path;
        out.category = std::move(category);
        out.risk = std::move(risk);
        if (auto st = os::file_status(path, false)) {
            out.size = st->size;
            out.mtime = st->mtime_secs;
            out.is_dir = st->kind == os::StatusKind::Dir;
        }
        return out;
    }
    // The context and the faked system are read at the time of the call, so whatever a test
    // changed just before takes effect, and stays in effect for later calls until it is reset.
    json check(const SafetyCheckItem& i) { return run_safety_checks(i, context_, system_); }
    json check(const std::string& path) { return check(item(path)); }

    SafetyContext context_;
};

TEST_F(SafetyChecks, RecentAtItsThresholds) {
    // Ages are in seconds and both limits are inclusive on the older side: 599 blocks while 600
    // warns, and 604799 warns while 604800, which is 7 × 86400, passes. Days are cut, not rounded,
    // so 600 / 86400 gives 0 and 604799 / 86400 gives 6. The age of -30 is a change time in the
    // future, which counts as just changed.
    struct Case {
        std::int64_t age;
        std::string status, title, plain, detail;
    };
    const std::vector<Case> cases = {
        {-30, "block", "Changed in the last 10 minutes", "It is probably in use right now.", "-30s since last change"},
        {599, "block", "Changed in the last 10 minutes", "It is probably in use right now.", "599s since last change"},
        {600, "warn", "Used in the last week", "Changed 0 day(s) ago, so you may still need it.",
         "600s since last change; last change is the newest file inside, not last opened"},
        {604799, "warn", "Used in the last week", "Changed 6 day(s) ago, so you may still need it.",
         "604799s since last change; last change is the newest file inside, not last opened"},
        {604800, "pass", "Not used recently", "Nothing inside changed for 7 days.",
         "older than 7 days (modification time, not last opened)"},
    };
    // One file serves each case. Its time on disk stays at kNow while the item's mtime is
    // replaced, so the expected rows also show that the check judges the item it is given and does
    // not read the time again.
    auto path = fx_.file("Downloads/a.bin", 10, kNow);
    for (const auto& c : cases) {
        auto i = item(path);
        i.mtime = kNow - c.age;
        EXPECT_EQ(check_row(check(i), "recent"),
                  safety_check_row("recent", c.status, c.title, c.plain, c.detail))
            << c.age;
    }
    // 0 is unknown, never 1970.
    auto i = item(path);
    i.mtime = 0;
    EXPECT_EQ(check_row(check(i), "recent"), safety_check_row("recent", "warn", "Last use unknown",
                                                               "Vorn could not tell when this was last changed.",
                                                               "no modification time"));
}

TEST_F(SafetyChecks, AllPassAndTheOrderOfRows) {
    // 900000 seconds is a little over ten days, past the seven-day limit, so the recent row
    // passes. The category together with the risk "safe" lets only_copy pass although no copy root
    // is set.
    auto path = fx_.file(".cargo/registry/cache/c.crate", 10, kNow - 900000);
    auto verdict = check(item(path, "cargo_cache", "safe"));
    EXPECT_EQ(verdict["decision"], "allow");
    EXPECT_EQ(verdict["headline"], "All five safety checks passed.");
    EXPECT_EQ(verdict["path"], path);
    EXPECT_EQ(verdict["category"], "cargo_cache");
    EXPECT_EQ(verdict["bytes"], 10);
    std::vector<std::string> ids;
    for (const auto& row : verdict["checks"]) ids.push_back(row["id"]);
    // The order is part of the contract: warning titles are joined in this order, and when several
    // rows block, the earliest gives the headline.
    EXPECT_EQ(ids, (std::vector<std::string>{"only_copy", "recent", "protected", "boundary", "recovery"}));
    EXPECT_EQ(check_row(verdict, "boundary")["detail"], "not a symlink; same device as home; canonical path");
    EXPECT_EQ(check_row(verdict, "recovery")["detail"],
              "same device as the holding folder; parent folder writable; journaled move");
}

TEST_F(SafetyChecks, WarningsEscalateWithTheirTitlesInRowOrder) {
    // Three days is 259200 seconds, between 600 and 604800, so the recent row warns. No copy root
    // is set, so only_copy warns as well, and the headline joins the two titles with a semicolon.
    auto path = fx_.file("Downloads/report.pdf", 10, kNow - 3 * 86400);
    auto verdict = check(path);
    EXPECT_EQ(verdict["decision"], "escalate");
    EXPECT_EQ(verdict["headline"], "No backup location was given; Used in the last week");
}

TEST_F(SafetyChecks, PathTextAndMissingItems) {
    // The path is built as text so that the ".." survives. The boundary row must report the
    // traversal itself, while the protected row stays neutral about a path it cannot place.
    auto traversal = check(fx_.home() + "/../home/x");
    EXPECT_EQ(check_row(traversal, "boundary")["detail"], "path_traversal");
    EXPECT_EQ(check_row(traversal, "protected")["title"], "Not a protected place");
    EXPECT_EQ(traversal["decision"], "block");

    // Gone and old: the boundary row comes before the recovery row.
    auto gone = item(fx_.path("Downloads/gone.bin"));
    gone.mtime = kNow - 900000;
    auto verdict = check(gone);
    EXPECT_EQ(check_row(verdict, "boundary")["title"], "Item is missing");
    EXPECT_EQ(check_row(verdict, "recovery")["status"], "block");
    EXPECT_EQ(verdict["headline"], "It is already gone or cannot be read.");
    // Ten seconds of age makes the recent row block too. It stands before boundary, so its text
    // now takes the headline although the item is still missing.
    gone.mtime = kNow - 10;
    EXPECT_EQ(check(gone)["headline"], "It is probably in use right now.");
}

#ifndef _WIN32
TEST_F(SafetyChecks, LinksAndPathsThroughLinks) {
    auto target = fx_.file("Downloads/real/a.bin", 10, kNow - 900000);
    fs::create_symlink(target, fx_.path("Downloads/link.bin"));
    // Here the last part of the path is a regular file and the link is a folder above it. Looking
    // at the item alone would miss that, so the whole path has to be compared with its canonical
    // form.
    fs::create_directory_symlink(fx_.path("Downloads/real"), fx_.path("Downloads/via"));
    auto link = check(fx_.path("Downloads/link.bin"));
    EXPECT_EQ(check_row(link, "boundary")["detail"], "symlink");
    EXPECT_EQ(link["headline"], "Vorn never moves shortcuts, because they point somewhere else.");
    auto through = check(fx_.path("Downloads/via/a.bin"));
    EXPECT_EQ(check_row(through, "boundary")["detail"], "path_not_canonical");
}
#endif

TEST_F(SafetyChecks, ProtectedPlacesAndReadOnlyItems) {
    auto doc = fx_.file("Documents/tax.pdf", 10, kNow - 900000);
    auto verdict = check(doc);
    EXPECT_EQ(check_row(verdict, "protected")["detail"], "protected_location");
    EXPECT_EQ(verdict["decision"], "block");

    // A home inside the signed-in user's own keeps that one's places protected.
    context_.home = fx_.path("Downloads");
    context_.other_homes = {fx_.home()};
    EXPECT_EQ(check_row(check(doc), "protected")["detail"], "protected_location");
    // The read-only case below uses the same context, so the full home has to be put back first.
    context_.home = fx_.home();
    context_.other_homes.clear();

    auto locked = fx_.file("Downloads/locked.bin", 10, kNow - 900000);
    // Leaves read bits and no write bit for anyone, which is the state the check reports as
    // readonly.
    fs::permissions(os::path_from_utf8(locked), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(check_row(check(locked), "protected"),
              safety_check_row("protected", "block", "Locked item",
                               "It is marked read-only, which usually means something wants it left alone.",
                               "readonly"));
    // Gives write access back before the fixture goes away, since a read-only file can refuse
    // deletion on Windows.
    fs::permissions(os::path_from_utf8(locked), fs::perms::owner_all);
}

TEST_F(SafetyChecks, RunningApplicationsByName) {
    // The folder name contains "Steam", "vscode" and, within the latter, "code", so a case that
    // passes does so because of the matching rules and not because the text is absent.
    auto path = fx_.dir("Downloads/SteamApps-vscode", kNow - 900000);
    context_.check_running_apps = true;
    struct Case {
        std::vector<std::string> processes;
        std::string want;  // the status of the protected row
    };
    // "code" does occur in the path but is too short to count. In the second case "Steam" and
    // "vscode" both match, and the one listed first is named. "steam.exe" is compared with its
    // extension, which the path does not contain.
    const std::vector<Case> cases = {
        {{"code"}, "pass"},                  // 4 bytes never match
        {{"bash", "Steam", "vscode"}, "warn"},  // the first that matches, named as listed
        {{"steam.exe"}, "pass"},
    };
    for (const auto& c : cases) {
        system_.process_list = c.processes;
        auto row = check_row(check(path), "protected");
        EXPECT_EQ(row["status"], c.want) << c.processes.back();
        if (c.want == "warn")
            EXPECT_EQ(row["plain"], "Steam looks like it is open and may be using this. Quit it first.");
    }
    // Not looked at when switched off, nor when the item's place is not confirmed.
    int listings = system_.process_listings;
    context_.check_running_apps = false;
    check(path);
    context_.check_running_apps = true;
    check(fx_.path("Downloads/missing-steamapps"));
    EXPECT_EQ(system_.process_listings, listings);
}

TEST_F(SafetyChecks, OnlyCopyRules) {
    auto file = fx_.file("Downloads/a.bin", 10, kNow - 900000);
    auto folder = fx_.dir("Downloads/folder", kNow - 900000);
    struct Case {
        SafetyCheckItem item;
        std::string title;
    };
    // Changes the size in the item while the file keeps its 10 bytes, so the size limit can be
    // tested without writing half a gigabyte.
    auto sized = [&](std::uint64_t size) {
        auto i = item(file);
        i.size = size;
        return i;
    };
    // An existing but empty backup folder gives the search a place to look and nothing to find.
    // That separates "may be your only copy" from "no backup location", which the end of this test
    // reaches by clearing the roots.
    fs::create_directories(os::path_from_utf8(outside("backup")));
    context_.copy_roots = {outside("backup")};
    // The first two cases differ in risk alone: a cache category counts as rebuilt when the risk
    // is "safe", not when it is "personal". The size limit is inclusive: 536870912 bytes, 512 ×
    // 1024 × 1024, is still searched for, and one byte more is too big.
    const std::vector<Case> cases = {
        {item(file, "npm_cache", "safe"), "Rebuilt automatically"},
        {item(file, "npm_cache", "personal"), "This may be your only copy"},
        {item(folder), "Vorn cannot prove a second copy exists"},
        {sized(536870913), "Too big to compare automatically"},
        {sized(536870912), "This may be your only copy"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_row(check(c.item), "only_copy")["title"], c.title) << c.item.size;
    context_.copy_roots.clear();
    EXPECT_EQ(check_row(check(file), "only_copy")["title"], "No backup location was given");
}

TEST_F(SafetyChecks, ACopyInABackupPlace) {
    auto file = fx_.file("Downloads/photo.jpg", 100, kNow - 900000, 'p');
    // Same size with other content, so a search that stopped at comparing sizes could name this
    // file instead of the real copy.
    outside_file("backup/deep/same-size-other.jpg", 100, 'q');
    // The copy has another name and lies one folder below the root, so it can be found by its
    // content and by descending, not by its name.
    auto copy = outside_file("backup/deep/photo copy.jpg", 100, 'p');
    context_.copy_roots = {outside("backup")};
    auto row = check_row(check(file), "only_copy");
    EXPECT_EQ(row, safety_check_row("only_copy", "pass", "A second copy exists",
                                    "An identical file was found at " + copy + ".", "same size and BLAKE3 hash"));
}

TEST_F(SafetyChecks, NothingThatGoesTooVouchesForAnItem) {
    auto a = fx_.file("Downloads/a.iso", 100, kNow - 900000, 'z');
    auto b = fx_.file("Downloads/b.iso", 100, kNow - 900000, 'z');
    // The root contains the item itself, so the search meets the item's own file and has to pass
    // over it.
    context_.copy_roots = {fx_.path("Downloads")};
    // Alone, each finds the other.
    EXPECT_EQ(check_row(check(a), "only_copy")["status"], "pass");
    // Never the item itself.
    fs::remove(os::path_from_utf8(b));
    EXPECT_EQ(check_row(check(a), "only_copy")["title"], "This may be your only copy");
    b = fx_.file("Downloads/b.iso", 100, kNow - 900000, 'z');

    // Two items of one call or plan: neither counts for the other.
    context_.exclusions.add_item(a, system_);
    context_.exclusions.add_item(b, system_);
    EXPECT_EQ(check_row(check(a), "only_copy")["title"], "This may be your only copy");
    EXPECT_EQ(check_row(check(b), "only_copy")["title"], "This may be your only copy");

    // Nor a file inside an item that is a folder, nor one in the holding folder.
    auto inside_item = fx_.file("Downloads/old-folder/a-again.iso", 100, kNow - 900000, 'z');
    auto held = fx_.file("AppData/Local/Vorn/Trash/run-1/a.iso", 100, kNow - 900000, 'z');
    context_.copy_roots = {fx_.home()};
    // Works on a copy of the context with its exclusions built anew, so the set under test is
    // exactly the four entries added below.
    SafetyContext fresh = context_;
    fresh.exclusions = CopyExclusions();
    fresh.exclusions.add_item(a, system_);
    fresh.exclusions.add_item(b, system_);
    // Excluding a folder has to cover what lies inside it, here a-again.iso, which is never named
    // on its own.
    fresh.exclusions.add_item(fx_.path("Downloads/old-folder"), system_);
    // The whole home is now a copy root, so the search can reach the holding folder. A file there
    // is waiting to be removed and must not count as a backup.
    fresh.exclusions.add_place(context_.holding_folder, system_);
    EXPECT_EQ(check_row(run_safety_checks(item(a), fresh, system_), "only_copy")["title"], "This may be your only copy");
    // What stays after the cleanup still counts.
    auto kept = fx_.file("Music-backup/a.iso", 100, kNow - 900000, 'z');
    // The same context now finds a copy, because this file is under the root and not excluded. It
    // shows that the failed search above came from the exclusions and not from a search that finds
    // nothing.
    auto row = check_row(run_safety_checks(item(a), fresh, system_), "only_copy");
    EXPECT_EQ(row["plain"], "An identical file was found at " + kept + ".");
    (void)inside_item;
    (void)held;
}

#ifndef _WIN32
TEST_F(SafetyChecks, AnotherNameOfTheSameFileIsNoCopy) {
    auto a = fx_.file("Downloads/a.iso", 100, kNow - 900000, 'z');
    fs::create_directories(os::path_from_utf8(outside("backup")));
    // A hard link has its own path but shares the data of a.iso. Comparing paths would accept it
    // as a second copy, so exclusion must recognise the file behind the name.
    fs::create_hard_link(os::path_from_utf8(a), os::path_from_utf8(outside("backup/a.iso")));
    context_.copy_roots = {outside("backup")};
    context_.exclusions.add_item(a, system_);
    EXPECT_EQ(check_row(check(a), "only_copy")["title"], "This may be your only copy");
}
#endif

// A folder reader that puts `fillers` entries that are never compared before the real listing of one folder.
class PaddedReader : public os::DirReader {
public:
    PaddedReader(std::string folder, std::size_t fillers) : folder_(std::move(folder)), fillers_(fillers) {}
    std::expected<os::EntryInfo, os::DirError> examine(const std::string& path, bool follow) override {
        return base_->examine(path, follow);
    }
    std::expected<std::unique_ptr<os::DirListing>, os::DirError> open_dir(const std::string& path) override {
        auto real = base_->open_dir(path);
        // The folder is matched by its exact path text. A failed open and any other folder are
        // handed back unchanged, so the padding affects one listing.
        if (!real || path != folder_) return real;
        return std::unique_ptr<os::DirListing>(new Padded(std::move(*real), fillers_));
    }
    std::expected<std::unique_ptr<os::FileReader>, os::DirError> open_file(const std::string& path) override {
        return base_->open_file(path);
    }

private:
    // Owns the real listing and keeps its own count of fillers, so each time the folder is opened
    // the padding starts again in full.
    class Padded : public os::DirListing {
    public:
        Padded(std::unique_ptr<os::DirListing> real, std::size_t fillers) : real_(std::move(real)), left_(fillers) {}
        Next next(os::DirEntry& entry, os::DirError& error) override {
            // The real entries begin once the fillers are used up, which fixes the position of the
            // first real one at fillers + 1.
            if (left_ == 0) return real_->next(entry, error);
            --left_;
            entry.name = "filler";
            // The kind Other is neither a file nor a folder, so a filler uses up budget without
            // being compared or opened.
            entry.info = os::EntryInfo{os::EntryKind::Other, 0, std::nullopt, 0};
            return Next::Entry;
        }
        std::expected<std::unique_ptr<os::DirListing>, os::DirError> open_child(std::string_view name) override {
            return real_->open_child(name);
        }

    private:
        std::unique_ptr<os::DirListing> real_;
        std::size_t left_;
    };
    std::shared_ptr<os::DirReader> base_ = os::system_dir_reader();
    std::string folder_;
    std::size_t fillers_;
};

TEST_F(SafetyChecks, CopySearchBudget) {
    auto file = fx_.file("Downloads/a.bin", 10, kNow - 900000, 'k');
    outside_file("backup/a.bin", 10, 'k');
    context_.copy_roots = {outside("backup")};
    // With one filler less than the budget, the copy is the 50,000th entry and the last one the
    // search may look at, so it is still found.
    system_.reader = std::make_shared<PaddedReader>(outside("backup"), kCopySearchBudget - 1);
    EXPECT_EQ(check_row(check(file), "only_copy")["status"], "pass");
    // The copy is the 50,001st entry listed.
    system_.reader = std::make_shared<PaddedReader>(outside("backup"), kCopySearchBudget);
    EXPECT_EQ(check_row(check(file), "only_copy")["title"], "This may be your only copy");
}

TEST_F(SafetyChecks, VolumesAndPermissionsBehindThePassTexts) {
    auto path = fx_.file("Downloads/a.bin", 10, kNow - 900000);
    // On another volume than the home (and so than the holding folder in it).
    system_.volumes[path] = 0xD15C;
    auto verdict = check(item(path, "npm_cache", "safe"));
    EXPECT_EQ(check_row(verdict, "boundary")["status"], "warn");
    EXPECT_EQ(check_row(verdict, "boundary")["detail"], "different device from home");
    EXPECT_EQ(check_row(verdict, "recovery")["detail"], "different device from the holding folder");
    // Boundary warns and recovery blocks. The block decides, and the headline carries its text
    // alone without the warning's title.
    EXPECT_EQ(verdict["decision"], "block");
    EXPECT_EQ(verdict["headline"], "Vorn could not move this to the Trash safely, so it will not be touched.");
    system_.volumes.clear();

    // The holding folder on a volume of its own.
    fs::create_directories(os::path_from_utf8(context_.holding_folder));
    // Now the item shares the home's volume again and the holding folder does not. Boundary passes
    // while recovery still objects, so recovery must compare with the holding folder itself and
    // not with the home.
    system_.volumes[context_.holding_folder] = 0xD15C;
    verdict = check(item(path, "npm_cache", "safe"));
    EXPECT_EQ(check_row(verdict, "boundary")["status"], "pass");
    EXPECT_EQ(check_row(verdict, "recovery")["detail"], "different device from the holding folder");
    system_.volumes.clear();

    // A folder that cannot give its item away.
    system_.unwritable.insert(fx_.path("Downloads"));
    verdict = check(item(path, "npm_cache", "safe"));
    EXPECT_EQ(check_row(verdict, "recovery"),
              safety_check_row("recovery", "block", "Could not be undone",
                               "Vorn could not move this to the Trash safely, so it will not be touched.",
                               "parent folder not writable"));
}

}  // namespace
}  // namespace vorn::pro
