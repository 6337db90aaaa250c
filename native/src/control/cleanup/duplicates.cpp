/*
 * Finds files with identical content below the requested roots and saves them as a plan for
 * review. Each stage narrows the work of the next: the walk collects candidates, equal lengths are
 * grouped, the ends of those files are hashed, and files whose ends agree are read whole.
 * Surviving copies are then checked against the path policy and measured again before they enter
 * the plan. Hashing and checking run on several threads, each writing to its own slot, while
 * grouping and answering stay on the calling thread, so the order of results doesn't depend on
 * timing.
 */
#include "control/cleanup/duplicates.h"

#include <blake3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>

#include "base/json_out.h"
#include "base/unicode_text.h"
#include "base/utf8_lossy.h"
#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/plan.h"
#include "control/mod.h"
#include "os/dir_reader.h"
#include "os/file_status.h"

namespace vorn::cleanup {
namespace {

// Bytes read from each end of a file. A file of up to twice this length is covered completely by
// the two reads.
constexpr std::size_t kEdge = 65536;
constexpr std::size_t kFullRead = 1048576;
// Folders with these endings are treated as one unit by the walk and not entered. The endings are
// in lower case because has_package_suffix lowers the name before comparing.
constexpr std::array<std::string_view, 5> kPackageSuffixes = {".app", ".photoslibrary", ".musiclibrary",
                                                              ".photolibrary", ".tvlibrary"};

using Digest = std::array<unsigned char, BLAKE3_OUT_LEN>;

std::string hex(const Digest& d) { return hex_lower(d.data(), d.size()); }

// Compares what the file is (volume, file id, kind) and signs that it was altered (size,
// modification time to the nanosecond). A file replaced under the same name fails on the id, one
// rewritten in place normally on the time or size.
bool same_identity(const os::FileStatus& a, const os::FileStatus& b) {
    return a.volume == b.volume && a.file_id == b.file_id && a.size == b.size && a.mtime_secs == b.mtime_secs &&
           a.mtime_nanos == b.mtime_nanos && a.kind == b.kind;
}

// One file on its way through the stages. path and size come from the walk; the rest is filled by
// one worker at a time, and a candidate marked unreadable or changed takes no further part.
struct Candidate {
    std::string path;
    std::uint64_t size = 0;
    // Filled by hashing.
    os::FileStatus before;
    Digest partial{};
    std::optional<Digest> full;
    bool unreadable = false;
    bool changed = false;
};

// Reads the start and the end of the file into one hash with its length; when those reads cover the whole
// file the plain hash of the content comes out of the same bytes. With `exact` false such a file is hashed
// only once and its content hash stands for both: within one length, equal ends then mean equal content.
void hash_edges(Candidate& c, char* buf, bool exact = true) {
    auto file = os::open_for_reading(c.path);
    if (!file) {
        c.unreadable = true;
        return;
    }
    auto st = (*file)->status();
    if (!st) {
        c.unreadable = true;
        return;
    }
    c.before = *st;
    // The length found by the walk decided which files this one is compared with, so another
    // length now makes that grouping worthless.
    if (st->size != c.size) {
        c.changed = true;
        return;
    }
    const std::uint64_t n = c.size;
    auto head = (*file)->read_at(0, buf, kEdge);
    if (!head) {
        c.unreadable = true;
        return;
    }
    std::size_t tail_len = 0;
    std::uint64_t tail_at = 0;
    if (n > kEdge) {
        // The tail starts where the head ended if the file is short, so the two never overlap.
        // With 100000 bytes it starts at 65536 and yields 34464; with 200000 it starts at 134464
        // and leaves a gap in the middle.
        tail_at = n - kEdge > kEdge ? n - kEdge : kEdge;
        auto tail = (*file)->read_at(tail_at, buf + kEdge, kEdge);
        if (!tail) {
            c.unreadable = true;
            return;
        }
        tail_len = *tail;
    }
    // The byte counts actually read must add up to the length, so a short read can't pass for the
    // whole content.
    const bool whole_read = n <= 2 * kEdge && *head + tail_len == n && (n <= kEdge || tail_at == kEdge);
    if (whole_read) {
        blake3_hasher whole;
        blake3_hasher_init(&whole);
        blake3_hasher_update(&whole, buf, *head);
        blake3_hasher_update(&whole, buf + kEdge, tail_len);
        Digest d{};
        blake3_hasher_finalize(&whole, d.data(), d.size());
        c.full = d;
        if (!exact) {
            c.partial = d;
            return;
        }
    }
    // The length goes in front of the two ends, lowest byte first, which keeps files of different
    // lengths apart even when their ends agree.
    blake3_hasher partial;
    blake3_hasher_init(&partial);
    unsigned char le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(n >> (8 * i));
    blake3_hasher_update(&partial, le, sizeof le);
    blake3_hasher_update(&partial, buf, *head);
    blake3_hasher_update(&partial, buf + kEdge, tail_len);
    blake3_hasher_finalize(&partial, c.partial.data(), c.partial.size());
}

// Reads on from wherever the last read stopped until one returns nothing, so short reads are
// harmless. The buffer must hold kFullRead bytes.
std::expected<Digest, std::string> hash_whole(os::OpenedFile& file, char* buf) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::uint64_t at = 0;
    for (;;) {
        auto got = file.read_at(at, buf, kFullRead);
        if (!got) return std::unexpected(got.error().message);
        if (*got == 0) break;
        blake3_hasher_update(&hasher, buf, *got);
        at += *got;
    }
    Digest d{};
    blake3_hasher_finalize(&hasher, d.data(), d.size());
    return d;
}

void hash_full(Candidate& c, char* buf) {
    // Small files got their content hash from the edge pass and aren't opened again here;
    // check_after still looks at them.
    if (c.full) return;
    auto file = os::open_for_reading(c.path);
    if (!file) {
        c.unreadable = true;
        return;
    }
    // Opened again: it must still be the file whose ends were compared.
    if (auto st = (*file)->status(); !st || !same_identity(*st, c.before)) {
        c.changed = true;
        return;
    }
    auto d = hash_whole(**file, buf);
    if (!d) {
        c.unreadable = true;
        return;
    }
    c.full = *d;
}

// After hashing, the open name must still be the file that was read, unchanged.
void check_after(Candidate& c) {
    if (c.unreadable || c.changed) return;
    auto now = os::file_status(c.path, false);
    if (!now || !same_identity(*now, c.before)) c.changed = true;
}

// Runs `work(i, buffer)` for every index on a few threads; each thread has its own read buffer.
template <class F>
void parallel_for(std::size_t count, F work) {
    if (count == 0) return;
    unsigned hw = std::thread::hardware_concurrency();
    // The calling thread counts as one of these: 3 files on a 16-thread machine give 3, so 2 are
    // started. When the machine can't tell its thread count, 2 is assumed, and 8 is the most.
    std::size_t threads = std::min<std::size_t>({count, hw ? hw : 2, 8});
    std::atomic<std::size_t> next{0};
    auto body = [&] {
        try {
            // At least both 64 KiB ends of a file, and one whole-file read.
            std::unique_ptr<char[]> buf(new char[std::max(kFullRead, 2 * kEdge)]);
            // Each thread takes the next free index from the shared counter, so a thread busy with
            // a large file doesn't hold up the others.
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i, buf.get());
        } catch (...) {
            // A failure of one worker (out of memory) leaves its remaining files to the others.
        }
    };
    if (threads <= 1) {
        body();
        return;
    }
    std::vector<std::thread> pool;
    try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(body);
    } catch (...) {
        // Fewer threads than asked for: the ones running (this one at least) share all the work.
    }
    body();
    for (auto& t : pool) t.join();
}

