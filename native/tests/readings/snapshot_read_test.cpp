// Reading snapshots and storage-walk reports back: both forms, refusals with their places, round trips.
#include <gtest/gtest.h>

#include "readings/snapshot_read.h"

namespace vorn {
namespace {

// One bare snapshot object, so the tests put the square brackets of the list around it themselves.
// They also edit it by exact substring, so a change of spacing or of a value here makes those
// edits miss.
const char* kSnapshot =
    R"~({"schema_version":1,"taken_at_unix_ms":5,"os_name":"Windows","os_version":"11 (22631)",)~"
    R"~("cpu":{"brand":"B","logical_cores":2,"usage_percent":12,"per_core_percent":[1.5,0.1]},)~"
    R"~("memory":{"total_bytes":10,"used_bytes":4,"available_bytes":6,"swap_total_bytes":0,"swap_used_bytes":0},)~"
    R"~("disks":[{"name":"C:","mount_point":"C:\\","file_system":"NTFS","kind":"SSD","total_bytes":9,"available_bytes":1,"removable":false,"read_only":false}],)~"
    R"~("top_processes_by_cpu":[{"pid":4,"name":"x","cpu_percent":250.0,"memory_bytes":3}],"top_processes_by_memory":[]})~";

// Swaps the first occurrence of `from`. A missing `from` is recorded as a test failure and the
// text comes back unedited, so a stale pattern shows up here and not just as a puzzling parse
// result. EXPECT is used because ASSERT cannot return from a function that yields a value.
std::string with(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(SnapshotRead, ReadsWhatTheWriterWrites) {
    // Whitespace of all four JSON kinds may follow the list; the refusal table below shows that
    // another character there is an error.
    auto r = parse_snapshots(std::string("[") + kSnapshot + "]\n \t\r\n");
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    const Snapshot& s = (*r)[0];
    // The text holds the integer 12, so a float field takes a number without a decimal point. The
    // reverse is refused: `logical_cores` does not take 8.0.
    EXPECT_EQ(s.cpu.usage_percent, 12.0f);
    // 0.1 has no exact binary form, so the expected value must be the float literal; the double
    // 0.1 would compare unequal.
    EXPECT_EQ(s.cpu.per_core_percent[1], 0.1f);
    EXPECT_EQ(s.disks[0].mount_point, "C:\\");
    EXPECT_EQ(s.top_processes_by_cpu[0].cpu_percent, 250.0f);
    std::string again;
    JsonOut out(again);
    // Writing the parsed record and reading it again must give an equal one, which catches a
    // member that either side drops or rounds.
    write_snapshot(out, s);
    auto back = parse_snapshots("[" + again + "]");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ((*back)[0], s);
    EXPECT_TRUE(parse_snapshots("[]")->empty());
    // Other member order and extra members change nothing.
    auto moved = parse_snapshots(std::string("[") +
                                 with(kSnapshot, R"~({"schema_version":1,)~", R"~({"comment":{"a":[1,{"b":null}]},)~") +
                                 "]");
    // The edit also puts an unknown member with nested arrays and objects first. As the error
    // names the missing field, the reader got past that whole value.
    ASSERT_FALSE(moved.has_value());  // schema_version is then missing
    EXPECT_NE(moved.error().find("missing field `schema_version`"), std::string::npos) << moved.error();
    auto extra = parse_snapshots(std::string("[") + with(kSnapshot, R"~("os_name")~", R"~("zz":true,"os_name")~") + "]");
    ASSERT_TRUE(extra.has_value()) << extra.error();
    EXPECT_EQ((*extra)[0], s);
}

TEST(SnapshotRead, RefusesWithTheFaultAndItsPlace) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string snap = kSnapshot;
    // Each edit spoils a valid snapshot. With both `cpu` and `disks` removed, the error names
    // `cpu`, the earlier of the two in the record. A `pid` of 4294967296 is 2^32, one above the
    // largest 32-bit unsigned value. Null is refused for floats, inside the per-core list as well.
    const Case cases[] = {
        {"[" + with(snap, R"~("os_version")~", R"~("os_name":"again","os_version")~") + "]", "duplicate field `os_name`"},
        {"[" + with(snap, R"~("disks":[{"name":"C:","mount_point":"C:\\","file_system":"NTFS","kind":"SSD","total_bytes":9,"available_bytes":1,"removable":false,"read_only":false}],)~", "") + "]",
         "missing field `disks`"},
        {"[" + with(with(snap, R"~("cpu":{"brand":"B","logical_cores":2,"usage_percent":12,"per_core_percent":[1.5,0.1]},)~", ""), R"~("disks":[{"name":"C:","mount_point":"C:\\","file_system":"NTFS","kind":"SSD","total_bytes":9,"available_bytes":1,"removable":false,"read_only":false}],)~", "") + "]",
         "missing field `cpu`"},
        {"[" + with(snap, R"~("logical_cores":2)~", R"~("logical_cores":8.0)~") + "]", "invalid type: floating point `8.0`"},
        {"[" + with(snap, R"~("pid":4)~", R"~("pid":4294967296)~") + "]", "invalid value: integer `4294967296`"},
        {"[" + with(snap, R"~("pid":4)~", R"~("pid":-1)~") + "]", "invalid value: integer `-1`"},
        {"[" + with(snap, R"~("usage_percent":12)~", R"~("usage_percent":null)~") + "]", "invalid type: null"},
        {"[" + with(snap, R"~([1.5,0.1])~", R"~([1.5,null])~") + "]", "invalid type: null"},
        {"[" + with(snap, R"~("cpu_percent":250.0)~", R"~("cpu_percent":null)~") + "]", "invalid type: null"},
        {"[" + with(snap, R"~("os_name":"Windows")~", R"~("os_name":7)~") + "]", "invalid type: number"},
        {"[" + snap + "] x", "trailing characters"},
        {"", "EOF while parsing a value"},
        {"[" + snap, "EOF while parsing a list"},
        {"{}", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = parse_snapshots(c.text);
        // Stops the test at a case that was accepted, since the lines after it need an error to
        // read.
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
    // The repeated key is placed just after its second occurrence.
    std::string dup = "[" + with(snap, R"~("os_version")~", R"~("os_name":"again","os_version")~") + "]";
    auto r = parse_snapshots(dup);
    // `find` counts from 0 and columns from 1, so index plus the 9 characters of the quoted key is
    // the column of its closing quote. Searching with the value "again" skips the first `os_name`,
    // which holds "Windows".
    std::size_t col = dup.find(R"~("os_name":"again")~") + std::string(R"~("os_name")~").size();
    EXPECT_NE(r.error().find("column " + std::to_string(col)), std::string::npos) << r.error();
    auto lines = parse_snapshots("[\n\n  x]");
    EXPECT_NE(lines.error().find("at line 3 column"), std::string::npos) << lines.error();
}

// Not valid JSON until the word TREE is replaced. It mixes both record forms: the issue and the
// third file are plain arrays of values, the other records are objects. The files also cover a
// time that is absent, null and 0.
const char* kReport =
    R"~({"schema_version":1,"root":"C:\\","total_allocated_bytes":5,"total_logical_bytes":5,"files":1,"directories":1,)~"
    R"~("symlinks_skipped":0,"hardlink_duplicates_skipped":0,"other_entries_skipped":0,"truncated":false,"cancelled":false,)~"
    R"~("duration_ms":3,"error_count":0,"issues":[["C:\\x","other"]],"tree":TREE,)~"
    R"~("top_directories":[{"path":"C:\\","allocated_bytes":5,"files":1}],)~"
    R"~("top_files":[{"path":"a","allocated_bytes":5,"logical_bytes":5},{"path":"b","allocated_bytes":1,"logical_bytes":1,"modified_unix":null},)~"
    R"~(["c",1,1,0]],"categories":[{"name":"Other","allocated_bytes":5,"files":1}]})~";

// The search is case-sensitive, so the lower-case "tree" key is left alone.
std::string report_with_tree(const std::string& tree) { return with(kReport, "TREE", tree); }

// Gives a chain of `generations` + 1 nodes. A node costs two levels of JSON nesting, its object
// and its `children` array, and the innermost empty array counts as well.
std::string nested(int generations) {
    std::string t = R"~({"name":"n","path":"p","allocated_bytes":0,"logical_bytes":0,"files":0,"children":[]})~";
    for (int i = 0; i < generations; ++i)
        t = R"~({"name":"n","path":"p","allocated_bytes":0,"logical_bytes":0,"files":0,"children":[)~" + t + "]}";
    return t;
}

TEST(ScanReportRead, ReadsBothFormsAndOptionalTime) {
    auto r = parse_scan_report(report_with_tree(nested(1)));
    ASSERT_TRUE(r.has_value()) << r.error();
    // In the array form the position decides the field: first the path, then the kind.
    EXPECT_EQ(r->issues[0], (ScanIssue{"C:\\x", "other"}));
    ASSERT_EQ(r->top_files.size(), 3u);
    EXPECT_FALSE(r->top_files[0].modified_unix.has_value());
    EXPECT_FALSE(r->top_files[1].modified_unix.has_value());
    // An empty optional is unequal to 0u, so this passes just when the 0 was kept as a real time
    // and not taken for "unknown".
    EXPECT_EQ(r->top_files[2].modified_unix, 0u);
    EXPECT_EQ(r->tree.children.size(), 1u);
    std::string again;
    JsonOut out(again);
    // The writer puts out objects with named members, so this round trip also checks that the
    // array form and the object form lead to equal records.
    write_scan_report(out, *r);
    auto back = parse_scan_report(again);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, *r);
}

TEST(ScanReportRead, Refusals) {
    // An array record must have exactly its number of elements: one too few is an invalid length,
    // one too many is trailing characters. This holds for the optional time too, which an object
    // may leave out but the three-element file array may not.
    const std::pair<std::string, std::string> cases[] = {
        {with(report_with_tree(nested(0)), R"~([["C:\\x","other"]])~", R"~([["C:\\x"]])~"),
         "invalid length 1, expected struct ScanIssue with 2 elements"},
        {with(report_with_tree(nested(0)), R"~([["C:\\x","other"]])~", R"~([["C:\\x","other","x"]])~"), "trailing characters"},
        {with(report_with_tree(nested(0)), R"~([["C:\\x","other"]])~", R"~([["C:\\x","other",]])~"), "trailing comma"},
        {with(report_with_tree(nested(0)), R"~(["c",1,1,0])~", R"~(["c",1,1])~"), "invalid length 3"},
        {report_with_tree("null"), "invalid type: null, expected struct Node"},
        {report_with_tree(nested(63)), "recursion limit exceeded"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& [text, message] : cases) {
        auto r = parse_scan_report(text);
        ASSERT_FALSE(r.has_value()) << message;
        EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
    }
    // The deepest chain tried that is accepted: the report object plus 63 nodes of two levels
    // makes 127. With nested(63) it is 129 levels, which is refused above.
    EXPECT_TRUE(parse_scan_report(report_with_tree(nested(62))).has_value());
}

}  // namespace
}  // namespace vorn

#include "engine_library.h"

namespace {

TEST(InvestigateExport, ChecksBothArgumentsInOrder) {
    auto& lib = vorn::test::EngineLibrary::get();
    // `kSnapshot` sits in an unnamed namespace inside `vorn`, so this later part of the same
    // source can still reach it by the qualified name.
    std::string snaps = std::string("[") + vorn::kSnapshot + "]";
    EXPECT_EQ(lib.take(lib.investigate(snaps.c_str(), "")),
              R"~({"error":"invalid scan report: EOF while parsing a value at line 1 column 0","ok":false})~");
    // The report argument is bad here as well, yet the message is about the snapshots: they are
    // checked first.
    EXPECT_EQ(lib.take(lib.investigate(nullptr, "")), R"~({"error":"invalid snapshots: null pointer argument","ok":false})~");
    std::string both_bad = lib.take(lib.investigate("[1]", "{"));
    EXPECT_EQ(both_bad.rfind(R"~({"error":"invalid snapshots: invalid type: number)~", 0), 0u) << both_bad;
    // A null report is accepted, unlike null snapshots, so the second argument may be left out.
    std::string ok = lib.take(lib.investigate(snaps.c_str(), nullptr));
    EXPECT_EQ(ok.rfind(R"~({"data":[)~", 0), 0u) << ok;
}

}  // namespace

namespace {

// A live snapshot through the export reads back with the strict reader; top_n is clamped to 100.
TEST(MetricsExport, SnapshotReadsBackAndClampsTopN) {
    auto& lib = vorn::test::EngineLibrary::get();
    std::string none = lib.take(lib.metrics_snapshot(0));
    // Here "ok" comes before "data", while the investigate export writes "data" first, so the two
    // prefixes cannot be exchanged.
    const std::string prefix = R"~({"ok":true,"data":)~";
    ASSERT_EQ(none.rfind(prefix, 0), 0u) << none;
    // Cuts out the bare record: the prefix is 18 characters and the envelope's closing brace is 1,
    // so a reply of 18 + n + 1 characters leaves n.
    std::string record = none.substr(prefix.size(), none.size() - prefix.size() - 1);
    auto back = vorn::parse_snapshots("[" + record + "]");
    ASSERT_TRUE(back.has_value()) << back.error();
    // With top_n 0 both process lists are present but empty; the reader would refuse the record if
    // they were left out.
    EXPECT_TRUE((*back)[0].top_processes_by_cpu.empty());
    EXPECT_TRUE((*back)[0].top_processes_by_memory.empty());
    EXPECT_EQ((*back)[0].cpu.per_core_percent.size(), (*back)[0].cpu.logical_cores);

    std::string most = lib.take(lib.metrics_snapshot(UINT32_MAX));
    auto many = vorn::parse_snapshots("[" + most.substr(prefix.size(), most.size() - prefix.size() - 1) + "]");
    ASSERT_TRUE(many.has_value()) << many.error();
    // An upper bound and not an equality, because the machine may run fewer than 100 processes.
    EXPECT_LE((*many)[0].top_processes_by_cpu.size(), 100u);
    EXPECT_FALSE((*many)[0].top_processes_by_memory.empty());  // this test's own process at least
}

}  // namespace
