#include "readings/xray.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "base/json_strict.h"
#include "base/natural_order.h"
#include "base/utf8_lossy.h"

namespace vorn {
namespace {

// ---- categories --------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 10> kCategoryNames = {
    "Images", "Video", "Audio", "Archives & installers", "Documents", "Source & data",
    "Build artefacts & binaries", "Logs & temporary", "Databases", "Other"};
constexpr std::size_t kOther = 9;

// An extension of 1 to 8 bytes, none of them 0, packed into one integer (never 0).
std::uint64_t extension_key(std::string_view ext) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < ext.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(ext[i])} << (8 * i);
    return key;
}

// Extension keys and their categories, open addressing: looked up for every file, so no hashing of text.
class ExtensionTable {
public:
    void add(std::string_view ext, std::size_t category) {
        std::size_t i = slot(extension_key(ext));
        while (keys_[i] != 0) i = (i + 1) % kSlots;
        keys_[i] = extension_key(ext);
        categories_[i] = static_cast<std::uint8_t>(category);
    }
    std::size_t find(std::uint64_t key) const {
        for (std::size_t i = slot(key);; i = (i + 1) % kSlots) {
            if (keys_[i] == key) return categories_[i];
            if (keys_[i] == 0) return kOther;
        }
    }

private:
    static constexpr std::size_t kSlots = 256;  // well over the extensions listed, so probes stay short
    static std::size_t slot(std::uint64_t key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 56); }
    std::array<std::uint64_t, kSlots> keys_{};
    std::array<std::uint8_t, kSlots> categories_{};
};

