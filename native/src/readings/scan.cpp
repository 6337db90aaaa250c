#include "readings/scan.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <blake3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/json_out.h"
#include "base/json_strict.h"
#include "base/utf8_lossy.h"
#include "readings/xray.h"

namespace vorn {
namespace {

constexpr std::size_t kHashBuffer = 128 << 10;
constexpr std::uint64_t kNamesLimit = (std::uint64_t{1} << 47) - 65536;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == os::kPathSeparator)) path.remove_suffix(1);
    auto slash = path.find_last_of(os::kPathSeparator == '/' ? "/" : "\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What the path of a file found in `folder` starts with: join_path(folder, name) is this plus the name.
std::string folder_prefix(std::string_view folder) {
    std::string out;
    out.reserve(folder.size() + 1);
    out.append(folder);
    if (out.empty() || out.back() != os::kPathSeparator) out.push_back(os::kPathSeparator);
    return out;
}

// The kind as a view into the name, or "other".
std::string_view kind_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "other";
    std::string_view ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return "other";
    return ext;
}

struct FilesScanState {
    const ScanOptions& options;
    ScanProgress& progress;
    os::DirReader& reader;
    FilesScanResult result;
    bool stop = false;

    bool cancelled_now() {
        if (progress.cancelled.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            stop = true;
            return true;
        }
        return false;
    }
    bool full_now() {
        // The names' length stays within what a file's offset into them holds.
        if (result.files.size() >= options.max_entries || result.names.size() >= kNamesLimit) {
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
    std::uint32_t add_folder(std::string prefix) {
        bool valid = is_valid_utf8(prefix);
        result.folders.push_back({std::move(prefix), valid});
        return static_cast<std::uint32_t>(result.folders.size() - 1);
    }
};

// Records one file: `name` empty for a file root, whose whole path is its folder's prefix.
void scan_entry(FilesScanState& st, std::uint32_t folder, std::string_view name, const os::EntryInfo& info) {
    st.result.total_bytes = sat_add(st.result.total_bytes, info.size);
    st.progress.entries.fetch_add(1, std::memory_order_relaxed);
    st.progress.allocated_bytes.fetch_add(info.size, std::memory_order_relaxed);
    FilesScanResult::File f;
    f.bytes = info.size;
    f.name_at = st.result.names.size();
    if (info.mtime && *info.mtime >= 0) f.modified = *info.mtime;
    f.folder = folder;
    f.name_size = static_cast<std::uint16_t>(name.size());
    f.name_valid = is_valid_utf8(name);
    st.result.names.append(name);
    st.result.files.push_back(f);
}

void scan_dir(FilesScanState& st, os::DirListing& listing, const std::string& path) {
    os::DirEntry entry;
    os::DirError error;
    std::optional<std::uint32_t> folder;  // registered with this folder's first file
    for (;;) {
        auto n = listing.next(entry, error);
        if (n == os::DirListing::Next::End) return;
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
                if (!folder) folder = st.add_folder(folder_prefix(path));
                scan_entry(st, *folder, entry.name, entry.info);
                break;
            case os::EntryKind::Dir: {
                std::string child = os::join_path(path, entry.name);
                auto sub = listing.open_child(entry.name);
                if (!sub) {
                    st.failed();
                    break;
                }
                scan_dir(st, **sub, child);
                if (st.stop) return;
                break;
            }
        }
    }
}

void scan_root(FilesScanState& st, const std::string& root) {
    auto info = st.reader.examine(root, false);
    if (!info) {
        st.failed();
        return;
    }
    os::EntryKind kind = info->kind;
    if (kind == os::EntryKind::Link) {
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
        scan_entry(st, st.add_folder(root), {}, *info);
    } else {
        ++st.result.skipped;
    }
}

std::string_view name_of(const FilesScanResult& r, const FilesScanResult::File& f) {
    return std::string_view(r.names).substr(static_cast<std::size_t>(f.name_at), f.name_size);
}

// One hashing thread's share: files claimed one at a time in the order found, so consecutive claims mostly
// fall in one folder, whose handle the thread keeps.
struct HashShared {
    explicit HashShared(FilesScanState& s) : st(s) {}
    FilesScanState& st;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> failures{0};
    std::mutex lock;
    std::exception_ptr error;  // the first failure of a thread (out of memory), thrown again after the join
};

// Hashes one file into `digest`; false when it cannot be opened or read.
bool hash_file(HashShared& h, FilesScanResult::File& f, std::unique_ptr<os::FolderFiles>& folder_files,
               bool& have_folder, std::uint32_t& open_folder, char* buf, std::array<std::uint8_t, 32>& digest) {
    FilesScanState& st = h.st;
    const std::string& prefix = st.result.folders[f.folder].prefix;
    std::string_view name = name_of(st.result, f);
    // Files are opened by name within their folder.
    std::expected<std::unique_ptr<os::FileReader>, os::DirError> file;
    if (!name.empty()) {
        if (!have_folder || open_folder != f.folder) {
            folder_files.reset();
            auto opened = st.reader.open_folder_files(prefix);
            if (opened) folder_files = std::move(*opened);
            open_folder = f.folder;
            have_folder = true;
        }
        if (folder_files) file = folder_files->open_file(name);
        else file = st.reader.open_file(prefix + std::string(name));
    } else {
        file = st.reader.open_file(prefix);
    }
    if (!file) return false;
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    for (;;) {
        if (st.progress.cancelled.load(std::memory_order_relaxed)) {
            h.cancelled.store(true);
            return false;
        }
        auto got = (*file)->read(buf, kHashBuffer);
        if (!got) return false;
        if (*got == 0) break;
        blake3_hasher_update(&hasher, buf, *got);
    }
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return true;
}

void hash_worker(HashShared& h, char* buf) {
    FilesScanState& st = h.st;
    auto& files = st.result.files;
    std::unique_ptr<os::FolderFiles> folder_files;
    bool have_folder = false;
    std::uint32_t open_folder = 0;
    for (;;) {
        std::size_t i = h.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= files.size()) return;
        auto& f = files[i];
        if (f.digest == FilesScanResult::kNoDigest) continue;
        if (h.cancelled.load(std::memory_order_relaxed) || st.progress.cancelled.load(std::memory_order_relaxed)) {
            h.cancelled.store(true);
            f.digest = FilesScanResult::kNoDigest;
            return;
        }
        bool ok = false;
        try {
            ok = hash_file(h, f, folder_files, have_folder, open_folder, buf, st.result.digests[f.digest]);
        } catch (...) {
            std::lock_guard guard(h.lock);
            if (!h.error) h.error = std::current_exception();
            h.cancelled.store(true);  // ends the others' work too
        }
        if (ok) continue;
        f.digest = FilesScanResult::kNoDigest;
        if (h.cancelled.load()) return;
        h.failures.fetch_add(1, std::memory_order_relaxed);
        st.progress.errors.fetch_add(1, std::memory_order_relaxed);
    }
}

