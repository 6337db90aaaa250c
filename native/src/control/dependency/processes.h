// The processes of one application: the process table as ps prints it ("pid=,ppid=,uid=,%cpu=,rss=,comm="),
// which processes belong to the application (by process id, bundle identifier or name), their descendants,
// each one's role and why it must be treated as protected, and the identity of a bundle from its Info.plist.
// Everything is pure computation on the table except `read_bundle_info`, which reads one bounded file.
// Thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

inline constexpr std::size_t kProcessLimit = 20'000;

struct ProcessRecord {
    std::string path;  // the executable path as printed
    std::string name;  // after its last "/"
    double cpu_percent = 0;
    std::uint64_t rss_kib = 0;
    std::uint32_t pid = 0;
    std::uint32_t ppid = 0;
    std::uint32_t uid = 0;
};

struct BundleInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> name;
    std::optional<std::string> note;  // set only when the Info.plist was unusable
};

// What the request names; at least one field is present.
struct DependencyTarget {
    std::optional<std::string> name;
    std::optional<std::string> bundle_id;
    std::optional<std::uint32_t> pid;
};

struct ProcessSelection {
    std::vector<std::size_t> direct;   // indices into the table
    std::vector<std::size_t> similar;  // name mode only
    std::vector<std::string> bundles;  // byte order, no repeats
};

// A bundle identifier: a dotted name of at least two non-empty parts of ASCII letters, digits and "-", at
// most 200 bytes, not beginning with "-". "com", "." and ".." are not identifiers.
bool is_bundle_identifier(std::string_view text);

std::vector<ProcessRecord> parse_ps_lines(std::string_view text);
// The next field (runs of non-white-space) and the rest of the line from the white space after it.
std::optional<std::pair<std::string_view, std::string_view>> next_ps_field(std::string_view rest);

std::optional<std::string> bundle_of_process(const ProcessRecord& record);
std::string app_name_from_bundle(std::string_view bundle);
BundleInfo read_bundle_info(const std::string& bundle);

// Fails with "pid <id> is not running" when a requested process id is not in the table.
std::expected<ProcessSelection, std::string> select_app_processes(const std::vector<ProcessRecord>& table,
                                                                  const DependencyTarget& target);
// The seeds and all their descendants, sorted by process id.
std::vector<std::size_t> collect_process_tree(const std::vector<ProcessRecord>& table,
                                              const std::vector<std::size_t>& seeds);
// "main" or "helper".
std::string classify_process_role(const ProcessRecord& record, const std::vector<std::string>& bundles,
                                  bool is_direct);
// The protected reason, or nothing.
std::optional<std::string> classify_process_owner(const ProcessRecord& record, const std::vector<ProcessRecord>& table,
                                                  std::uint32_t uid, std::uint32_t engine_pid);

}  // namespace vorn