// Lossy decoding comes first so that a name that isn't valid UTF-8 can still be compared.
// "Photos.PhotosLibrary" matches ".photoslibrary".
bool has_package_suffix(std::string_view name) {
    std::string lower = unicode_lower(utf8_lossy(name));
    for (auto s : kPackageSuffixes)
        if (lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0) return true;
    return false;
}

// Result of walking one root. When stop is set it holds the reason the walk ended early, and the
// candidates found up to then are still used.
struct Walk {
    std::vector<Candidate> candidates;
    std::vector<Skip> skipped;
    std::optional<std::string> stop;
};

// Walks with an explicit stack instead of recursion, so deep trees don't use up the call stack.
// The budget is passed by reference and shared by all roots: what one uses up is missing for the
// next.
Walk walk_root(const std::string& root, std::uint64_t& budget, std::uint64_t max_depth, std::uint64_t min_bytes,
               std::int64_t cutoff) {
    Walk w;
    struct Pending {
        std::string path;
        std::uint64_t depth;
    };
    std::vector<Pending> stack{{root, 0}};
    auto reader = os::system_dir_reader();
    os::DirEntry entry;
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        auto listing = reader->open_dir(folder.path);
        if (!listing) {
            w.skipped.push_back({utf8_lossy(folder.path), "unreadable"});
            continue;
        }
        while ((*listing)->next_readable(entry)) {
            // Every entry counts, also those passed over below. With 3 left and 4 entries in the
            // folder, the fourth ends the walk.
            if (budget == 0) {
                w.stop = "entry_budget";
                return w;
            }
            --budget;
            const auto& info = entry.info;
            if (info.kind == os::EntryKind::Dir) {
                if (has_package_suffix(entry.name)) continue;
                // The root has depth 0, so a limit of 2 still lists folders two levels down.
                // Meeting a deeper folder ends the walk of this root and doesn't merely pass that
                // folder over.
                if (folder.depth + 1 > max_depth) {
                    w.stop = "depth_budget";
                    return w;
                }
                stack.push_back({os::join_path(folder.path, entry.name), folder.depth + 1});
                continue;
            }
            if (info.kind != os::EntryKind::File) continue;  // links, junctions, devices
            if (info.size < min_bytes) continue;
            std::string path = os::join_path(folder.path, entry.name);
            // The path must be valid UTF-8 to go into the plan and the reply as it is; the skip
            // row carries a lossy form of it.
            if (!is_valid_utf8(path)) {
                w.skipped.push_back({utf8_lossy(path), "non_utf8_path"});
                continue;
            }
            // A missing or negative time counts as 0, which makes the file old enough to be
            // considered.
            std::int64_t mtime = info.mtime && *info.mtime > 0 ? *info.mtime : 0;
            if (mtime > cutoff) {
                w.skipped.push_back({path, "recently_modified"});
                continue;
            }
            w.candidates.push_back({std::move(path), info.size, {}, {}, {}, false, false});
        }
    }
    return w;
}