const ExtensionTable& extension_table() {
    static const ExtensionTable table = [] {
        ExtensionTable t;
        auto add = [&](std::size_t cat, std::initializer_list<std::string_view> exts) {
            for (auto e : exts) t.add(e, cat);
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

std::size_t category_index(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return kOther;
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 8) return kOther;
    char lower[8];
    for (std::size_t i = 0; i < ext.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ext[i]);
        if (c >= 0x80 || c == 0) return kOther;  // no listed extension has either; 0 would not pack apart
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    }
    return extension_table().find(extension_key(std::string_view(lower, ext.size())));
}

// ---- accumulator ----------------------------------------------------------------------------------------

struct CategoryTotal {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
// Saturating: a trim bound of 8 × top_n must not wrap for a huge top_n.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

void raise_to(std::atomic<std::uint64_t>& a, std::uint64_t v) {
    std::uint64_t cur = a.load(std::memory_order_relaxed);
    while (cur < v && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

const char* issue_kind(os::ErrorKind k) {
    switch (k) {
        case os::ErrorKind::PermissionDenied: return "permission_denied";
        case os::ErrorKind::NotFound: return "not_found";
        default: return "other";
    }
}

bool list_order_file(const FileEntry& a, const FileEntry& b) {
    if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
    return a.path < b.path;
}
bool list_order_dir(const DirEntryInfo& a, const DirEntryInfo& b) {
    if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
    return a.path < b.path;
}
// Equal sizes in the order a person reads numbered names: small1, small3, small10.
bool tree_order(const Node& a, const Node& b) {
    if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
    return natural_less(a.name, b.name);
}

// Admission thresholds shared by every walk of a run: a size that at least top_n candidates reach, all of
// which end up in the final lists' input, so a smaller file or folder can never make the final lists.
// 0 means none.
struct SharedThresholds {
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> dirs{0};
};

// Lazy trim: past 8 × top_n records, sort in list order, keep top_n and raise the admission threshold.
// Final: sort and keep top_n.
template <class T, class Less>
void trim_list(std::vector<T>& list, std::atomic<std::uint64_t>& threshold, std::uint64_t top_n, bool final, Less less) {
    if (!final) {
        std::uint64_t bound = sat_mul(8, std::max<std::uint64_t>(top_n, 1));
        if (list.size() <= bound) return;
        if (top_n == 0) {
            list.clear();
            return;
        }
        std::stable_sort(list.begin(), list.end(), less);
        if (list.size() > top_n) list.resize(static_cast<std::size_t>(top_n));
        raise_to(threshold, list.back().allocated_bytes);
        return;
    }
    std::stable_sort(list.begin(), list.end(), less);
    if (list.size() > top_n) list.resize(static_cast<std::size_t>(top_n));
}

// ---- ordered results -------------------------------------------------------------------------------------
//
// The lists whose order shows in the report (issues, and the candidates, whose order decides between equal
// records) are kept in walk order in two phases each: with one worker everything is phase 0; with several,
// issues and files of folders at levels 0 to 2 come first (phase 0), then those of deeper folders (phase 1),
// and deeper folders are offered to the top folders before those of levels 0 to 2. Every piece of a list is
// a stretch of that final order, so trimming a piece on its own keeps what the final lists keep.

constexpr std::uint32_t kSplitLevel = 3;

struct Streams {
    std::vector<ScanIssue> issues[2];
    std::vector<FileEntry> files[2];
    std::vector<DirEntryInfo> dirs[2];
};

struct XRayShared;

// Where another walk's results go once ready; `filled` is set after they are in.
struct Hole {
    Streams streams;
    std::atomic<bool> filled{false};
};

// A stretch of one walk's results followed by the place where another walk's results go once ready.
struct Piece {
    Streams own;
    std::unique_ptr<Hole> hole;
    std::unique_ptr<struct XRayTask> task;  // the walk that fills the hole, when it is a task of its own
};

// One folder being walked: its node, and the children that were not finished when listed (handed to
// another worker, or waiting in turn for one). `pending` counts those children plus one for its own
// listing; whoever brings it to zero finishes the folder.
struct Frame {
    Node node;
    std::uint32_t level = 0;
    Frame* parent = nullptr;
    struct XRayTask* task = nullptr;  // whose results take this folder's offer
    bool listing_failed = false;
    bool dropped = false;  // never walked (cancelled): left out of its parent, or kept as an empty level-3 folder
    std::atomic<std::size_t> pending{1};
    std::vector<std::pair<std::size_t, std::unique_ptr<Frame>>> waiting;  // index in node.children
    Hole* offer_hole = nullptr;  // where the offer goes when the folder finishes after its listing
};

// A folder walked by one worker, with everything below it that the worker keeps for itself. Its results
// go to `parent_hole` in its parent's task; `pending` counts its open holes plus one for its own walk.
struct XRayTask {
    XRayTask* parent = nullptr;
    Hole* parent_hole = nullptr;
    Frame* frame = nullptr;  // the folder; owned by its parent frame (or by the run for the root)
    std::expected<std::unique_ptr<os::DirListing>, os::DirError> listing{std::unexpected(os::DirError{})};
    std::string raw_path;
    std::vector<Piece> pieces;
    std::atomic<std::size_t> pending{1};
};

// Entries are counted against max_entries through credits taken from the shared counter in batches, so
// the walk adds to it once per batch, not once per entry; a worker gives back what it did not use. The
// counter runs ahead of the entries read by at most one batch per worker; batches shrink near the limit.
constexpr std::uint64_t kEntryBatch = 128;

struct EntryCredit {
    ScanProgress* progress = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t workers = 1;
    std::uint64_t left = 0;

    // Takes one entry; false once the limit is reached.
    bool take() {
        if (left > 0) {
            --left;
            return true;
        }
        std::uint64_t now = progress->entries.load(std::memory_order_relaxed);
        if (now >= limit) return false;
        std::uint64_t want = std::clamp<std::uint64_t>((limit - now) / (2 * workers), 1, kEntryBatch);
        std::uint64_t before = progress->entries.fetch_add(want, std::memory_order_relaxed);
        std::uint64_t got = before >= limit ? 0 : std::min(want, limit - before);
        if (got < want) progress->entries.fetch_sub(want - got, std::memory_order_relaxed);
        if (got == 0) return false;
        left = got - 1;
        return true;
    }
    bool exhausted() const { return left == 0 && progress->entries.load(std::memory_order_relaxed) >= limit; }
    void give_back() {
        if (left) progress->entries.fetch_sub(left, std::memory_order_relaxed);
        left = 0;
    }
};

// The largest file sizes one worker has admitted as candidates, at most top_n of them (a min-heap). Once it
// holds top_n, its smallest is a size that top_n candidates reach, so the shared threshold may rise to it:
// without this the threshold rises only when one list outgrows its trim bound, and many small lists (a
// deep chain of folders split between workers) would each keep every file.
constexpr std::uint64_t kMaxTrackedSizes = 4096;

struct TopSizes {
    std::vector<std::uint64_t> heap;

    void admit(std::uint64_t size, std::uint64_t top_n, std::atomic<std::uint64_t>& threshold) {
        if (top_n == 0 || top_n > kMaxTrackedSizes) return;
        auto greater = std::greater<std::uint64_t>();
        if (heap.size() < top_n) {
            heap.push_back(size);
            std::push_heap(heap.begin(), heap.end(), greater);
            if (heap.size() < top_n) return;
        } else {
            if (size <= heap.front()) return;
            std::pop_heap(heap.begin(), heap.end(), greater);
            heap.back() = size;
            std::push_heap(heap.begin(), heap.end(), greater);
        }
        raise_to(threshold, heap.front());
    }
};

// One worker's own counters, added together after the run.
struct alignas(64) XRayWorkerState {
    unsigned index = 0;
    std::uint64_t files = 0, directories = 0, total_logical = 0, links = 0, hardlinks = 0, others = 0;
    bool truncated = false;
    std::array<CategoryTotal, 10> categories{};
    EntryCredit credit;
    TopSizes file_sizes;
};

// The folders one worker handed out and nobody has taken yet. The owner takes its newest, others its oldest
// (the larger subtrees, listed higher up).
struct alignas(64) WorkQueue {
    std::mutex lock;
    std::deque<XRayTask*> tasks;
    std::atomic<std::size_t> size{0};  // tasks.size(), for the owner to read without the lock
};

struct XRayShared {
    XRayShared(const XRayRequest& req, ScanProgress& p, os::DirReader& r, bool par)
        : request(req), progress(p), reader(r), parallel(par) {}
    const XRayRequest& request;
    ScanProgress& progress;
    os::DirReader& reader;
    const bool parallel;
    SharedThresholds thresholds;

    std::unique_ptr<WorkQueue[]> queues;
    unsigned worker_count = 1;
    // Written at every hand-out: on a cache line of their own, apart from what every entry reads above.
    alignas(64) std::atomic<std::size_t> queued{0};  // tasks in all queues
    std::atomic<std::size_t> idle{0};      // workers looking for a task (spinning or asleep)
    std::atomic<std::size_t> sleepers{0};  // workers asleep on `wake`
    // Sleeping and waking, and the end of the run.
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};  // a worker faulted: everyone stops
    Streams result;               // the root task's results, once done
    std::vector<XRayWorkerState> states;
    // Folders that a fault unwound while other workers may still reach them: freed after the join.
    std::mutex grave_lock;
    std::vector<std::unique_ptr<Frame>> graveyard;
};

// Phase of a folder's issues and files, and of its own offer to the top folders.
std::size_t early_phase(const XRayShared& s, std::uint32_t level) { return s.parallel && level >= kSplitLevel ? 1 : 0; }
std::size_t offer_phase(const XRayShared& s, std::uint32_t level) { return s.parallel && level < kSplitLevel ? 1 : 0; }

void record_scan_issue(XRayShared& s, Streams& out, std::uint32_t level, const std::string& path_text,
                       const os::DirError& error) {
    s.progress.errors.fetch_add(1, std::memory_order_relaxed);
    auto& list = out.issues[early_phase(s, level)];
    if (list.size() < kMaxScanIssues) list.push_back({path_text, issue_kind(error.kind)});
}

void trim_files(XRayShared& s, std::vector<FileEntry>& list) {
    trim_list(list, s.thresholds.files, s.request.top_n, false, list_order_file);
}
void trim_dirs(XRayShared& s, std::vector<DirEntryInfo>& list) {
    trim_list(list, s.thresholds.dirs, s.request.top_n, false, list_order_dir);
}

void offer_file(XRayShared& s, XRayWorkerState& w, Streams& out, std::uint32_t level, const std::string& dir_raw,
                std::string_view name, const os::EntryInfo& info) {
    auto& cat = w.categories[category_index(name)];
    cat.bytes = sat_add(cat.bytes, info.size);
    ++cat.files;
    if (s.request.top_n == 0) return;
    if (info.size < s.thresholds.files.load(std::memory_order_relaxed)) return;
    FileEntry e;
    e.path = utf8_lossy(os::join_path(dir_raw, name));
    e.allocated_bytes = info.size;
    e.logical_bytes = info.size;
    if (info.mtime && *info.mtime >= 0) e.modified_unix = static_cast<std::uint64_t>(*info.mtime);
    auto& list = out.files[early_phase(s, level)];
    list.push_back(std::move(e));
    w.file_sizes.admit(info.size, s.request.top_n, s.thresholds.files);
    trim_files(s, list);
}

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

// Finishes one folder node: shapes its children and offers it to the top folders through `out`.
void xray_build_tree(XRayShared& s, Node& node, std::uint32_t level, Streams& out) {
    const XRayRequest& req = s.request;
    if (level < req.tree_depth) {
        std::stable_sort(node.children.begin(), node.children.end(), tree_order);
        if (node.children.size() > req.tree_children) {
            auto keep = node.children.begin() + static_cast<std::ptrdiff_t>(req.tree_children);
            Node fold = fold_node(keep, node.children.end());
            node.children.erase(keep, node.children.end());
            node.children.push_back(std::move(fold));
        }
    } else {
        node.children.clear();
        node.children.shrink_to_fit();
    }
    if (req.top_n > 0 && node.allocated_bytes >= s.thresholds.dirs.load(std::memory_order_relaxed)) {
        auto& list = out.dirs[offer_phase(s, level)];
        list.push_back({node.path, node.allocated_bytes, node.files});
        trim_dirs(s, list);
    }
}

bool is_excluded(const XRayRequest& req, const std::string& name_text) {
    for (const auto& x : req.exclude_names)
        if (x == name_text) return true;
    return false;
}

void add_sizes(Node& to, const Node& from) {
    to.allocated_bytes = sat_add(to.allocated_bytes, from.allocated_bytes);
    to.logical_bytes = sat_add(to.logical_bytes, from.logical_bytes);
    to.files = sat_add(to.files, from.files);
}

// Appends `from` to `to`, list by list, trimming as it goes.
void append_streams(XRayShared& s, Streams& to, Streams&& from) {
    for (int k = 0; k < 2; ++k) {
        for (auto& i : from.issues[k]) {
            if (to.issues[k].size() >= kMaxScanIssues) break;
            to.issues[k].push_back(std::move(i));
        }
        if (to.files[k].empty()) to.files[k] = std::move(from.files[k]);
        else std::move(from.files[k].begin(), from.files[k].end(), std::back_inserter(to.files[k]));
        trim_files(s, to.files[k]);
        if (to.dirs[k].empty()) to.dirs[k] = std::move(from.dirs[k]);
        else std::move(from.dirs[k].begin(), from.dirs[k].end(), std::back_inserter(to.dirs[k]));
        trim_dirs(s, to.dirs[k]);
    }
}

void task_done(XRayShared& s, XRayTask* task);

// Releases one share of a task's pending count; the last one completes it.
void task_release(XRayShared& s, XRayTask* task) {
    if (task->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) task_done(s, task);
}

// A task whose walk and holes are all done: its pieces in order become its results, handed to its parent.
void task_done(XRayShared& s, XRayTask* task) {
    while (task) {
        Streams out;
        for (auto& piece : task->pieces) {
            append_streams(s, out, std::move(piece.own));
            if (piece.hole) append_streams(s, out, std::move(piece.hole->streams));
        }
        task->pieces.clear();  // also frees the finished tasks below it
        XRayTask* parent = task->parent;
        if (!parent) {
            std::lock_guard guard(s.lock);
            s.result = std::move(out);
            s.done = true;
            s.wake.notify_all();
            return;
        }
        task->parent_hole->streams = std::move(out);
        task->parent_hole->filled.store(true, std::memory_order_release);
        task = parent->pending.fetch_sub(1, std::memory_order_acq_rel) == 1 ? parent : nullptr;
    }
}

void frame_done(XRayShared& s, Frame* frame);

// Finishes a folder whose listing and children are all done. `inline_out`: the walking task's current
// piece, for a folder finished by its own walk; otherwise its offer goes to the hole made for it.
void finish_frame(XRayShared& s, Frame& f, Streams* inline_out) {
    if (!f.waiting.empty()) {
        std::vector<std::size_t> drop;
        for (auto& [index, child] : f.waiting) {
            if (child->dropped && child->level != kSplitLevel) {
                drop.push_back(index);
                continue;
            }
            add_sizes(f.node, child->node);
            f.node.children[index] = std::move(child->node);
        }
        f.waiting.clear();
        std::sort(drop.begin(), drop.end());
        for (auto it = drop.rbegin(); it != drop.rend(); ++it)
            f.node.children.erase(f.node.children.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    // A folder that could not be listed is finished only at the levels that a parallel run assembles.
    if (!(f.listing_failed && !(s.parallel && f.level < kSplitLevel)))
        xray_build_tree(s, f.node, f.level, f.offer_hole ? f.offer_hole->streams : *inline_out);
    if (f.offer_hole) f.offer_hole->filled.store(true, std::memory_order_release);
}

// Folds the leading pieces whose holes are filled into the next one, so that a long walk that hands out
// many folders keeps its finished results merged (and trimmed). Only the task's own walker calls it.
void compact_pieces(XRayShared& s, XRayTask& task) {
    std::size_t n = 0;
    while (n + 1 < task.pieces.size() && task.pieces[n].hole && task.pieces[n].hole->filled.load(std::memory_order_acquire))
        ++n;
    if (n == 0) return;
    Streams merged;
    for (std::size_t i = 0; i < n; ++i) {
        append_streams(s, merged, std::move(task.pieces[i].own));
        append_streams(s, merged, std::move(task.pieces[i].hole->streams));
    }
    append_streams(s, merged, std::move(task.pieces[n].own));
    task.pieces[n].own = std::move(merged);
    task.pieces.erase(task.pieces.begin(), task.pieces.begin() + static_cast<std::ptrdiff_t>(n));
}

// A folder finished after its listing: its offer hole is filled, so its task loses one share; its parent
// loses the share that this child held, and may finish in turn.
void frame_done(XRayShared& s, Frame* frame) {
    while (frame) {
        finish_frame(s, *frame, nullptr);
        XRayTask* task = frame->task;
        Frame* parent = frame->parent;
        if (frame->offer_hole) task_release(s, task);
        if (!parent) {
            // The root: its task is done when its last hole is, which this may have been.
            return;
        }
        frame = parent->pending.fetch_sub(1, std::memory_order_acq_rel) == 1 ? parent : nullptr;
    }
}

// A busy worker keeps a few folders in its own queue, so that a worker turning idle finds one at once
// instead of waiting until a busy one reaches its next subfolder; beyond those, folders go out while idle
// workers outnumber the queued ones. The owner walks what nobody takes, newest first.
constexpr std::size_t kKeptQueued = 2;

bool should_spawn(XRayShared& s, const XRayWorkerState& w) {
    if (!s.parallel) return false;
    if (s.queues[w.index].size.load(std::memory_order_relaxed) < kKeptQueued) return true;
    return s.idle.load(std::memory_order_relaxed) > s.queued.load(std::memory_order_relaxed);
}

// Hands a folder out: into the worker's own queue, where an idle worker that is looking finds it; only a
// worker that has gone to sleep needs waking.
void enqueue(XRayShared& s, XRayWorkerState& w, XRayTask* task) {
    {
        WorkQueue& q = s.queues[w.index];
        std::lock_guard guard(q.lock);
        q.tasks.push_back(task);
        q.size.store(q.tasks.size(), std::memory_order_relaxed);
    }
    // Sequentially consistent with the sleeper's count and check: either it sees the task, or this sees it.
    s.queued.fetch_add(1, std::memory_order_seq_cst);
    if (s.sleepers.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard guard(s.lock);
        s.wake.notify_one();
    }
}

// Walks one folder (`f`, whose node holds its name and path) within `task`, and inline everything below it
// that no idle worker takes. True when the folder is finished; false when it waits for children that other
// workers walk (it then finishes when the last of them does).
bool xray_walk_dir(XRayShared& s, XRayWorkerState& w, XRayTask& task, Frame& f,
                   std::expected<std::unique_ptr<os::DirListing>, os::DirError> opened, const std::string& raw_path) {
    const XRayRequest& req = s.request;
    ScanProgress& progress = s.progress;
    ++w.directories;
    const std::uint32_t level = f.level;
    if (!opened) {
        record_scan_issue(s, task.pieces.back().own, level, f.node.path, opened.error());
        f.listing_failed = true;
    } else {
        os::DirListing& listing = **opened;
        os::DirEntry entry;
        os::DirError error;
        // The bytes counter is shared by every worker: add to it in batches.
        std::uint64_t pending_bytes = 0;
        unsigned pending_files = 0;
        for (;;) {
            auto n = listing.next(entry, error);
            if (n == os::DirListing::Next::End) break;
            if (progress.cancelled.load(std::memory_order_relaxed) || s.failed.load(std::memory_order_relaxed)) break;
            if (n == os::DirListing::Next::EntryFailed) {
                if (w.credit.exhausted()) {
                    w.truncated = true;
                    break;
                }
                record_scan_issue(s, task.pieces.back().own, level, f.node.path, error);
                continue;
            }
            if (!w.credit.take()) {
                w.truncated = true;
                break;
            }
            switch (entry.info.kind) {
                case os::EntryKind::Link:
                    ++w.links;
                    break;
                case os::EntryKind::Other:
                    // FIFOs, sockets and devices: not files; never opened.
                    ++w.others;
                    break;
                case os::EntryKind::File: {
                    std::uint64_t size = entry.info.size;
                    f.node.allocated_bytes = sat_add(f.node.allocated_bytes, size);
                    f.node.logical_bytes = sat_add(f.node.logical_bytes, size);
                    ++f.node.files;
                    ++w.files;
                    w.total_logical = sat_add(w.total_logical, size);
                    pending_bytes += size;
                    if (++pending_files == 256) {
                        progress.allocated_bytes.fetch_add(pending_bytes, std::memory_order_relaxed);
                        pending_bytes = 0;
                        pending_files = 0;
                    }
                    offer_file(s, w, task.pieces.back().own, level, raw_path, entry.name, entry.info);
                    break;
                }
                case os::EntryKind::Dir: {
                    std::string child_name = utf8_lossy(entry.name);
                    if (is_excluded(req, child_name)) break;
                    if (static_cast<std::uint64_t>(level) + 1 > req.max_depth) {
                        w.truncated = true;
                        break;
                    }
                    std::string child_raw = os::join_path(raw_path, entry.name);
                    auto child = std::make_unique<Frame>();
                    child->node.name = std::move(child_name);
                    child->node.path = utf8_lossy(child_raw);
                    child->level = level + 1;
                    child->parent = &f;
                    auto child_listing = listing.open_child(entry.name);
                    if (child_listing && should_spawn(s, w)) {
                        // An idle worker takes it.
                        auto t = std::make_unique<XRayTask>();
                        t->parent = &task;
                        t->frame = child.get();
                        t->listing = std::move(child_listing);
                        t->raw_path = std::move(child_raw);
                        t->pieces.emplace_back();
                        child->task = t.get();
                        if (task.pieces.size() >= 32) compact_pieces(s, task);
                        Piece& here = task.pieces.back();
                        here.hole = std::make_unique<Hole>();
                        t->parent_hole = here.hole.get();
                        XRayTask* raw_task = t.get();
                        here.task = std::move(t);
                        task.pieces.emplace_back();
                        task.pending.fetch_add(1, std::memory_order_relaxed);
                        f.pending.fetch_add(1, std::memory_order_relaxed);
                        // Its place is filled when it finishes.
                        f.waiting.emplace_back(f.node.children.size(), std::move(child));
                        f.node.children.emplace_back();
                        enqueue(s, w, raw_task);
                        break;
                    }
                    child->task = &task;
                    f.pending.fetch_add(1, std::memory_order_relaxed);
                    // Its place is taken first and filled when it finishes (a child left waiting may be
                    // finished by another worker at any moment after its walk returns).
                    std::size_t index = f.node.children.size();
                    f.node.children.emplace_back();
                    bool finished;
                    try {
                        finished = xray_walk_dir(s, w, task, *child, std::move(child_listing), child_raw);
                    } catch (...) {
                        std::lock_guard guard(s.grave_lock);
                        s.graveyard.push_back(std::move(child));
                        throw;
                    }
                    if (finished) {
                        f.pending.fetch_sub(1, std::memory_order_relaxed);
                        add_sizes(f.node, child->node);
                        f.node.children[index] = std::move(child->node);
                    } else {
                        f.waiting.emplace_back(index, std::move(child));
                    }
                    break;
                }
            }
        }
        if (pending_bytes) progress.allocated_bytes.fetch_add(pending_bytes, std::memory_order_relaxed);
    }
    if (f.waiting.empty()) {
        finish_frame(s, f, &task.pieces.back().own);
        return true;
    }
    // Children are still being walked elsewhere: the offer keeps its place in the order through a hole.
    if (task.pieces.size() >= 32) compact_pieces(s, task);
    Piece& here = task.pieces.back();
    here.hole = std::make_unique<Hole>();
    f.offer_hole = here.hole.get();
    task.pieces.emplace_back();
    task.pending.fetch_add(1, std::memory_order_relaxed);
    if (f.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        finish_frame(s, f, nullptr);
        task_release(s, &task);  // the offer hole is filled
        return true;
    }
    return false;
}

// Walks a task's folder, then hands the folder to its parent if it finished, and releases the walk's share
// of the task. A task taken after a cancel is not walked.
void run_task(XRayShared& s, XRayWorkerState& w, XRayTask* task) {
    Frame* f = task->frame;
    // Once the walk returns unfinished, the folder belongs to whoever finishes it: read what is needed first.
    Frame* parent = f->parent;
    XRayTask* self = task;
    bool finished;
    if (s.progress.cancelled.load(std::memory_order_relaxed) || s.failed.load(std::memory_order_relaxed)) {
        f->dropped = true;
        task->listing = std::unexpected(os::DirError{});
        finished = true;
    } else {
        finished = xray_walk_dir(s, w, *task, *f, std::move(task->listing), task->raw_path);
    }
    if (finished && parent && parent->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) frame_done(s, parent);
    task_release(s, self);
}

// A queued task: the worker's own newest, else another worker's oldest.
XRayTask* take_task(XRayShared& s, unsigned me) {
    if (s.queued.load(std::memory_order_seq_cst) == 0) return nullptr;
    for (unsigned k = 0; k < s.worker_count; ++k) {
        WorkQueue& q = s.queues[(me + k) % s.worker_count];
        std::lock_guard guard(q.lock);
        if (q.tasks.empty()) continue;
        XRayTask* task;
        if (k == 0) {
            task = q.tasks.back();
            q.tasks.pop_back();
        } else {
            task = q.tasks.front();
            q.tasks.pop_front();
        }
        q.size.store(q.tasks.size(), std::memory_order_relaxed);
        s.queued.fetch_sub(1, std::memory_order_relaxed);
        return task;
    }
    return nullptr;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Hand-offs come in bursts a few microseconds apart: an idle worker spins a while before it sleeps, so most
// hand-offs cost no wake-up. Mostly by yielding, so that on a machine with more runnable threads than
// processors the spinning gives its time to the workers that have work.
constexpr int kSpins = 100;
constexpr int kYields = 16;

// The next task, or null once the run is over (a run that failed still has its queued tasks taken, each
// then dropped unwalked).
XRayTask* wait_for_task(XRayShared& s, unsigned me) {
    for (int round = 0;; ++round) {
        if (XRayTask* task = take_task(s, me)) return task;
        if ((s.done.load(std::memory_order_acquire) || s.failed.load(std::memory_order_acquire)) &&
            s.queued.load(std::memory_order_seq_cst) == 0)
            return nullptr;
        if (round < kSpins) {
            cpu_relax();
            continue;
        }
        if (round < kSpins + kYields) {
            std::this_thread::yield();
            continue;
        }
        std::unique_lock guard(s.lock);
        s.sleepers.fetch_add(1, std::memory_order_seq_cst);
        s.wake.wait(guard, [&] {
            return s.queued.load(std::memory_order_seq_cst) > 0 || s.done.load() || s.failed.load();
        });
        s.sleepers.fetch_sub(1, std::memory_order_relaxed);
        round = 0;
    }
}

void xray_worker(XRayShared& s, XRayWorkerState& w) {
    for (;;) {
        s.idle.fetch_add(1, std::memory_order_relaxed);
        XRayTask* task = wait_for_task(s, w.index);
        s.idle.fetch_sub(1, std::memory_order_relaxed);
        if (!task) return;
        run_task(s, w, task);
    }
}

void fail_run(XRayShared& s) {
    std::lock_guard guard(s.lock);
    s.failed = true;
    s.wake.notify_all();
}

void xray_worker_main(XRayShared& s, XRayWorkerState& w, std::exception_ptr& fault) {
    try {
        xray_worker(s, w);
    } catch (...) {
        fault = std::current_exception();
        fail_run(s);
    }
    w.credit.give_back();
}

// Runs the walk from `root`: the calling thread walks the root folder, then helps like any worker; with
// more than one worker, workers - 1 further threads take the folders handed out. Returns when all have
// ended; a fault of any worker, or a failure to start one, is rethrown only after every started worker has
// been joined.
void xray_parallel_walk(XRayShared& s, unsigned workers, XRayTask* root) {
    workers = std::max(workers, 1u);
    s.states.resize(workers);
    s.worker_count = workers;
    s.queues = std::make_unique<WorkQueue[]>(workers);
    for (unsigned i = 0; i < workers; ++i) {
        XRayWorkerState& w = s.states[i];
        w.index = i;
        w.credit.progress = &s.progress;
        w.credit.limit = s.request.max_entries;
        w.credit.workers = workers;
    }
    std::vector<std::exception_ptr> faults(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    std::exception_ptr start_fault;
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(xray_worker_main, std::ref(s), std::ref(s.states[i]), std::ref(faults[i]));
        } catch (...) {
            start_fault = std::current_exception();
            fail_run(s);
            break;
        }
    }
    if (!start_fault) {
        try {
            run_task(s, s.states[0], root);
            xray_worker(s, s.states[0]);
        } catch (...) {
            faults[0] = std::current_exception();
            fail_run(s);
        }
        s.states[0].credit.give_back();
    }
    for (auto& t : threads) t.join();
    if (start_fault) std::rethrow_exception(start_fault);
    for (auto& f : faults)
        if (f) std::rethrow_exception(f);
}

std::string root_node_name(const std::string& root) {
    std::string_view p = root;
    auto is_sep = [](char c) { return c == '/' || c == os::kPathSeparator; };
    while (p.size() > 1 && is_sep(p.back())) p.remove_suffix(1);
    std::size_t cut = p.size();
    while (cut > 0 && !is_sep(p[cut - 1])) --cut;
    std::string_view last = p.substr(cut);
#ifdef _WIN32
    if (last.size() == 2 && last[1] == ':') last = {};
#endif
    if (last.empty() || last == "." || last == "..") return utf8_lossy(root);
    return utf8_lossy(last);
}

bool parse_thread_env(const char* s, std::uint64_t& out) {
    if (!s) return false;
    std::string_view v(s);
    if (!is_valid_utf8(v)) return false;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return false;
        n = n * 10 + d;
    }
    out = n;
    return true;
}

unsigned available_processors() {
#ifdef _WIN32
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask) {
        unsigned n = 0;
        for (DWORD_PTR m = process_mask; m; m &= m - 1) ++n;
        return n;
    }
    return std::thread::hardware_concurrency();
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
#endif
}

}  // namespace

std::string_view xray_category_of(std::string_view file_name) { return kCategoryNames[category_index(file_name)]; }

unsigned xray_worker_count(const char* env_value, unsigned processors) {
    std::uint64_t n = 0;
    if (parse_thread_env(env_value, n)) {
        if (n == 0) return 1;
        return n > 16 ? 16u : static_cast<unsigned>(n);
    }
    if (processors == 0) return 1;
    unsigned w = processors - 1;
    return std::clamp(w, 1u, 4u);
}

std::expected<XRayRequest, std::string> read_xray_request(std::string_view json) {
    auto parsed = parse_json_strict(json);
    if (!parsed) return std::unexpected(parsed.error());
    const nlohmann::json& v = *parsed;
    if (!v.is_object()) return std::unexpected(std::string("the request must be a JSON object"));
    XRayRequest r;
    bool have_root = false;
    auto u64 = [](const nlohmann::json& x, const std::string& k, std::uint64_t& out) -> std::optional<std::string> {
        if (!x.is_number_unsigned()) return "\"" + k + "\" must be an unsigned 64-bit integer";
        out = x.get<std::uint64_t>();
        return std::nullopt;
    };
    auto u32 = [](const nlohmann::json& x, const std::string& k, std::uint32_t& out) -> std::optional<std::string> {
        if (!x.is_number_unsigned() || x.get<std::uint64_t>() > UINT32_MAX)
            return "\"" + k + "\" must be an unsigned 32-bit integer";
        out = static_cast<std::uint32_t>(x.get<std::uint64_t>());
        return std::nullopt;
    };
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const nlohmann::json& x = it.value();
        std::optional<std::string> err;
        if (k == "root") {
            if (!x.is_string()) err = "\"root\" must be a text";
            else {
                r.root = x.get<std::string>();
                have_root = true;
            }
        } else if (k == "max_entries") err = u64(x, k, r.max_entries);
        else if (k == "max_depth") err = u32(x, k, r.max_depth);
        else if (k == "top_n") err = u64(x, k, r.top_n);
        else if (k == "tree_depth") err = u32(x, k, r.tree_depth);
        else if (k == "tree_children") err = u64(x, k, r.tree_children);
        else if (k == "same_device") {
            if (!x.is_boolean()) err = "\"same_device\" must be a boolean";
            else r.same_device = x.get<bool>();
        } else if (k == "exclude_names") {
            if (!x.is_array()) err = "\"exclude_names\" must be an array of texts";
            else
                for (const auto& n : x) {
                    if (!n.is_string()) {
                        err = "\"exclude_names\" must be an array of texts";
                        break;
                    }
                    r.exclude_names.push_back(n.get<std::string>());
                }
        }
        if (err) return std::unexpected(*err);
    }
    if (!have_root) return std::unexpected(std::string("missing field \"root\""));
    return r;
}

std::expected<ScanReport, std::string> run_xray(const XRayRequest& request, ScanProgress& progress) {
    unsigned workers = xray_worker_count(std::getenv("VORN_SCAN_THREADS"), available_processors());
    return xray_scan(request, progress, workers, *os::system_dir_reader());
}

std::expected<ScanReport, std::string> xray_scan(const XRayRequest& request, ScanProgress& progress,
                                                 unsigned workers, os::DirReader& reader) {
    auto started = std::chrono::steady_clock::now();
    const std::string& root = request.root;
    auto info = reader.examine(root, true);
    if (!info) {
        if (info.error().kind == os::ErrorKind::NotFound) return std::unexpected("path not found: " + utf8_lossy(root));
        return std::unexpected("I/O error: " + info.error().message);
    }
    if (info->kind != os::EntryKind::Dir) return std::unexpected("not a directory: " + utf8_lossy(root));

    XRayShared s(request, progress, reader, workers > 1);
    auto root_frame = std::make_unique<Frame>();
    root_frame->node.name = root_node_name(root);
    root_frame->node.path = utf8_lossy(root);
    auto root_task = std::make_unique<XRayTask>();
    root_task->frame = root_frame.get();
    root_task->listing = reader.open_dir(root);
    root_task->raw_path = root;
    root_task->pieces.emplace_back();
    root_frame->task = root_task.get();
    xray_parallel_walk(s, workers, root_task.get());
    std::vector<XRayWorkerState>& states = s.states;
    Node tree = std::move(root_frame->node);

    // Counters of every worker; the lists in their final order, then the final trims.
    XRayWorkerState acc;
    for (const auto& w : states) {
        acc.files += w.files;
        acc.directories += w.directories;
        acc.total_logical = sat_add(acc.total_logical, w.total_logical);
        acc.links += w.links;
        acc.hardlinks += w.hardlinks;
        acc.others += w.others;
        acc.truncated = acc.truncated || w.truncated;
        for (std::size_t c = 0; c < acc.categories.size(); ++c) {
            acc.categories[c].bytes = sat_add(acc.categories[c].bytes, w.categories[c].bytes);
            acc.categories[c].files += w.categories[c].files;
        }
    }
    std::vector<ScanIssue> issues = std::move(s.result.issues[0]);
    for (auto& i : s.result.issues[1]) {
        if (issues.size() >= kMaxScanIssues) break;
        issues.push_back(std::move(i));
    }
    std::vector<FileEntry> top_files = std::move(s.result.files[0]);
    std::move(s.result.files[1].begin(), s.result.files[1].end(), std::back_inserter(top_files));
    std::vector<DirEntryInfo> top_dirs = std::move(s.result.dirs[0]);
    std::move(s.result.dirs[1].begin(), s.result.dirs[1].end(), std::back_inserter(top_dirs));
    trim_list(top_files, s.thresholds.files, request.top_n, true, list_order_file);
    trim_list(top_dirs, s.thresholds.dirs, request.top_n, true, list_order_dir);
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
    for (std::size_t c = 0; c < acc.categories.size(); ++c)
        if (acc.categories[c].files > 0)
            report.categories.push_back({std::string(kCategoryNames[c]), acc.categories[c].bytes, acc.categories[c].files});
    std::stable_sort(report.categories.begin(), report.categories.end(), [](const Category& a, const Category& b) {
        if (a.allocated_bytes != b.allocated_bytes) return a.allocated_bytes > b.allocated_bytes;
        return a.name < b.name;
    });
    auto elapsed = std::chrono::steady_clock::now() - started;
    report.duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    report.error_count = progress.errors.load();
    report.cancelled = progress.cancelled.load();
    report.issues = std::move(issues);
    report.tree = std::move(tree);
    report.top_directories = std::move(top_dirs);
    report.top_files = std::move(top_files);
    return report;
}

namespace {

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

}  // namespace

void write_scan_report(JsonOut& out, const ScanReport& r) {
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

}  // namespace vorn
