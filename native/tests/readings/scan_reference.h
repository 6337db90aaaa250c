// Today's files scan and storage walk, kept verbatim as the reference that the engine's replies are compared
// with byte for byte (scan_equivalence_test.cpp). Only the names differ; nothing here is tuned.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <blake3.h>

#include "base/json_out.h"
#include "base/natural_order.h"
#include "base/utf8_lossy.h"
#include "os/dir_reader.h"
#include "readings/scan.h"
#include "readings/xray.h"

namespace vorn::reference {

// Two separate readings run here over an os::DirReader, each with its own JSON writer. The files
// scan lists files below the given roots in one flat list, can hash those whose size is shared,
// then sorts by size and path. The storage walk sums a folder tree bottom-up and keeps bounded
// lists of the largest files and folders. With more than one worker it walks levels 0 to 2 first,
// hands the level-3 folders to threads, merges their results in item order and splices the
// subtrees back before totals are added. ScanProgress carries the live counters and the cancel
// flag through both.
struct RefScanEntry {
    std::string path;
    std::uint64_t bytes = 0;
    // Empty when the reader gives no time or a negative one; the reply then says null.
    std::optional<std::uint64_t> modified_unix;
    std::string kind;
    // Set only when hashing was asked for, another entry has the same size and the file was read
    // to its end. Otherwise the reply says null.
    std::optional<std::string> hash;
};

struct RefFilesScanResult {
    std::vector<RefScanEntry> entries;
    std::uint64_t total_bytes = 0;
    // Counts entries that could not be read, folders that could not be listed and special files. A
    // file that fails while being hashed is counted here too, although it stays in entries.
    std::uint64_t skipped = 0;
    bool truncated = false;
    bool cancelled = false;
    std::uint64_t hardlinks_skipped = 0;
    std::uint64_t symlinks_skipped = 0;
};

namespace files_scan {
namespace {

// Read size for hashing, 1048576 bytes. Cancellation is tested between reads, so this also bounds
// how much is read after a cancel.
constexpr std::size_t kHashBuffer = 1 << 20;

// The text after the last dot, with its case kept: "a.tar.gz" gives "gz" and "A.JPG" gives "JPG".
// A name without a dot, or whose only dot comes first as in ".profile", gives "other", and so does
// an extension that is not valid UTF-8, since the kind goes into the reply unchanged.
std::string ref_file_kind_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "other";
    std::string_view ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return "other";
    return std::string(ext);
}

// Adds but stops at the maximum. The test subtracts instead of adding so that it cannot wrap
// itself: for a = max - 1 and b = 2, a is above max - 2, so the result is max.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The name part of a root as the caller typed it. Trailing separators go first, so "/data/x/"
// gives "x"; the size test keeps a lone "/" from being emptied, and that one then yields an empty
// name.
std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == os::kPathSeparator)) path.remove_suffix(1);
    auto slash = path.find_last_of(os::kPathSeparator == '/' ? "/" : "\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Everything one files scan carries through its recursion. The references belong to the caller and
// must outlive the scan.
struct FilesScanState {
    const ScanOptions& options;
    ScanProgress& progress;
    os::DirReader& reader;
    RefFilesScanResult result;
    // Parallel to entries, for hashing: the path as found and where its name starts (npos for a root).
    std::vector<std::string> raw_paths;
    // Index i here, in raw_paths and in result.entries means the same file, because scan_entry
    // appends to all three together. Nothing may sort or remove entries until hashing is done.
    // Both lists stay empty when hashing is off.
    std::vector<std::size_t> name_starts;
    // Set by cancelled_now and full_now; it makes scan_dir return through all its enclosing calls.
    bool stop = false;

    // Not a plain query: it also records the cancel in the result and stops the walk. A relaxed
    // load is enough, as no other data is published through the flag.
    bool cancelled_now() {
        if (progress.cancelled.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            stop = true;
            return true;
        }
        return false;
    }
    // Asked before the next item is taken, not after one is added. With a limit of 5, a single
    // folder of exactly 5 files ends untruncated because its listing reports the end first, but a
    // second root after it marks the result truncated.
    bool full_now() {
        if (result.entries.size() >= options.max_entries) {
            result.truncated = true;
            stop = true;
            return true;
        }
        return false;
    }
    void failed() {
        ++result.skipped;
        progress.errors.fetch_add(1, std::memory_order_relaxed);
    }
};

// Adds one file to the totals and the list. The entry gets the path as replacement text for the
// reply, while the raw bytes are kept apart for opening the file later, since the replaced text
// may no longer name it.
void scan_entry(FilesScanState& st, std::string path, std::string_view name, const os::EntryInfo& info,
                bool in_folder) {
    st.result.total_bytes = sat_add(st.result.total_bytes, info.size);
    st.progress.entries.fetch_add(1, std::memory_order_relaxed);
    st.progress.allocated_bytes.fetch_add(info.size, std::memory_order_relaxed);
    RefScanEntry e;
    e.path = utf8_lossy(path);
    e.bytes = info.size;
    if (info.mtime && *info.mtime >= 0) e.modified_unix = static_cast<std::uint64_t>(*info.mtime);
    e.kind = ref_file_kind_of(name);
    st.result.entries.push_back(std::move(e));
    if (st.options.hash_duplicates) {
        // Must come before path is moved away below. For "/d/a.txt" the name starts at 8 - 5 = 3,
        // so the part before it is "/d/" with its separator. Roots get npos and are opened by
        // their full path.
        st.name_starts.push_back(in_folder ? path.size() - name.size() : std::string::npos);
        st.raw_paths.push_back(std::move(path));
    }
}

// Depth first, in the order the listing gives. Each level keeps its listing open, because children
// are opened through it by name. The end of a listing is tested before cancel and limit, so a
// finished folder does not set truncated by itself.
void scan_dir(FilesScanState& st, os::DirListing& listing, const std::string& path) {
    os::DirEntry entry;
    os::DirError error;
    for (;;) {
        auto n = listing.next(entry, error);
        if (n == os::DirListing::Next::End) return;
        // Cancel is tested first; when it holds, the limit is not looked at, so this line never
        // sets both flags at once.
        if (st.cancelled_now() || st.full_now()) return;
        if (n == os::DirListing::Next::EntryFailed) {
            st.failed();
            continue;
        }
        switch (entry.info.kind) {
            case os::EntryKind::Link:
                ++st.result.symlinks_skipped;
                break;
            case os::EntryKind::Other:
                // FIFOs, sockets and devices are never opened: listed as skipped.
                ++st.result.skipped;
                break;
            case os::EntryKind::File:
                scan_entry(st, os::join_path(path, entry.name), entry.name, entry.info, true);
                break;
            case os::EntryKind::Dir: {
                std::string child = os::join_path(path, entry.name);
                auto sub = listing.open_child(entry.name);
                if (!sub) {
                    st.failed();
                    break;
                }
                scan_dir(st, **sub, child);
                // A cancel or a full list met in the subfolder ends this folder as well.
                if (st.stop) return;
                break;
            }
        }
    }
}

// Examines a root without following it, then scans it as a folder or lists it as a single file. A
// root that cannot be examined only counts as skipped, and the remaining roots still run.
void scan_root(FilesScanState& st, const std::string& root) {
    auto info = st.reader.examine(root, false);
    if (!info) {
        st.failed();
        return;
    }
    os::EntryKind kind = info->kind;
    if (kind == os::EntryKind::Link) {
        // A link given as a root is counted as skipped and still walked when it leads to a folder.
        // Links to files, links that lead nowhere and links met below a root are only counted.
        ++st.result.symlinks_skipped;
        auto target = st.reader.examine(root, true);
        if (!target || target->kind != os::EntryKind::Dir) return;
        kind = os::EntryKind::Dir;
    }
    if (kind == os::EntryKind::Dir) {
        auto listing = st.reader.open_dir(root);
        if (!listing) {
            st.failed();
            return;
        }
        scan_dir(st, **listing, root);
    } else if (kind == os::EntryKind::File) {
        scan_entry(st, root, last_component(root), *info, false);
    } else {
        ++st.result.skipped;
    }
}

// Two lower-case digits for each byte, high half first: 0xaf becomes "af". The digest must hold 32
// bytes, which fill the 64 characters.
void to_hex(const std::uint8_t* digest, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.resize(64);
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
}

// Hashes only files that share their size with another entry, since files of different sizes
// cannot have equal content. It runs over the entries in scan order, before sorting, and a failed
// file is counted and passed over without ending the loop.
void hash_duplicates(FilesScanState& st) {
    std::unordered_map<std::uint64_t, std::uint64_t> counts;
    counts.reserve(st.result.entries.size());
    for (const auto& e : st.result.entries) ++counts[e.bytes];
    std::unique_ptr<char[]> buf(new char[kHashBuffer]);
    blake3_hasher hasher;
    std::unique_ptr<os::FolderFiles> folder;
    std::string folder_path;
    for (std::size_t i = 0; i < st.result.entries.size(); ++i) {
        if (st.cancelled_now()) return;
        RefScanEntry& e = st.result.entries[i];
        // For sizes 6, 6 and 9 the two sixes are hashed and the nine is left without a hash. Empty
        // files share size 0 and are hashed like the rest.
        if (counts[e.bytes] < 2) continue;
        // Files are opened by name within their folder; consecutive entries mostly share one.
        const std::string& raw = st.raw_paths[i];
        std::size_t cut = st.name_starts[i];
        std::expected<std::unique_ptr<os::FileReader>, os::DirError> file;
        if (cut != std::string::npos) {
            std::string_view dir(raw.data(), cut);  // with its separator, so "/" and "C:\\" stay roots
            // The folder handle is kept while neighbouring entries share their folder. After a
            // failed open it is null, so the next file of the same folder tries again.
            if (!folder || dir != folder_path) {
                folder_path.assign(dir);
                auto opened = st.reader.open_folder_files(folder_path);
                folder = opened ? std::move(*opened) : nullptr;
            }
        }
        // When the folder itself could not be opened, the file is still tried by its full path
        // before it counts as failed.
        if (cut != std::string::npos && folder) file = folder->open_file(std::string_view(raw).substr(cut));
        else file = st.reader.open_file(raw);
        if (!file) {
            st.failed();
            continue;
        }
        blake3_hasher_init(&hasher);
        bool ok = true;
        for (;;) {
            // A cancel in the middle of a file returns before the digest is stored, so a partial
            // hash never reaches an entry.
            if (st.cancelled_now()) return;
            auto got = (*file)->read(buf.get(), kHashBuffer);
            if (!got) {
                ok = false;
                break;
            }
            // A read of zero bytes is the end of the file, not a failure.
            if (*got == 0) break;
            blake3_hasher_update(&hasher, buf.get(), *got);
        }
        if (!ok) {
            st.failed();
            continue;
        }
        std::uint8_t digest[BLAKE3_OUT_LEN];
        blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
        std::string hex;
        to_hex(digest, hex);
        e.hash = std::move(hex);
    }
}


// Runs the phases in a fixed order: scan the roots, hash, sort, mark finished. The roots share one
// entry limit, and a file reachable from two roots is listed twice.
RefFilesScanResult ref_run_files_scan(const ScanOptions& options, ScanProgress& progress, os::DirReader& reader) {
    FilesScanState st{options, progress, reader, {}, {}, {}, false};
    for (const auto& root : options.roots) {
        if (st.cancelled_now()) break;
        // Ends the loop once the limit was met in an earlier root; with a limit of 0 it ends
        // before the first root is examined.
        if (st.full_now()) break;
        scan_root(st, root);
        if (st.result.cancelled) break;
    }
    // A truncated list is still hashed, among the entries it has. After a cancel the hashing is
    // left out.
    if (options.hash_duplicates && !st.result.cancelled) hash_duplicates(st);
    st.raw_paths.clear();
    // Largest first, then path by bytes. Two entries can have the same size and path text, for
    // example when bad bytes in different names were replaced alike or a root was given twice; the
    // stable sort keeps those in scan order, so the reply is repeatable.
    std::stable_sort(st.result.entries.begin(), st.result.entries.end(), [](const RefScanEntry& a, const RefScanEntry& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.path < b.path;
    });
    progress.finished.store(true);
    // The move is written out because a member of a local object is not moved implicitly on
    // return.
    return std::move(st.result);
}

// The order of the members is part of the result, as replies are compared as text. Missing values
// are written as null and not left out.
void ref_write_files_scan_result(JsonOut& out, const RefFilesScanResult& r) {
    out.begin_object();
    out.key("entries").begin_array();
    for (const auto& e : r.entries) {
        out.begin_object();
        out.member("path", e.path);
        out.member("bytes", e.bytes);
        out.key("modified_unix");
        if (e.modified_unix) out.value(*e.modified_unix);
        else out.null();
        out.member("kind", e.kind);
        out.key("hash");
        if (e.hash) out.value(*e.hash);
        else out.null();
        out.end_object();
    }
    out.end_array();
    out.member("total_bytes", r.total_bytes);
    out.member("skipped", r.skipped);
    out.member("truncated", r.truncated);
    out.member("cancelled", r.cancelled);
    out.member("hardlinks_skipped", r.hardlinks_skipped);
    out.member("symlinks_skipped", r.symlinks_skipped);
    out.end_object();
}


}  // namespace
}  // namespace files_scan