void hash_duplicates(FilesScanState& st, unsigned workers) {
    auto& files = st.result.files;
    // Sizes that at least two files share, by binary search in a sorted copy: memory flat in distinct sizes.
    // Each such file is given its digest's place now, in the order found.
    std::uint32_t hashed = 0;
    {
        std::vector<std::uint64_t> sizes;
        sizes.reserve(files.size());
        for (const auto& f : files) sizes.push_back(f.bytes);
        std::sort(sizes.begin(), sizes.end());
        for (auto& f : files) {
            auto it = std::lower_bound(sizes.begin(), sizes.end(), f.bytes);
            if (it + 1 != sizes.end() && it[1] == f.bytes) f.digest = hashed++;
        }
    }
    if (hashed == 0) return;
    st.result.digests.resize(hashed);

    HashShared h(st);
    std::size_t threads = std::clamp<std::size_t>(workers, 1, hashed);
    // Every thread's read buffer from this thread: small enough for the copy out of the page cache and the
    // hashing that follows to stay in the processor's cache.
    std::unique_ptr<char[]> bufs(new char[threads * kHashBuffer]);
    // BLAKE3 learns the processor's features on first use, into a global it does not guard: learnt here,
    // before the threads start.
    {
        blake3_hasher warm;
        blake3_hasher_init(&warm);
        std::uint8_t out[32];
        blake3_hasher_finalize(&warm, out, sizeof out);
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(hash_worker, std::ref(h), bufs.get() + t * kHashBuffer);
    } catch (...) {
        // Fewer threads than asked for: those running (this one at least) share all the files.
    }
    hash_worker(h, bufs.get());
    for (auto& t : pool) t.join();
    st.result.skipped += h.failures.load();
    // Files no thread came to (after a cancel) keep no hash.
    for (std::size_t i = std::min(h.next.load(), files.size()); i < files.size(); ++i)
        files[i].digest = FilesScanResult::kNoDigest;
    if (h.error) std::rethrow_exception(h.error);
    if (h.cancelled.load()) {
        st.result.cancelled = true;
        st.stop = true;
    }
}