// Files proven equal by their full hash. The pointers lead into the vector of candidates in
// find_duplicates, which must not grow or move once groups exist.
struct FoundGroup {
    Digest hash{};
    std::uint64_t bytes = 0;
    std::vector<Candidate*> files;
};

}  // namespace

// Gives the same value as the hash of a duplicate group, since both are the plain BLAKE3 of the
// content.
std::expected<std::string, std::string> full_hash_hex(const std::string& path) {
    auto file = os::open_for_reading(path);
    if (!file) return std::unexpected(file.error().message);
    std::unique_ptr<char[]> buf(new char[kFullRead]);
    auto d = hash_whole(**file, buf.get());
    if (!d) return std::unexpected(d.error());
    return hex(*d);
}

// Uses the exact form of hash_edges, so a small file also gets the hash with its length in front
// and not its content hash. The buffer needs room for both ends.
std::expected<std::string, std::string> partial_hash_hex(const std::string& path) {
    auto st = os::file_status(path, false);
    if (!st) return std::unexpected(st.error().message);
    Candidate c;
    c.path = path;
    c.size = st->size;
    std::unique_ptr<char[]> buf(new char[2 * kEdge]);
    hash_edges(c, buf.get());
    if (c.unreadable || c.changed) return std::unexpected(std::string("unreadable"));
    return hex(c.partial);
}

std::string find_duplicates(const CleanupPaths& paths, const nlohmann::json& request) {
    return find_duplicates(paths, request, {});
}