namespace walk {
namespace {

// ---- categories --------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 10> kCategoryNames = {
    "Images", "Video", "Audio", "Archives & installers", "Documents", "Source & data",
    "Build artefacts & binaries", "Logs & temporary", "Databases", "Other"};
// Index of the last name in kCategoryNames, used for names that the table does not place.
constexpr std::size_t kOther = 9;

const std::unordered_map<std::string_view, std::size_t>& extension_table() {
    // Built once on first use; the language makes that initialisation thread-safe, and workers
    // only read the table afterwards. The keys are views of string literals, which live as long as
    // the program.
    static const std::unordered_map<std::string_view, std::size_t> table = [] {
        std::unordered_map<std::string_view, std::size_t> t;
        auto add = [&](std::size_t cat, std::initializer_list<std::string_view> exts) {
            for (auto e : exts) t.emplace(e, cat);
        };
        add(0, {"jpg", "jpeg", "png", "gif", "heic", "webp", "tiff", "raw", "cr2", "nef", "svg", "psd"});
        add(1, {"mp4", "mov", "mkv", "avi", "m4v", "wmv", "webm"});
        add(2, {"mp3", "wav", "flac", "aac", "m4a", "ogg", "aiff"});
        add(3, {"zip", "gz", "xz", "7z", "tar", "tgz", "bz2", "rar", "dmg", "iso", "pkg", "msi"});
        add(4, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key", "pages", "numbers", "txt", "md", "csv"});
        add(5, {"c", "h", "cpp", "rs", "dart", "js", "ts", "py", "java", "kt", "go", "rb", "swift", "php", "html",
                "css", "json", "yaml", "yml", "toml"});
        add(6, {"o", "a", "d", "so", "dll", "exe", "dylib", "rlib", "rmeta", "class", "pyc"});
        add(7, {"log", "tmp", "bak", "swp", "cache"});
        add(8, {"db", "sqlite", "sqlite3", "mdb"});
        return t;
    }();
    return table;
}

// Looks up the last extension without regard to ASCII case: "A.JPG" is found as "jpg" and lands in
// index 0, "x.tar.gz" as "gz" in index 3. No extension, a leading dot only, an unknown one or a
// non-ASCII byte gives kOther.
std::size_t category_index(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return kOther;
    std::string_view ext = name.substr(dot + 1);
    // The upper bound also protects the 8-byte buffer below. A longer extension in the table would
    // need both raised, or it would never match.
    if (ext.empty() || ext.size() > 8) return kOther;
    char lower[8];
    for (std::size_t i = 0; i < ext.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ext[i]);
        if (c >= 0x80) return kOther;
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    }
    const auto& t = extension_table();
    auto it = t.find(std::string_view(lower, ext.size()));
    return it == t.end() ? kOther : it->second;
}

// ---- accumulator ----------------------------------------------------------------------------------------

struct CategoryTotal {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// A level-3 folder put aside for the workers: raw_path opens it, name is the text its node shows.
struct XRayWorkItem {
    std::string raw_path;
    std::string name;
    std::uint32_t level = 3;
};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
// Saturating: a trim bound of 8 × top_n must not wrap for a huge top_n.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// Admission thresholds shared by every accumulator of a parallel run: a size that at least top_n candidates
// of some accumulator reach, all of which end up merged, so a smaller file or folder can never make the
// final lists. 0 means none. Keeps workers from collecting candidates the merge would drop.
struct SharedThresholds {
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> dirs{0};
};

// Only ever raises the value. A failed exchange loads the current value into cur, so the loop ends
// as soon as another thread has stored v or more.
void raise_to(std::atomic<std::uint64_t>& a, std::uint64_t v) {
    std::uint64_t cur = a.load(std::memory_order_relaxed);
    while (cur < v && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

// The running totals of one walk. Its counters take no lock: each work item gets its own
// accumulator, and while workers run the coordinator's is changed only by merge_ready under
// merge_lock.
struct XRayAccumulator {
    const XRayRequest* request = nullptr;
    ScanProgress* progress = nullptr;
    os::DirReader* reader = nullptr;
    std::uint64_t files = 0, directories = 0, total_logical = 0, links = 0, hardlinks = 0, others = 0;
    bool truncated = false;
    std::vector<ScanIssue> issues;
    std::vector<FileEntry> top_files;
    // Size of the smallest file kept by the last early trim, or empty before one. Smaller files
    // are then refused, as top_n files of at least this size are already held.
    std::optional<std::uint64_t> file_threshold;
    std::vector<DirEntryInfo> top_dirs;
    std::optional<std::uint64_t> dir_threshold;
    std::array<CategoryTotal, 10> categories{};
    std::vector<XRayWorkItem>* work = nullptr;  // set only in the deferring walk
    SharedThresholds* shared = nullptr;         // set only in a parallel run
};

// Stores addresses, so the request, the progress and the reader must outlive the accumulator.
XRayAccumulator new_xray_accumulator(const XRayRequest& request, ScanProgress& progress, os::DirReader& reader) {
    XRayAccumulator acc;
    acc.request = &request;
    acc.progress = &progress;
    acc.reader = &reader;
    return acc;
}

const char* issue_kind(os::ErrorKind k) {
    switch (k) {
        case os::ErrorKind::PermissionDenied: return "permission_denied";
        case os::ErrorKind::NotFound: return "not_found";
        default: return "other";
    }
}

// Each failure is counted, but the list stops growing at kMaxScanIssues; the reported error count
// can therefore exceed the number of issues.
void record_scan_issue(XRayAccumulator& acc, const std::string& path_text, const os::DirError& error) {
    acc.progress->errors.fetch_add(1, std::memory_order_relaxed);
    if (acc.issues.size() < kMaxScanIssues) acc.issues.push_back({path_text, issue_kind(error.kind)});
}

// Largest first, equal sizes by path in byte order, so the cut at top_n does not depend on the
// order in which files were found.
bool list_order_file(const FileEntry& a, const FileEntry& b) {
    if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
    return a.path < b.path;
}
bool list_order_dir(const DirEntryInfo& a, const DirEntryInfo& b) {
    if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
    return a.path < b.path;
}
// Equal sizes in natural name order, as the walk orders them since small10 stopped sorting before small3.
bool tree_order(const Node& a, const Node& b) {
    if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
    return natural_less(a.name, b.name);
}

// Keeps a candidate list short without sorting at each insertion. It may grow to 8 times top_n
// before it is sorted and cut: with top_n 3, the 25th candidate triggers a cut to 3, and the third
// size becomes the threshold. The final call sorts whatever the length and leaves the threshold
// alone.
template <class T, class Less>
void trim_list(std::vector<T>& list, std::optional<std::uint64_t>& threshold, std::uint64_t top_n, bool final,
               Less less) {
    if (!final) {
        std::uint64_t bound = sat_mul(8, std::max<std::uint64_t>(top_n, 1));
        if (list.size() <= bound) return;
        // Has to return here: cutting to zero entries would leave list.back() below without an
        // element.
        if (top_n == 0) {
            list.clear();
            threshold.reset();
            return;
        }
        std::stable_sort(list.begin(), list.end(), less);
        if (list.size() > top_n) list.resize(static_cast<std::size_t>(top_n));
        threshold = list.back().allocated_bytes;
        return;
    }
    std::stable_sort(list.begin(), list.end(), less);
    if (list.size() > top_n) list.resize(static_cast<std::size_t>(top_n));
}

void trim_top_files(XRayAccumulator& acc, bool final) {
    trim_list(acc.top_files, acc.file_threshold, acc.request->top_n, final, list_order_file);
    // Publishes the own threshold to the other workers. It holds for the whole run because the
    // top_n files behind it will be merged.
    if (acc.shared && acc.file_threshold) raise_to(acc.shared->files, *acc.file_threshold);
}
void trim_top_dirs(XRayAccumulator& acc, bool final) {
    trim_list(acc.top_dirs, acc.dir_threshold, acc.request->top_n, final, list_order_dir);
    if (acc.shared && acc.dir_threshold) raise_to(acc.shared->dirs, *acc.dir_threshold);
}

// The admission bound: the accumulator's own threshold or the shared one, whichever is higher.
std::uint64_t admission(const std::optional<std::uint64_t>& own, const std::atomic<std::uint64_t>* shared) {
    std::uint64_t t = own.value_or(0);
    // A stale lower value does no harm: it only admits candidates that a later trim drops.
    if (shared) t = std::max(t, shared->load(std::memory_order_relaxed));
    return t;
}

// The category totals come first, so they cover files that never become candidates, also when
// top_n is 0. The path text is built only for admitted files, which spares that work for the many
// small ones.
void offer_file(XRayAccumulator& acc, const std::string& dir_raw, std::string_view name, const os::EntryInfo& info) {
    auto& cat = acc.categories[category_index(name)];
    cat.bytes = sat_add(cat.bytes, info.size);
    ++cat.files;
    if (acc.request->top_n == 0) return;
    // Equal sizes pass, because the tie is decided by path when the list is trimmed.
    if (info.size < admission(acc.file_threshold, acc.shared ? &acc.shared->files : nullptr)) return;
    FileEntry e;
    e.path = utf8_lossy(os::join_path(dir_raw, name));
    e.allocated_bytes = info.size;
    e.logical_bytes = info.size;
    if (info.mtime && *info.mtime >= 0) e.modified_unix = static_cast<std::uint64_t>(*info.mtime);
    acc.top_files.push_back(std::move(e));
    trim_top_files(acc, false);
}

// Sums the children that are cut into one node, so the shown children still add up to the same
// totals. The number in the name counts the nodes folded, which are folders, not the files in
// them.
Node fold_node(std::vector<Node>::iterator from, std::vector<Node>::iterator to) {
    Node fold;
    fold.name = "(" + std::to_string(to - from) + " smaller items)";
    for (auto it = from; it != to; ++it) {
        fold.allocated_bytes = sat_add(fold.allocated_bytes, it->allocated_bytes);
        fold.logical_bytes = sat_add(fold.logical_bytes, it->logical_bytes);
        fold.files = sat_add(fold.files, it->files);
    }
    return fold;
}

// Closes a folder once its totals include its children: orders and folds them, then offers the
// folder to the largest list. Calling it before the totals are complete would rank the folder too
// low. With tree_depth 1 the root keeps its children, and each of them drops its own.
void xray_build_tree(XRayAccumulator& acc, Node& node, std::uint32_t level) {
    const XRayRequest& req = *acc.request;
    if (level < req.tree_depth) {
        std::stable_sort(node.children.begin(), node.children.end(), tree_order);
        // With tree_children 2 and five children, two stay and "(3 smaller items)" follows, so a
        // folder can show one child more than the limit. A limit of 0 folds all of them into one.
        if (node.children.size() > req.tree_children) {
            auto keep = node.children.begin() + static_cast<std::ptrdiff_t>(req.tree_children);
            Node fold = fold_node(keep, node.children.end());
            node.children.erase(keep, node.children.end());
            node.children.push_back(std::move(fold));
        }
    } else {
        // Dropping the children loses no size, as their totals are already in this node.
        node.children.clear();
        node.children.shrink_to_fit();
    }
    if (req.top_n > 0 && node.allocated_bytes >= admission(acc.dir_threshold, acc.shared ? &acc.shared->dirs : nullptr)) {
        acc.top_dirs.push_back({node.path, node.allocated_bytes, node.files});
        trim_top_dirs(acc, false);
    }
}

// Compares the whole name, case included, with no patterns. Names are compared after bad bytes
// were replaced.
bool is_excluded(const XRayRequest& req, const std::string& name_text) {
    for (const auto& x : req.exclude_names)
        if (x == name_text) return true;
    return false;
}

// Walks one folder whose listing `opened` holds (or failed to open) and everything below it that the rules
// allow. Recursion depth is bounded by max_depth; each level holds one open listing.
Node xray_walk_dir(XRayAccumulator& acc, std::expected<std::unique_ptr<os::DirListing>, os::DirError> opened,
                   const std::string& raw_path, std::string name, std::uint32_t level) {
    const XRayRequest& req = *acc.request;
    ScanProgress& progress = *acc.progress;
    // Counted before the open result is looked at, so a folder that cannot be listed still counts
    // as a directory and appears in the tree with zero sizes.
    ++acc.directories;
    Node node;
    node.name = std::move(name);
    node.path = utf8_lossy(raw_path);
    if (!opened) {
        record_scan_issue(acc, node.path, opened.error());
        return node;
    }
    os::DirListing& listing = **opened;
    // In the deferring walk, levels 0 to 2 hold only the sizes of their own files.
    // xray_splice_tree adds the children later, when the level-3 folders are known.
    const bool deferring = acc.work != nullptr;
    os::DirEntry entry;
    os::DirError error;
    // The bytes counter is shared by every worker: add to it in batches.
    std::uint64_t pending_bytes = 0;
    unsigned pending_files = 0;
    for (;;) {
        auto n = listing.next(entry, error);
        if (n == os::DirListing::Next::End) break;
        if (progress.cancelled.load(std::memory_order_relaxed)) break;
        if (n == os::DirListing::Next::EntryFailed) {
            // A failed entry does not use up the limit, but once the limit is reached it ends the
            // folder like any other entry.
            if (progress.entries.load(std::memory_order_relaxed) >= req.max_entries) {
                acc.truncated = true;
                break;
            }
            record_scan_issue(acc, node.path, error);
            continue;
        }
        // Test and count in one step: the count never passes the limit.
        if (progress.entries.fetch_add(1, std::memory_order_relaxed) >= req.max_entries) {
            // Takes back the step that went over. With a limit of 7 the eighth entry reads 7, is
            // undone and marks the walk truncated, so the counter settles at 7 even when several
            // workers overshoot together.
            progress.entries.fetch_sub(1, std::memory_order_relaxed);
            acc.truncated = true;
            break;
        }
        switch (entry.info.kind) {
            case os::EntryKind::Link:
                ++acc.links;
                break;
            case os::EntryKind::Other:
                // FIFOs, sockets and devices: not files; never opened.
                ++acc.others;
                break;
            case os::EntryKind::File: {
                std::uint64_t size = entry.info.size;
                node.allocated_bytes = sat_add(node.allocated_bytes, size);
                node.logical_bytes = sat_add(node.logical_bytes, size);
                ++node.files;
                ++acc.files;
                acc.total_logical = sat_add(acc.total_logical, size);
                pending_bytes += size;
                // Flushes after 256 files; the remainder is added after the loop, also when it
                // ended early.
                if (++pending_files == 256) {
                    progress.allocated_bytes.fetch_add(pending_bytes, std::memory_order_relaxed);
                    pending_bytes = 0;
                    pending_files = 0;
                }
                offer_file(acc, raw_path, entry.name, entry.info);
                break;
            }
            case os::EntryKind::Dir: {
                std::string child_name = utf8_lossy(entry.name);
                // The excluded folder has already been counted as an entry, but not as a
                // directory. This test comes before the depth test, so an excluded folder does not
                // mark the walk truncated.
                if (is_excluded(req, child_name)) break;
                // With max_depth 2, folders at levels 1 and 2 are walked and one at level 3 is
                // not, while files directly in level 2 still count. Widening first keeps the sum
                // from wrapping.
                if (static_cast<std::uint64_t>(level) + 1 > req.max_depth) {
                    acc.truncated = true;
                    break;
                }
                std::string child_raw = os::join_path(raw_path, entry.name);
                // Leaves an empty node in the folder's place and queues the folder itself. Its
                // path text is the key by which xray_splice_tree finds the walked subtree, so both
                // sides must build it the same way.
                if (deferring && level + 1 == 3) {
                    Node placeholder;
                    placeholder.name = child_name;
                    placeholder.path = utf8_lossy(child_raw);
                    acc.work->push_back({child_raw, std::move(child_name), 3});
                    node.children.push_back(std::move(placeholder));
                    break;
                }
                Node child = xray_walk_dir(acc, listing.open_child(entry.name), child_raw, std::move(child_name), level + 1);
                // Adding here in the deferring walk would count the child twice, because
                // xray_splice_tree adds all children again.
                if (!deferring) {
                    node.allocated_bytes = sat_add(node.allocated_bytes, child.allocated_bytes);
                    node.logical_bytes = sat_add(node.logical_bytes, child.logical_bytes);
                    node.files = sat_add(node.files, child.files);
                }
                node.children.push_back(std::move(child));
                break;
            }
        }
    }
    if (pending_bytes) progress.allocated_bytes.fetch_add(pending_bytes, std::memory_order_relaxed);
    // Closing a deferring folder now would order and fold placeholders whose sizes are still zero.
    if (!deferring) xray_build_tree(acc, node, level);
    return node;
}

// What one work item hands over: the accumulator's results without its pointers and thresholds,
// plus the finished subtree.
struct XRayItemResult {
    Node node;
    std::uint64_t files = 0, directories = 0, total_logical = 0, links = 0, hardlinks = 0, others = 0;
    bool truncated = false;
    std::vector<ScanIssue> issues;
    std::vector<FileEntry> top_files;
    std::vector<DirEntryInfo> top_dirs;
    std::array<CategoryTotal, 10> categories{};
};

// One slot for each work item, empty until its worker is done and again after merging. A mutex
// cannot be moved, so the vector of slots is made at full size and never grown.
struct ResultSlot {
    std::mutex lock;
    std::optional<XRayItemResult> result;
};

using NodeMap = std::unordered_map<std::string, std::deque<Node>>;
void merge_item(XRayAccumulator& acc, XRayItemResult& r);

// State shared by the workers of one run. The references point to locals of ref_xray_scan, which
// joins all threads before they go away; items is only read while the threads run.
struct ParallelShared {
    const XRayRequest& request;
    ScanProgress& progress;
    os::DirReader& reader;
    const std::vector<XRayWorkItem>& items;
    std::vector<ResultSlot>& slots;
    XRayAccumulator& coordinator;
    NodeMap& walked;
    SharedThresholds thresholds;
    // Taking an item is one fetch_add, so no two workers get the same index.
    std::atomic<std::size_t> next_item{0};
    // Results are merged in item order as soon as they are ready, so finished items do not pile up.
    std::mutex merge_lock;
    // Guarded by merge_lock. Slots below it are merged or were passed over.
    std::size_t next_merge = 0;
};

// Merges the ready results that follow the last merged one, in item order. Safe from any thread.
void merge_ready(ParallelShared& shared, bool pass_over_empty) {
    // Locks are taken in the order merge_lock, then slot. Workers release their slot before
    // calling in, so the two cannot wait on each other.
    std::lock_guard guard(shared.merge_lock);
    while (shared.next_merge < shared.slots.size()) {
        ResultSlot& slot = shared.slots[shared.next_merge];
        std::optional<XRayItemResult> result;
        {
            std::lock_guard slot_guard(slot.lock);
            // Stops at the first gap. If item 1 ends before item 0, nothing is merged yet; the
            // worker that ends item 0 then merges both. The last call passes over gaps, which a
            // cancel leaves behind.
            if (!slot.result && !pass_over_empty) return;
            result = std::move(slot.result);
            slot.result.reset();
        }
        ++shared.next_merge;
        if (!result) continue;
        // A queue for each path text, because two raw names can read the same after bad bytes are
        // replaced. Items are merged in the order their placeholders were made, so taking from the
        // front pairs them again.
        shared.walked[result->node.path].push_back(std::move(result->node));
        merge_item(shared.coordinator, *result);
    }
}

// Takes items until none are left or the run is cancelled. Each item gets a fresh accumulator, so
// its result can be merged by item index, whichever thread walked it.
void xray_worker(ParallelShared& shared) {
    for (;;) {
        std::size_t index = shared.next_item.fetch_add(1);
        if (index >= shared.items.size()) return;
        // The index is already taken at this point, so its slot stays empty; the last merge_ready
        // call allows for that.
        if (shared.progress.cancelled.load(std::memory_order_relaxed)) return;
        const XRayWorkItem& item = shared.items[index];
        XRayAccumulator acc = new_xray_accumulator(shared.request, shared.progress, shared.reader);
        acc.shared = &shared.thresholds;
        // Opened by full path, as the parent's listing is closed by now. The accumulator has no
        // work list, so everything below is walked here and the subtree is closed on this thread.
        Node node = xray_walk_dir(acc, shared.reader.open_dir(item.raw_path), item.raw_path, item.name, item.level);
        XRayItemResult r;
        r.node = std::move(node);
        r.files = acc.files;
        r.directories = acc.directories;
        r.total_logical = acc.total_logical;
        r.links = acc.links;
        r.hardlinks = acc.hardlinks;
        r.others = acc.others;
        r.truncated = acc.truncated;
        r.issues = std::move(acc.issues);
        r.top_files = std::move(acc.top_files);
        r.top_dirs = std::move(acc.top_dirs);
        r.categories = acc.categories;
        {
            std::lock_guard guard(shared.slots[index].lock);
            shared.slots[index].result = std::move(r);
        }
        merge_ready(shared, false);
    }
}

// An exception leaving a thread function would end the program, so it is stored and rethrown after
// the join. Each worker writes its own element, which needs no lock.
void xray_worker_main(ParallelShared& shared, std::exception_ptr& fault) {
    try {
        xray_worker(shared);
    } catch (...) {
        fault = std::current_exception();
    }
}

// Starts the workers as scoped threads and returns when all have ended; a fault of any worker, or a
// failure to start one, is rethrown only after every started worker has been joined.
void xray_parallel_walk(ParallelShared& shared, unsigned workers) {
    // No more threads than items, but at least one: with no items a single thread starts and
    // returns at once.
    std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(workers, shared.items.size()));
    // Made at full size before the threads start, because they hold references to its elements.
    std::vector<std::exception_ptr> faults(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    std::exception_ptr start_fault;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back(xray_worker_main, std::ref(shared), std::ref(faults[i]));
        } catch (...) {
            start_fault = std::current_exception();
            break;
        }
    }
    for (auto& t : threads) t.join();
    if (start_fault) std::rethrow_exception(start_fault);
    for (auto& f : faults)
        if (f) std::rethrow_exception(f);
}

// Adds one item's result to the coordinator; merge_ready calls it with merge_lock held. Error
// counts are not added here, as record_scan_issue already counted them in the shared progress.
void merge_item(XRayAccumulator& acc, XRayItemResult& r) {
    acc.files += r.files;
    acc.directories += r.directories;
    acc.total_logical = sat_add(acc.total_logical, r.total_logical);
    acc.links += r.links;
    acc.hardlinks += r.hardlinks;
    acc.others += r.others;
    acc.truncated = acc.truncated || r.truncated;
    // Item order makes the list independent of thread timing: the issues of levels 0 to 2 come
    // first, then those of each item, up to the same cap.
    for (auto& i : r.issues) {
        if (acc.issues.size() >= kMaxScanIssues) break;
        acc.issues.push_back(std::move(i));
    }
    for (auto& f : r.top_files) acc.top_files.push_back(std::move(f));
    for (auto& d : r.top_dirs) acc.top_dirs.push_back(std::move(d));
    for (std::size_t c = 0; c < acc.categories.size(); ++c) {
        acc.categories[c].bytes = sat_add(acc.categories[c].bytes, r.categories[c].bytes);
        acc.categories[c].files += r.categories[c].files;
    }
    trim_top_files(acc, false);
    trim_top_dirs(acc, false);
}

// Finishes the tree that the deferring walk left open: puts the walked subtrees in place of the
// level-3 placeholders, then adds up and closes levels 2, 1 and 0 on the way back. Subtrees from
// workers are already closed and are not entered again.
void xray_splice_tree(XRayAccumulator& acc, Node& node, std::uint32_t level, NodeMap& walked) {
    for (auto& child : node.children) {
        auto it = walked.find(child.path);
        // A placeholder whose item was never walked finds no subtree here. It has no children, so
        // the call below leaves it in the tree with zero sizes.
        if (it != walked.end() && !it->second.empty() && level + 1 == 3) {
            child = std::move(it->second.front());
            it->second.pop_front();
        } else {
            xray_splice_tree(acc, child, level + 1, walked);
        }
    }
    // The node already holds its own files: with 5 bytes of them and a child of 10 it ends at 15.
    // This must follow the loop above, when the children have their final sizes.
    for (const auto& child : node.children) {
        node.allocated_bytes = sat_add(node.allocated_bytes, child.allocated_bytes);
        node.logical_bytes = sat_add(node.logical_bytes, child.logical_bytes);
        node.files = sat_add(node.files, child.files);
    }
    xray_build_tree(acc, node, level);
}

// The last component of the root, with trailing separators ignored: "/data/x/" gives "x". Where
// that says nothing, as for "/", "." or "..", the whole root is shown as given.
std::string root_node_name(const std::string& root) {
    std::string_view p = root;
    auto is_sep = [](char c) { return c == '/' || c == os::kPathSeparator; };
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    std::size_t cut = p.size();
    while (cut > 0 && !is_sep(p[cut - 1])) --cut;
    std::string_view last = p.substr(cut);
#ifdef _WIN32
    // A bare drive such as "C:" counts as empty, so the root is shown in full.
    if (last.size() == 2 && last[1] == ':') last = {};
#endif
    if (last.empty() || last == "." || last == "..") return utf8_lossy(root);
    return utf8_lossy(last);
}

// Only a root that cannot be examined or is not a folder gives an error; later failures become
// issues in the report. The progress must start from zero, because its entry count is tested
// against max_entries and its error count goes into the report.
std::expected<ScanReport, std::string> ref_xray_scan(const XRayRequest& request, ScanProgress& progress,
                                                 unsigned workers, os::DirReader& reader) {
    auto started = std::chrono::steady_clock::now();
    const std::string& root = request.root;
    auto info = reader.examine(root, true);
    if (!info) {
        if (info.error().kind == os::ErrorKind::NotFound) return std::unexpected("path not found: " + utf8_lossy(root));
        return std::unexpected("I/O error: " + info.error().message);
    }
    if (info->kind != os::EntryKind::Dir) return std::unexpected("not a directory: " + utf8_lossy(root));

    XRayAccumulator acc = new_xray_accumulator(request, progress, reader);
    std::vector<XRayWorkItem> work;
    const bool parallel = workers > 1;
    if (parallel) acc.work = &work;
    // On one worker this walks and closes the whole tree. Otherwise it stops above level 3 and
    // fills the work list.
    Node tree = xray_walk_dir(acc, reader.open_dir(root), root, root_node_name(root), 0);

    if (parallel) {
        acc.work = nullptr;
        std::vector<ResultSlot> slots(work.size());
        NodeMap walked;
        ParallelShared shared{request, progress, reader, work, slots, acc, walked, {}, {}, {}, 0};
        acc.shared = &shared.thresholds;
        // Starts the workers with what the upper levels already proved, so they can refuse small
        // files from their first item on.
        if (acc.file_threshold) raise_to(shared.thresholds.files, *acc.file_threshold);
        if (acc.dir_threshold) raise_to(shared.thresholds.dirs, *acc.dir_threshold);
        xray_parallel_walk(shared, workers);
        merge_ready(shared, true);  // what is left, passing over items that no worker took
        // The thresholds end with this block, so the pointer is cleared before the final trims
        // outside it would use them.
        acc.shared = nullptr;
        xray_splice_tree(acc, tree, 0, walked);
    }
    // Sorts and cuts the lists even if no early trim took place; before this they may be unordered
    // and longer than top_n.
    trim_top_files(acc, true);
    trim_top_dirs(acc, true);
    progress.finished.store(true);

    ScanReport report;
    report.schema_version = 1;
    report.root = utf8_lossy(root);
    report.total_allocated_bytes = tree.allocated_bytes;
    report.total_logical_bytes = acc.total_logical;
    report.files = acc.files;
    report.directories = acc.directories;
    report.symlinks_skipped = acc.links;
    report.hardlink_duplicates_skipped = acc.hardlinks;
    report.other_entries_skipped = acc.others;
    report.truncated = acc.truncated;
    // A category is listed when it has files, even if all of them are empty.
    for (std::size_t c = 0; c < acc.categories.size(); ++c)
        if (acc.categories[c].files > 0)
            report.categories.push_back({std::string(kCategoryNames[c]), acc.categories[c].bytes, acc.categories[c].files});
    std::stable_sort(report.categories.begin(), report.categories.end(), [](const Category& a, const Category& b) {
        if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
        return a.name < b.name;
    });
    auto elapsed = std::chrono::steady_clock::now() - started;
    report.duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    // Read from the shared counter, which includes the failures that the capped issue list left
    // out.
    report.error_count = progress.errors.load();
    report.cancelled = progress.cancelled.load();
    report.issues = std::move(acc.issues);
    report.tree = std::move(tree);
    report.top_directories = std::move(acc.top_dirs);
    report.top_files = std::move(acc.top_files);
    return report;
}

// The recursion is bounded by tree_depth, since xray_build_tree drops the children of deeper
// nodes.
void write_node(JsonOut& out, const Node& n) {
    out.begin_object();
    out.member("name", n.name);
    out.member("path", n.path);
    out.member("allocated_bytes", n.allocated_bytes);
    out.member("logical_bytes", n.logical_bytes);
    out.member("files", n.files);
    out.key("children").begin_array();
    for (const auto& c : n.children) write_node(out, c);
    out.end_array();
    out.end_object();
}

// Member order and the order inside each list are written as they stand, with no sorting here. A
// file without a time gets null, so each entry has the same members.
void ref_write_scan_report(JsonOut& out, const ScanReport& r) {
    out.begin_object();
    out.member("schema_version", r.schema_version);
    out.member("root", r.root);
    out.member("total_allocated_bytes", r.total_allocated_bytes);
    out.member("total_logical_bytes", r.total_logical_bytes);
    out.member("files", r.files);
    out.member("directories", r.directories);
    out.member("symlinks_skipped", r.symlinks_skipped);
    out.member("hardlink_duplicates_skipped", r.hardlink_duplicates_skipped);
    out.member("other_entries_skipped", r.other_entries_skipped);
    out.member("truncated", r.truncated);
    out.member("cancelled", r.cancelled);
    out.member("duration_ms", r.duration_ms);
    out.member("error_count", r.error_count);
    out.key("issues").begin_array();
    for (const auto& i : r.issues) out.begin_object().member("path", i.path).member("kind", i.kind).end_object();
    out.end_array();
    out.key("tree");
    write_node(out, r.tree);
    out.key("top_directories").begin_array();
    for (const auto& d : r.top_directories)
        out.begin_object().member("path", d.path).member("allocated_bytes", d.allocated_bytes).member("files", d.files).end_object();
    out.end_array();
    out.key("top_files").begin_array();
    for (const auto& f : r.top_files) {
        out.begin_object().member("path", f.path).member("allocated_bytes", f.allocated_bytes).member("logical_bytes", f.logical_bytes);
        out.key("modified_unix");
        if (f.modified_unix) out.value(*f.modified_unix);
        else out.null();
        out.end_object();
    }
    out.end_array();
    out.key("categories").begin_array();
    for (const auto& c : r.categories)
        out.begin_object().member("name", c.name).member("allocated_bytes", c.allocated_bytes).member("files", c.files).end_object();
    out.end_array();
    out.end_object();
}


}  // namespace
}  // namespace walk

using files_scan::ref_run_files_scan;
using files_scan::ref_write_files_scan_result;
using walk::ref_xray_scan;
using walk::ref_write_scan_report;

}  // namespace vorn::reference