// The path text of a file: its folder's and its name's bytes, each ill-formed sequence replaced (the prefix
// ends with a separator, so no sequence spans the two).
std::string path_text(const FilesScanResult& r, const FilesScanResult::File& f) {
    const auto& folder = r.folders[f.folder];
    std::string_view name = name_of(r, f);
    std::string out;
    if (folder.valid) out = folder.prefix;
    else append_utf8_lossy(out, folder.prefix);
    if (f.name_valid) out.append(name);
    else append_utf8_lossy(out, name);
    return out;
}

// a1 + a2 < b1 + b2 in byte order, without joining them.
bool concat_less(std::string_view a1, std::string_view a2, std::string_view b1, std::string_view b2) {
    for (;;) {
        if (a1.empty()) {
            if (a2.empty()) return !(b1.empty() && b2.empty());
            a1 = std::exchange(a2, {});
        }
        if (b1.empty()) {
            if (b2.empty()) return false;
            b1 = std::exchange(b2, {});
        }
        std::size_t n = std::min(a1.size(), b1.size());
        if (int c = a1.substr(0, n).compare(b1.substr(0, n)); c != 0) return c < 0;
        a1.remove_prefix(n);
        b1.remove_prefix(n);
    }
}

// Byte order of the path texts, without making them when both are valid already.
bool path_less(const FilesScanResult& r, const FilesScanResult::File& a, const FilesScanResult::File& b) {
    const auto& fa = r.folders[a.folder];
    const auto& fb = r.folders[b.folder];
    if (!(fa.valid && fb.valid && a.name_valid && b.name_valid)) return path_text(r, a) < path_text(r, b);
    std::string_view na = name_of(r, a), nb = name_of(r, b);
    if (a.folder == b.folder) return na < nb;
    return concat_less(fa.prefix, na, fb.prefix, nb);
}

// ---- the reply, written twice through one routine: once to count its bytes, once into its text -------

struct CountSink {
    std::size_t n = 0;
    void put(const char*, std::size_t k) { n += k; }
    void put(char) { ++n; }
};

struct CopySink {
    char* p;
    void put(const char* s, std::size_t k) {
        if (k == 0) return;  // an empty text may have no data pointer, and memcpy may not be given null
        std::memcpy(p, s, k);
        p += k;
    }
    void put(char c) { *p++ = c; }
};