// The callback runs after the ends were compared and before the files are read whole, the moment
// at which a change on disk has to be noticed by hash_full or check_after. The shorter overload
// passes an empty one.
std::string find_duplicates(const CleanupPaths& paths, const nlohmann::json& request,
                            const std::function<void()>& between_passes) {
    auto roots_it = request.find("roots");
    if (roots_it == request.end() || !roots_it->is_array())
        return control_error_envelope("bad_request", "missing \"roots\"");
    if (roots_it->empty()) return control_error_envelope("bad_request", "\"roots\" is empty");
    // int_arg raises 0 to 1, so empty files are never candidates, whatever the request says.
    std::uint64_t min_bytes = int_arg(request, "minBytes", 1048576, std::numeric_limits<std::uint64_t>::max());
    std::uint64_t budget = int_arg(request, "maxEntries", 2000000, 50000000);
    std::uint64_t max_depth = int_arg(request, "maxDepth", 64, 256);
    auto started = new_plan(paths, "duplicates");
    if (!started) return control_error_envelope(started.error());
    Plan plan = std::move(*started);
    PolicyContext ctx = policy_context(paths);

    std::vector<std::string> roots;
    for (const auto& element : *roots_it) {
        if (!element.is_string()) return control_error_envelope("bad_request", "roots must be strings");
        const auto& text = element.get_ref<const std::string&>();
        // One refused root ends the whole request before any folder is walked, and nothing has
        // been saved by then.
        auto root = validate_home_root(ctx, text);
        if (!root)
            return item_error("blocked", "root refused: " + root.error(), {{"reason", root.error()}, {"path", text}});
        bool repeat = false;
        // Drops roots that name the same folder. A root inside another one stays, and files found
        // through both are reduced to one by their identity further down.
        for (const auto& r : roots) repeat = repeat || components_equal(kNativeFlavour, r, *root);
        if (!repeat) roots.push_back(*root);
    }

    // Files modified within the last 600 seconds are left out, as they may still be in use. With
    // now at 10000 the cutoff is 9400: a time of 9400 is kept, 9401 is skipped.
    const std::int64_t cutoff = paths.now - 600;
    std::vector<Candidate> all;
    for (const auto& root : roots) {
        Walk w = walk_root(root, budget, max_depth, min_bytes, cutoff);
        for (auto& s : w.skipped) plan.skipped.push_back(std::move(s));
        if (w.stop) {
            plan.truncated = true;
            plan.skipped.push_back({utf8_lossy(root), *w.stop});
        }
        for (auto& c : w.candidates) all.push_back(std::move(c));
    }

    // Lengths shared by at least two files, ascending; within one length the files in path order.
    std::map<std::uint64_t, std::vector<std::size_t>> by_size;
    for (std::size_t i = 0; i < all.size(); ++i) by_size[all[i].size].push_back(i);
    std::vector<std::size_t> to_hash;
    for (auto& [size, members] : by_size) {
        if (members.size() < 2) continue;
        std::sort(members.begin(), members.end(),
                  [&](std::size_t a, std::size_t b) { return path_order_less(all[a].path, all[b].path); });
        to_hash.insert(to_hash.end(), members.begin(), members.end());
    }
    parallel_for(to_hash.size(), [&](std::size_t i, char* buf) { hash_edges(all[to_hash[i]], buf, false); });

    std::vector<Skip> hashing_skips;
    // A candidate that failed in the edge pass never reaches a partial group, so each failure is
    // recorded by just one of the two loops that call this.
    auto note_failure = [&](const Candidate& c) {
        if (c.unreadable) hashing_skips.push_back({c.path, "unreadable"});
        else if (c.changed) hashing_skips.push_back({c.path, "changed_while_hashing"});
    };

    // Partial groups of two or more distinct files (hard links to one file are one candidate: the first name).
    std::vector<std::vector<std::size_t>> partial_groups;
    for (auto& [size, members] : by_size) {
        if (members.size() < 2) continue;
        std::map<std::string, std::vector<std::size_t>> by_partial;
        std::map<std::pair<std::uint64_t, std::uint64_t>, bool> identities;
        for (std::size_t i : members) {
            Candidate& c = all[i];
            if (c.unreadable || c.changed) {
                note_failure(c);
                continue;
            }
            // Two names with the same volume and file id are one file, and removing one would free
            // no space. Path order decides which name stays.
            if (!identities.emplace(std::make_pair(c.before.volume, c.before.file_id), true).second) continue;
            by_partial[hex(c.partial)].push_back(i);
        }
        for (auto& [h, group] : by_partial)
            if (group.size() >= 2) partial_groups.push_back(std::move(group));
    }
    if (between_passes) between_passes();
    std::vector<std::size_t> to_read;
    for (const auto& g : partial_groups) to_read.insert(to_read.end(), g.begin(), g.end());
    // Reading whole is the costly step and is limited to files whose length and ends already
    // agree. check_after must follow hash_full, because it vouches for the name after the last
    // read.
    parallel_for(to_read.size(), [&](std::size_t i, char* buf) {
        Candidate& c = all[to_read[i]];
        hash_full(c, buf);
        check_after(c);
    });

    std::vector<FoundGroup> groups;
    for (const auto& g : partial_groups) {
        // Equal ends don't prove equal content, so a partial group is split again by full hash.
        // Four files can become two pairs, or a pair and two that drop out.
        std::map<std::string, FoundGroup> by_full;
        for (std::size_t i : g) {
            Candidate& c = all[i];
            if (c.unreadable || c.changed || !c.full) {
                note_failure(c);
                continue;
            }
            auto& fg = by_full[hex(*c.full)];
            fg.hash = *c.full;
            fg.bytes = c.size;
            fg.files.push_back(&c);
        }
        for (auto& [h, fg] : by_full)
            if (fg.files.size() >= 2) groups.push_back(std::move(fg));
    }
    for (auto& g : groups)
        std::sort(g.files.begin(), g.files.end(),
                  [](const Candidate* a, const Candidate* b) { return path_order_less(a->path, b->path); });
    // The groups that take up most space come first: 3 copies of 10 MB go before 2 copies of 14
    // MB. Equal totals are ordered by hash, so the same files give the same order.
    std::sort(groups.begin(), groups.end(), [](const FoundGroup& a, const FoundGroup& b) {
        // Products compared without overflow: count × length as 128-bit values.
        unsigned __int128 pa = static_cast<unsigned __int128>(a.files.size()) * a.bytes;
        unsigned __int128 pb = static_cast<unsigned __int128>(b.files.size()) * b.bytes;
        if (pa != pb) return pa > pb;
        return a.hash < b.hash;
    });

    // Each copy is checked and measured on its own (in parallel: the checks resolve whole paths); the results
    // are then taken in group order and path order.
    struct Checked {
        std::optional<Item> item;
        std::optional<Skip> skip;
    };
    struct Copy {
        std::size_t group;
        const Candidate* file;
    };
    // The groups are flattened into one list so the copies of all groups can be checked in
    // parallel. The order, by group and then by path, is what the collecting loop further down
    // depends on.
    std::vector<Copy> copies;
    std::vector<std::string> reasons;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        reasons.push_back("Identical copy (blake3 " + hex(groups[gi].hash).substr(0, 12) + ")");
        for (const Candidate* c : groups[gi].files) copies.push_back({gi, c});
    }
    std::vector<Checked> checked(copies.size());
    parallel_for(copies.size(), [&](std::size_t i, char*) {
        const Candidate* c = copies[i].file;
        // The roots alone don't settle whether a file may be offered; each path also passes the
        // policy for personal files, and a refusal becomes its skip reason.
        auto target = validate_target(ctx, c->path, roots, PathScope::Personal);
        if (!target) {
            checked[i].skip = Skip{c->path, target.error()};
            return;
        }
        // A copy is a single file: its measurement takes nothing from the entry budget.
        std::uint64_t unused = 0;
        auto m = measure_tree(c->path, unused, 1);
        if (!m || m->stop_reason) {
            checked[i].skip = Skip{c->path, "unreadable"};
            return;
        }
        // The copy recorded must be the content that was hashed.
        if (m->is_dir || m->logical_bytes != c->before.size || m->mtime != c->before.mtime_secs ||
            m->mtime_nanos != c->before.mtime_nanos) {
            checked[i].skip = Skip{c->path, "changed_while_hashing"};
            return;
        }
        checked[i].item = classify_item("duplicates", "review", reasons[copies[i].group], c->path, *m);
    });

    nlohmann::json answer_groups = nlohmann::json::array();
    for (std::size_t i = 0, gi = 0; gi < groups.size(); ++gi) {
        const FoundGroup& g = groups[gi];
        std::vector<Item> items;
        // i runs on through the flat list across groups and is never reset, so it has to pass
        // every copy of a group, including groups that are then dropped.
        for (; i < copies.size() && copies[i].group == gi; ++i) {
            if (checked[i].skip) hashing_skips.push_back(std::move(*checked[i].skip));
            if (checked[i].item) items.push_back(std::move(*checked[i].item));
        }
        // Refused copies may leave a single file, which is no longer a duplicate of anything
        // offered. The group and that file then stay out of both plan and answer, while the skip
        // rows remain.
        if (items.size() < 2) continue;
        std::string h = hex(g.hash);
        Group group{h, g.bytes, {}};
        nlohmann::json rows = nlohmann::json::array();
        // The id is copied into the group and the row before the item is moved into the plan,
        // because the item can't be read afterwards.
        for (auto& item : items) {
            group.ids.push_back(item.id);
            rows.push_back({{"id", item.id}, {"mtime", item.mtime}, {"path", item.path}});
            plan.items.push_back(std::move(item));
        }
        plan.groups.push_back(std::move(group));
        answer_groups.push_back({{"bytes", g.bytes}, {"hash", h}, {"items", std::move(rows)}});
    }
    for (auto& s : hashing_skips) plan.skipped.push_back(std::move(s));
    for (const auto& r : roots) plan.roots.push_back(utf8_lossy(r));

    // The answer is built from the saved plan, and a plan that can't be saved gives an error
    // instead of groups without a usable plan id.
    auto saved = save_plan(paths, std::move(plan));
    if (!saved) return control_error_envelope(saved.error());
    nlohmann::json skipped = nlohmann::json::array();
    for (const auto& s : saved->skipped) skipped.push_back(skip_to_json(s));
    return finish_ok_answer({{"createdAt", saved->created_at},
                             {"groups", std::move(answer_groups)},
                             {"planId", saved->plan_id},
                             {"skipped", std::move(skipped)},
                             {"truncated", saved->truncated}});
}

}  // namespace vorn::cleanup
