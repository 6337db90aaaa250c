/*
 * Turns JSON text into Snapshot and ScanReport values. Each record reader gives read_record a type
 * name, the field names and a callback; the callback receives a field's index in that name list
 * and reads its value from the cursor into the matching member. Nested records and lists go
 * through further readers on the same JsonCursor, so every reader takes up the text where the last
 * one stopped. Errors are returned upward from the reader that met them, and the two parse
 * functions at the end start the cursor and check that nothing follows the value.
 */
#include "readings/snapshot_read.h"

namespace vorn {
namespace {

// Joins a cursor read to its destination: a good value is moved into `out`, while a failed read
// leaves `out` as it was and passes its error on. T is deduced from both arguments, so the member
// must have exactly the type the cursor read returns.
template <class T>
JsonRead<void> into(JsonRead<T> r, T& out) {
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
}

// Replaces the contents of `out` with the list at the cursor. `element` can be a lambda or one of
// the record readers here, as both take the cursor and a reference to fill. If an element fails,
// the ones before it stay in `out`, so callers must drop the result on error.
template <class T, class F>
JsonRead<void> list_of(JsonCursor& in, std::vector<T>& out, F&& element) {
    out.clear();
    return in.read_list([&](JsonCursor& c) -> JsonRead<void> {
        // A fresh value for each element, so nothing carries over from the one before. It is
        // appended only after its read succeeds, which keeps half-filled items out of the list.
        T item{};
        if (auto e = element(c, item); !e) return e;
        out.push_back(std::move(item));
        return {};
    });
}

// The case numbers are positions in the name list: "usage_percent" is third, so it arrives as 2
// and is read as a float. Names and cases must change together, and the last name is handled by
// `default`, as in the other readers with a switch.
JsonRead<void> read_cpu(JsonCursor& in, CpuMetrics& m) {
    return in.read_record("CpuMetrics", {"brand", "logical_cores", "usage_percent", "per_core_percent"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              switch (i) {
                                  case 0: return into(c.read_text(), m.brand);
                                  case 1: return into(c.read_u64(), m.logical_cores);
                                  case 2: return into(c.read_f32(), m.usage_percent);
                                  default:
                                      // The lambda adapts a plain float read to the form list_of
                                      // expects, a function that fills a reference.
                                      return list_of(c, m.per_core_percent,
                                                     [](JsonCursor& e, float& v) { return into(e.read_f32(), v); });
                              }
                          });
}

JsonRead<void> read_memory(JsonCursor& in, MemoryMetrics& m) {
    return in.read_record(
        "MemoryMetrics", {"total_bytes", "used_bytes", "available_bytes", "swap_total_bytes", "swap_used_bytes"},
        [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
            // All five fields have one type, so a table of member pointers replaces the switch. It
            // must keep the order and length of the name list, because `i` indexes it directly:
            // "swap_total_bytes" is index 3 and lands in the fourth pointer.
            std::uint64_t* f[] = {&m.total_bytes, &m.used_bytes, &m.available_bytes, &m.swap_total_bytes,
                                  &m.swap_used_bytes};
            return into(c.read_u64(), *f[i]);
        });
}

JsonRead<void> read_disk(JsonCursor& in, DiskMetrics& d) {
    return in.read_record("DiskMetrics",
                          {"name", "mount_point", "file_system", "kind", "total_bytes", "available_bytes", "removable",
                           "read_only"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              switch (i) {
                                  case 0: return into(c.read_text(), d.name);
                                  case 1: return into(c.read_text(), d.mount_point);
                                  case 2: return into(c.read_text(), d.file_system);
                                  case 3: return into(c.read_text(), d.kind);
                                  case 4: return into(c.read_u64(), d.total_bytes);
                                  case 5: return into(c.read_u64(), d.available_bytes);
                                  case 6: return into(c.read_bool(), d.removable);
                                  // `default` stands for index 7, "read_only"; a name added after
                                  // it would also end up here unless it gets its own case.
                                  default: return into(c.read_bool(), d.read_only);
                              }
                          });
}

JsonRead<void> read_process(JsonCursor& in, ProcessMetrics& p) {
    return in.read_record("ProcessMetrics", {"pid", "name", "cpu_percent", "memory_bytes"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              switch (i) {
                                  case 0: return into(c.read_u32(), p.pid);
                                  case 1: return into(c.read_text(), p.name);
                                  case 2: return into(c.read_f32(), p.cpu_percent);
                                  default: return into(c.read_u64(), p.memory_bytes);
                              }
                          });
}

// Reads a folder tree by recursion: the children are a list whose element reader is this same
// function. A node with an empty list ends the descent, and a root, child and grandchild mean
// three nested calls. Each child is complete, with its own subtree, before it is moved into its
// parent's list.
JsonRead<void> read_node(JsonCursor& in, Node& n) {
    return in.read_record("Node", {"name", "path", "allocated_bytes", "logical_bytes", "files", "children"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              switch (i) {
                                  case 0: return into(c.read_text(), n.name);
                                  case 1: return into(c.read_text(), n.path);
                                  case 2: return into(c.read_u64(), n.allocated_bytes);
                                  case 3: return into(c.read_u64(), n.logical_bytes);
                                  case 4: return into(c.read_u64(), n.files);
                                  default: return list_of(c, n.children, read_node);
                              }
                          });
}

// The closing lambda singles out index 3, `modified_unix`, the one field here that can be left
// without a value.
JsonRead<void> read_file_entry(JsonCursor& in, FileEntry& f) {
    return in.read_record(
        "FileEntry", {"path", "allocated_bytes", "logical_bytes", "modified_unix"},
        [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
            switch (i) {
                case 0: return into(c.read_text(), f.path);
                case 1: return into(c.read_u64(), f.allocated_bytes);
                case 2: return into(c.read_u64(), f.logical_bytes);
                default:
                    // Null has to be tried before the number, since read_u64 is meant for digits.
                    // A null clears the optional, whereas a 0 is stored as a real time of 0, so
                    // the two stay distinct.
                    if (c.take_null()) {
                        f.modified_unix.reset();
                        return {};
                    }
                    {
                        // `into` doesn't fit here: the cursor yields a plain integer but the
                        // member is an optional, so the value is checked and assigned by hand.
                        auto v = c.read_u64();
                        if (!v) return std::unexpected(v.error());
                        f.modified_unix = *v;
                    }
                    return {};
            }
        },
        [](std::size_t i) { return i == 3; });
}

JsonRead<void> read_dir_info(JsonCursor& in, DirEntryInfo& d) {
    return in.read_record("DirEntryInfo", {"path", "allocated_bytes", "files"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              if (i == 0) return into(c.read_text(), d.path);
                              // The conditional picks the member itself, not a copy, so `into`
                              // writes straight to it: index 1 fills `allocated_bytes`, index 2
                              // fills `files`. This works only while both have the same type.
                              return into(c.read_u64(), i == 1 ? d.allocated_bytes : d.files);
                          });
}

JsonRead<void> read_category(JsonCursor& in, Category& d) {
    return in.read_record("Category", {"name", "allocated_bytes", "files"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              if (i == 0) return into(c.read_text(), d.name);
                              // Same selection as in read_dir_info: 1 is `allocated_bytes`, 2 is
                              // `files`.
                              return into(c.read_u64(), i == 1 ? d.allocated_bytes : d.files);
                          });
}

JsonRead<void> read_issue(JsonCursor& in, ScanIssue& s) {
    return in.read_record("ScanIssue", {"path", "kind"}, [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
        return into(c.read_text(), i == 0 ? s.path : s.kind);
    });
}

}  // namespace

// Fills the caller's object field by field, so after an error it may hold a mix of new and earlier
// values. `schema_version` is stored like any other number and doesn't change how the rest is
// read.
JsonRead<void> read_snapshot(JsonCursor& in, Snapshot& s) {
    return in.read_record("Snapshot",
                          {"schema_version", "taken_at_unix_ms", "os_name", "os_version", "cpu", "memory", "disks",
                           "top_processes_by_cpu", "top_processes_by_memory"},
                          [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
                              switch (i) {
                                  case 0: return into(c.read_u32(), s.schema_version);
                                  case 1: return into(c.read_u64(), s.taken_at_unix_ms);
                                  case 2: return into(c.read_text(), s.os_name);
                                  case 3: return into(c.read_text(), s.os_version);
                                  case 4: return read_cpu(c, s.cpu);
                                  case 5: return read_memory(c, s.memory);
                                  case 6: return list_of(c, s.disks, read_disk);
                                  case 7: return list_of(c, s.top_processes_by_cpu, read_process);
                                  default: return list_of(c, s.top_processes_by_memory, read_process);
                              }
                          });
}

// Eighteen names map to cases 0 to 16 plus `default` for "categories". Many neighbours are 64-bit
// counts, so a name inserted midway without renumbering would still compile: one placed before
// "directories" would send the directory count into `symlinks_skipped`.
JsonRead<void> read_scan_report(JsonCursor& in, ScanReport& r) {
    return in.read_record(
        "ScanReport",
        {"schema_version", "root", "total_allocated_bytes", "total_logical_bytes", "files", "directories",
         "symlinks_skipped", "hardlink_duplicates_skipped", "other_entries_skipped", "truncated", "cancelled",
         "duration_ms", "error_count", "issues", "tree", "top_directories", "top_files", "categories"},
        [&](std::size_t i, JsonCursor& c) -> JsonRead<void> {
            switch (i) {
                case 0: return into(c.read_u32(), r.schema_version);
                case 1: return into(c.read_text(), r.root);
                case 2: return into(c.read_u64(), r.total_allocated_bytes);
                case 3: return into(c.read_u64(), r.total_logical_bytes);
                case 4: return into(c.read_u64(), r.files);
                case 5: return into(c.read_u64(), r.directories);
                case 6: return into(c.read_u64(), r.symlinks_skipped);
                case 7: return into(c.read_u64(), r.hardlink_duplicates_skipped);
                case 8: return into(c.read_u64(), r.other_entries_skipped);
                case 9: return into(c.read_bool(), r.truncated);
                case 10: return into(c.read_bool(), r.cancelled);
                case 11: return into(c.read_u64(), r.duration_ms);
                case 12: return into(c.read_u64(), r.error_count);
                case 13: return list_of(c, r.issues, read_issue);
                // The tree is a single root node, not a list, so read_node is called directly and
                // list_of takes over below it.
                case 14: return read_node(c, r.tree);
                case 15: return list_of(c, r.top_directories, read_dir_info);
                case 16: return list_of(c, r.top_files, read_file_entry);
                default: return list_of(c, r.categories, read_category);
            }
        });
}

// Expects a list at the top level; one without elements gives an empty vector, which is a success.
// Results collect in a local, so a failure in any snapshot returns just the error and none of
// those already read.
std::expected<std::vector<Snapshot>, std::string> parse_snapshots(std::string_view json) {
    JsonCursor in(json);
    std::vector<Snapshot> out;
    if (auto e = list_of(in, out, read_snapshot); !e) return std::unexpected(e.error());
    // Must come after the list has been read, when the cursor stands just past it, so that
    // leftover text turns the whole parse into an error.
    if (auto e = in.expect_end(); !e) return std::unexpected(e.error());
    return out;
}

// Like parse_snapshots, but for one report object at the top level. The report is returned only
// once both the record and the end check succeed, so callers never see a partly filled one.
std::expected<ScanReport, std::string> parse_scan_report(std::string_view json) {
    JsonCursor in(json);
    ScanReport r;
    if (auto e = read_scan_report(in, r); !e) return std::unexpected(e.error());
    if (auto e = in.expect_end(); !e) return std::unexpected(e.error());
    return r;
}

}  // namespace vorn