// The escaping of append_json_string, without the quotes.
template <class Sink>
void put_escaped(Sink& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.put(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.put("\\\"", 2); break;
            case '\\': out.put("\\\\", 2); break;
            case '\n': out.put("\\n", 2); break;
            case '\r': out.put("\\r", 2); break;
            case '\t': out.put("\\t", 2); break;
            case '\b': out.put("\\b", 2); break;
            case '\f': out.put("\\f", 2); break;
            default: {
                char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.put(u, 6);
            }
        }
    }
    out.put(text.data() + run, text.size() - run);
}

template <class Sink, std::size_t N>
void put_literal(Sink& out, const char (&text)[N]) {
    out.put(text, N - 1);
}

template <class Sink>
void put_uint(Sink& out, std::uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.put(buf, static_cast<std::size_t>(res.ptr - buf));
}

template <class Sink>
void put_bool(Sink& out, bool v) {
    if (v) put_literal(out, "true");
    else put_literal(out, "false");
}

template <class Sink>
void put_record(Sink& out, const FilesScanResult& r, const std::vector<std::string>& prefixes, std::string& scratch) {
    static const char hex[] = "0123456789abcdef";
    put_literal(out, "{\"entries\":[");
    bool first = true;
    for (const auto& f : r.files) {
        if (!first) out.put(',');
        first = false;
        std::string_view name = name_of(r, f);
        put_literal(out, "{\"path\":\"");
        const std::string& prefix = prefixes[f.folder];
        out.put(prefix.data(), prefix.size());
        if (f.name_valid) {
            put_escaped(out, name);
        } else {
            scratch.clear();
            append_utf8_lossy(scratch, name);
            put_escaped(out, scratch);
        }
        put_literal(out, "\",\"bytes\":");
        put_uint(out, f.bytes);
        put_literal(out, ",\"modified_unix\":");
        if (f.modified >= 0) put_uint(out, static_cast<std::uint64_t>(f.modified));
        else put_literal(out, "null");
        put_literal(out, ",\"kind\":\"");
        put_escaped(out, kind_of(name.empty() ? last_component(r.folders[f.folder].prefix) : name));
        put_literal(out, "\",\"hash\":");
        if (f.digest == FilesScanResult::kNoDigest) {
            put_literal(out, "null");
        } else {
            const auto& d = r.digests[f.digest];
            char text[66];
            text[0] = text[65] = '"';
            for (int i = 0; i < 32; ++i) {
                text[1 + 2 * i] = hex[d[i] >> 4];
                text[2 + 2 * i] = hex[d[i] & 15];
            }
            out.put(text, sizeof text);
        }
        out.put('}');
    }
    put_literal(out, "],\"total_bytes\":");
    put_uint(out, r.total_bytes);
    put_literal(out, ",\"skipped\":");
    put_uint(out, r.skipped);
    put_literal(out, ",\"truncated\":");
    put_bool(out, r.truncated);
    put_literal(out, ",\"cancelled\":");
    put_bool(out, r.cancelled);
    put_literal(out, ",\"hardlinks_skipped\":");
    put_uint(out, r.hardlinks_skipped);
    put_literal(out, ",\"symlinks_skipped\":");
    put_uint(out, r.symlinks_skipped);
    out.put('}');
}

}  // namespace

std::string file_kind_of(std::string_view name) { return std::string(kind_of(name)); }

std::expected<ScanOptions, std::string> read_scan_options(std::string_view json) {
    auto parsed = parse_json_strict(json);
    if (!parsed) return std::unexpected(parsed.error());
    const nlohmann::json& v = *parsed;
    if (!v.is_object()) return std::unexpected(std::string("options must be a JSON object"));
    ScanOptions o;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const nlohmann::json& x = it.value();
        if (k == "roots") {
            if (!x.is_array()) return std::unexpected(std::string("\"roots\" must be an array of texts"));
            for (const auto& r : x) {
                if (!r.is_string()) return std::unexpected(std::string("\"roots\" must be an array of texts"));
                o.roots.push_back(r.get<std::string>());
            }
        } else if (k == "hash_duplicates" || k == "same_device") {
            if (!x.is_boolean()) return std::unexpected("\"" + k + "\" must be a boolean");
            (k == "hash_duplicates" ? o.hash_duplicates : o.same_device) = x.get<bool>();
        } else if (k == "max_entries") {
            if (!x.is_number_unsigned())
                return std::unexpected(std::string("\"max_entries\" must be an unsigned 64-bit integer"));
            o.max_entries = x.get<std::uint64_t>();
        }
    }
    return o;
}

FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress) {
    return run_files_scan(options, progress, *os::system_dir_reader());
}

FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress, os::DirReader& reader) {
    unsigned processors = std::thread::hardware_concurrency();
    return run_files_scan(options, progress, reader, xray_worker_count(std::getenv("VORN_SCAN_THREADS"), processors));
}

FilesScanResult run_files_scan(const ScanOptions& options, ScanProgress& progress, os::DirReader& reader,
                               unsigned hash_threads) {
    FilesScanState st{options, progress, reader, {}, false};
    for (const auto& root : options.roots) {
        if (st.cancelled_now()) break;
        if (st.full_now()) break;
        scan_root(st, root);
        if (st.result.cancelled) break;
    }
    // The list is kept until the reply is written: no room to spare.
    st.result.files.shrink_to_fit();
    st.result.names.shrink_to_fit();
    if (options.hash_duplicates && !st.result.cancelled) hash_duplicates(st, hash_threads);
    const FilesScanResult& r = st.result;
    std::stable_sort(st.result.files.begin(), st.result.files.end(),
                     [&r](const FilesScanResult::File& a, const FilesScanResult::File& b) {
                         if (a.bytes != b.bytes) return a.bytes > b.bytes;
                         return path_less(r, a, b);
                     });
#ifdef __GLIBC__
    // The walk's, the hashing's and the sort's freed blocks go back to the system before the reply is
    // written beside the list.
    ::malloc_trim(0);
#endif
    progress.finished.store(true);
    return std::move(st.result);
}

ScanEntry FilesScanResult::entry(std::size_t i) const {
    const File& f = files.at(i);
    std::string_view name = name_of(*this, f);
    ScanEntry e;
    e.path = path_text(*this, f);
    e.bytes = f.bytes;
    if (f.modified >= 0) e.modified_unix = static_cast<std::uint64_t>(f.modified);
    e.kind = std::string(kind_of(name.empty() ? last_component(folders[f.folder].prefix) : name));
    if (f.digest != kNoDigest) {
        static const char hex[] = "0123456789abcdef";
        std::string h(64, '0');
        for (int k = 0; k < 32; ++k) {
            h[2 * k] = hex[digests[f.digest][k] >> 4];
            h[2 * k + 1] = hex[digests[f.digest][k] & 15];
        }
        e.hash = std::move(h);
    }
    return e;
}

HeapText write_files_scan_reply(const FilesScanResult& r, std::string_view prefix, std::string_view suffix) {
    // Each folder's path text, escaped, once.
    std::vector<std::string> prefixes;
    prefixes.reserve(r.folders.size());
    std::string text, scratch;
    for (const auto& folder : r.folders) {
        std::string_view p = folder.prefix;
        if (!folder.valid) {
            text.clear();
            append_utf8_lossy(text, p);
            p = text;
        }
        // A file root is written as its path (its name is empty).
        CountSink count;
        put_escaped(count, p);
        std::string escaped(count.n, '\0');
        CopySink copy{escaped.data()};
        put_escaped(copy, p);
        prefixes.push_back(std::move(escaped));
    }
    CountSink count;
    put_record(count, r, prefixes, scratch);
    HeapText out(prefix.size() + count.n + suffix.size());
    CopySink copy{out.data()};
    copy.put(prefix.data(), prefix.size());
    put_record(copy, r, prefixes, scratch);
    copy.put(suffix.data(), suffix.size());
    return out;
}

}  // namespace vorn
