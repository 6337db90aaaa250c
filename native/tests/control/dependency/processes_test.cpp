// The process table as ps prints it, which processes belong to an application, their roles and protections,
// and a bundle's identity from its Info.plist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "control/dependency/plist.h"
#include "control/dependency/processes.h"
#include "temp_dir.h"

namespace vorn {
namespace {

// Eleven lines go in and five come out: pids 1, 412, 413, 414 and 420. Lines with a missing field,
// a CPU value that is not finite or a negative pid are dropped without stopping the parse, and the
// second line for 412 loses to the first.
TEST(PsLines, FieldsPathsAndSkippedLines) {
    const std::string text =
        "    1     0     0   0.0   9696 /sbin/launchd\n"
        "  412     1   501   1,5  20480 /Applications/Café Ünïcode.app/Contents/MacOS/Café Ünïcode\r\n"
        "  413   412   501  -0.3    512 /Applications/Café Ünïcode.app/Contents/MacOS/Helper (GPU)\n"
        "\xE3\x80\x80" "414\xC2\xA0" "1 501 2e1 10 /usr/bin/spaced\n"  // ideographic and no-break spaces
        "  415     1   501   0.0   512\n"                              // no path
        "  416     1   501   nan   512 /bin/nan\n"
        "  -17     1   501   0.0   512 /bin/negative\n"
        "  418     1   501   0.0\n"
        "  412     1   501   0.0   512 /bin/duplicate\n"
        "  419     1   501   inf   512 /bin/inf\n"
        "  420     1 +501   0.0 +99 /bin/plus";
    const auto table = parse_ps_lines(text);
    ASSERT_EQ(table.size(), 5u);
    // The path is everything after the fifth field, inner spaces included, and the carriage return
    // at the line's end is removed.
    EXPECT_EQ(table[1].path, "/Applications/Café Ünïcode.app/Contents/MacOS/Café Ünïcode");
    EXPECT_EQ(table[1].name, "Café Ünïcode");
    // The input has "1,5", so a decimal comma is read like a point.
    EXPECT_DOUBLE_EQ(table[1].cpu_percent, 1.5);
    EXPECT_EQ(table[1].rss_kib, 20480u);
    EXPECT_EQ(table[2].name, "Helper (GPU)");
    // The input is -0.3; a negative share is raised to zero and the line is kept.
    EXPECT_EQ(table[2].cpu_percent, 0.0);
    EXPECT_EQ(table[3].pid, 414u);
    EXPECT_DOUBLE_EQ(table[3].cpu_percent, 20.0);
    // This is pid 420: a leading plus is accepted, and the last line counts even without a
    // newline.
    EXPECT_EQ(table[4].uid, 501u);
    EXPECT_EQ(table[4].rss_kib, 99u);
    EXPECT_EQ(parse_ps_lines("").size(), 0u);

    std::string many;
    // One line more than the table holds. The surplus is cut off at the end and is not an error,
    // so the last record kept is pid 20,000.
    for (int pid = 1; pid <= 20'001; ++pid) many += std::to_string(pid) + " 1 501 0 1 /bin/p\n";
    const auto capped = parse_ps_lines(many);
    ASSERT_EQ(capped.size(), 20'000u);
    EXPECT_EQ(capped.back().pid, 20'000u);
}

TEST(BundleIds, DottedNamesOfTwoPartsAtLeast) {
    for (const char* ok : {"com.example.app", "org.x", "com.vendor-name.App2"})
        EXPECT_TRUE(is_bundle_identifier(ok)) << ok;
    for (const char* bad : {"com", ".", "..", "com.", ".com", "com..app", "-com.app", "com.ex_ample", "com.app ", ""})
        EXPECT_FALSE(is_bundle_identifier(bad)) << bad;
    // 201 characters, each of them allowed, so the length alone makes it fail.
    EXPECT_FALSE(is_bundle_identifier("a." + std::string(199, 'b')));
}

// The tests below use positions in this table, not pids: 0 is launchd, 1 to 4 are pids 100 to 103,
// 5 and 6 are 200 and 201, 7 is 300 and 8 is 400.
std::vector<ProcessRecord> sample_table() {
    return parse_ps_lines(
        "1 0 0 0 1 /sbin/launchd\n"
        "100 1 501 0 1 /Applications/Mail.app/Contents/MacOS/Mail\n"
        "101 100 501 0 1 /Applications/Mail.app/Contents/Frameworks/Web.app/Contents/MacOS/Web\n"
        "102 1 501 0 1 /Applications/Mail.app/Contents/XPCServices/Fetch.xpc/Contents/MacOS/Fetch\n"
        "103 101 501 0 1 /usr/bin/child-of-web\n"
        "200 1 501 0 1 /usr/local/bin/mailsync\n"
        "201 1 501 0 1 /usr/local/bin/MAIL\n"
        "300 1 501 0 1 /Applications/../Applications/Mail.app/Contents/MacOS/Mail\n"
        "400 1 501 0 1 /opt/tools/mail/agent\n");
}

TEST(AppProcesses, SelectionByPidAndName) {
    const auto table = sample_table();
    auto by_pid = select_app_processes(table, {.pid = 101});
    ASSERT_TRUE(by_pid);
    // The chosen process comes first, then the others of its bundle. Web.app is nested, and the
    // outermost bundle, Mail.app, is the one that counts. Its child, pid 103, runs from outside
    // the bundle and is not direct.
    EXPECT_EQ(by_pid->direct, (std::vector<std::size_t>{2, 1, 3}));
    EXPECT_EQ(by_pid->bundles, std::vector<std::string>{"/Applications/Mail.app"});
    EXPECT_EQ(select_app_processes(table, {.pid = 999}).error(), "pid 999 is not running");
    auto loose = select_app_processes(table, {.pid = 200});
    // A program outside any bundle selects itself alone.
    EXPECT_EQ(loose->direct, std::vector<std::size_t>{5});
    EXPECT_TRUE(loose->bundles.empty());

    auto by_name = select_app_processes(table, {.name = "mail"});
    ASSERT_TRUE(by_name);
    // The bundle's three processes, then by executable name in any ASCII case "MAIL" and the "Mail" whose
    // ".." path gives it no bundle; names and paths that only contain the name are similar.
    EXPECT_EQ(by_name->direct, (std::vector<std::size_t>{1, 2, 3, 6, 7}));
    EXPECT_EQ(by_name->bundles, std::vector<std::string>{"/Applications/Mail.app"});
    EXPECT_EQ(by_name->similar, (std::vector<std::size_t>{5, 8}));
    // "ma" occurs in "mailsync", but two letters are too few to suggest similar processes.
    EXPECT_TRUE(select_app_processes(table, {.name = "ma"})->similar.empty());
}

TEST(AppProcesses, TreeRolesAndProtection) {
    const auto table = sample_table();
    const std::vector<std::string> bundles = {"/Applications/Mail.app"};
    // Follows parents from pid 100 to 101 and on to 103. Pid 102 is in the same bundle, but its
    // parent is launchd, so it is not part of this tree.
    EXPECT_EQ(collect_process_tree(table, {1}), (std::vector<std::size_t>{1, 2, 4}));
    EXPECT_EQ(classify_process_role(table[1], bundles, true), "main");
    EXPECT_EQ(classify_process_role(table[2], bundles, true), "helper");  // an app nested in the bundle
    EXPECT_EQ(classify_process_role(table[3], bundles, true), "helper");
    EXPECT_EQ(classify_process_role(table[1], {}, true), "helper");       // not one of the selection's bundles
    EXPECT_EQ(classify_process_role(table[5], bundles, true), "main");    // selected directly, no bundle
    EXPECT_EQ(classify_process_role(table[5], bundles, false), "helper");

    // The calls below pass 501 as the current user and 60 as Vorn's own pid, which makes 50 the
    // parent and 70 and 71 its children. Pid 71 is also owned by root, and that reason wins over
    // being a child.
    const auto protected_table = parse_ps_lines(
        "1 0 0 0 1 /sbin/launchd\n"
        "50 1 501 0 1 /bin/zsh\n"
        "60 50 501 0 1 /opt/vorn/engine\n"
        "70 60 501 0 1 /opt/vorn/child\n"
        "71 60 0 0 1 /opt/vorn/root-child\n"
        "80 1 502 0 1 /Users/bob/app\n"
        "90 1 501 0 1 /System/Library/CoreServices/Thing\n"
        "91 1 501 0 1 /usr/sbin/cfprefsd\n"
        "92 1 501 0 1 /Users/ann/launchd\n"
        "93 1 501 0 1 /Users/ann/tool\n");
    // Pid 92 is protected by its name alone, since its path is not a system one. Pid 93 matches no
    // rule and has no reason.
    const std::pair<std::uint32_t, std::optional<std::string>> expected[] = {
        {1, "launchd (pid 1) or kernel"},       {50, "parent process of Vorn"},
        {60, "Vorn itself"},                    {70, "child process of Vorn"},
        {71, "owned by root (system process)"}, {80, "not owned by the current user"},
        {90, "system executable path"},         {91, "system executable path"},
        {92, "launchd is required by the system"}, {93, std::nullopt},
    };
    for (const auto& [pid, reason] : expected) {
        // The result of the search is dereferenced unchecked, so each pid listed above must have a
        // line in the table.
        const auto* record = &*std::find_if(protected_table.begin(), protected_table.end(),
                                            [&](const ProcessRecord& r) { return r.pid == pid; });
        EXPECT_EQ(classify_process_owner(*record, protected_table, 501, 60), reason) << pid;
    }
}

TEST(AppProcesses, BundleInfoFromItsPlist) {
    vorn::test::TempDir temp;
    // Builds a bundle folder and returns its path. Empty content means that no Info.plist is
    // written, which the last case uses for a missing file.
    auto bundle = [&](const std::string& name, const std::string& content) {
        const auto dir = temp.path() / name / "Contents";
        std::filesystem::create_directories(dir);
        if (!content.empty()) std::ofstream(dir / "Info.plist", std::ios::binary) << content;
        return (temp.path() / name).string();
    };
    // There is no XML header or DOCTYPE here; the reader needs just the plist element.
    auto plist = [](const std::string& body) { return "<plist><dict>" + body + "</dict></plist>"; };
    const std::string good = bundle("Good.app", plist("<key>CFBundleIdentifier</key><string>com.ex.good</string>"
                                                      "<key>CFBundleName</key><string>Good</string>"));
    const BundleInfo info = read_bundle_info(good);
    EXPECT_EQ(info.identifier, "com.ex.good");
    EXPECT_EQ(info.name, "Good");
    EXPECT_EQ(info.note, std::nullopt);

    const BundleInfo display = read_bundle_info(bundle(
        "Display.app", plist("<key>CFBundleDisplayName</key><integer>1</integer><key>CFBundleName</key><string>N</string>"
                             "<key>CFBundleIdentifier</key><string>com</string>")));
    // The display name is present but an integer. The name then stays unknown and does not fall
    // back to CFBundleName, which holds "N".
    EXPECT_EQ(display.name, std::nullopt);
    EXPECT_EQ(display.identifier, std::nullopt);  // "com" would tie every com.* item to the app

    const std::string binary = bundle("Binary.app", "bplist00\x01\x02");
    EXPECT_EQ(read_bundle_info(binary).note,
              binary + "/Contents/Info.plist is a binary plist (not read); bundle id unknown from it");
    const std::string broken = bundle("Broken.app", "<plist><dict>");
    // The parser's error text is embedded with its quotes, so a changed message there breaks this
    // expectation too.
    EXPECT_EQ(read_bundle_info(broken).note,
              broken + "/Contents/Info.plist unreadable: Malformed(\"unbalanced dict/array\")");
    // Just one byte over the limit. The note says TooLarge and not that the content, all spaces,
    // has no plist element.
    const std::string large = bundle("Large.app", std::string(kPlistByteLimit + 1, ' '));
    EXPECT_EQ(read_bundle_info(large).note, large + "/Contents/Info.plist unreadable: TooLarge");
    const std::string missing = bundle("Missing.app", "");
    const auto note = read_bundle_info(missing).note;
    ASSERT_TRUE(note);
    // Searching backwards from position 0 is a test for a prefix. What follows the colon is left
    // open and printed on failure.
    EXPECT_EQ(note->rfind(missing + "/Contents/Info.plist: ", 0), 0u) << *note;
}

}  // namespace
}  // namespace vorn
