#include "readings/scan.h"

#include <algorithm>
#include <unordered_map>
#include <memory>

#include <blake3.h>

#include "base/json_strict.h"
#include "base/utf8_lossy.h"

namespace vorn {
namespace {

constexpr std::size_t kHashBuffer = 1 << 20;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == os::kPathSeparator)) path.remove_suffix(1);
    auto slash = path.find_last_of(os::kPathSeparator == '/' ? "/" : "\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct FilesScanState {
    const ScanOptions& options;
    ScanProgress& progress;
    os::DirReader& reader;
    FilesScanResult result;
    // Parallel to entries, for hashing: the path as found and where its name starts (npos for a root).
    std::vector<std::string> raw_paths;
    std::vector<std::size_t> name_starts;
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

void scan_entry(FilesScanState& st, std::string path, std::string_view name, const os::EntryInfo& info,
                bool in_folder) {
    st.result.total_bytes = sat_add(st.result.total_bytes, info.size);
    st.progress.entries.fetch_add(1, std::memory_order_relaxed);
    st.progress.allocated_bytes.fetch_add(info.size, std::memory_order_relaxed);
    ScanEntry e;
    e.path = utf8_lossy(path);
    e.bytes = info.size;
    if (info.mtime && *info.mtime >= 0) e.modified_unix = static_cast<std::uint64_t>(*info.mtime);
    e.kind = file_kind_of(name);
    st.result.entries.push_back(std::move(e));
    if (st.options.hash_duplicates) {
        st.name_starts.push_back(in_folder ? path.size() - name.size() : std::string::npos);
        st.raw_paths.push_back(std::move(path));
    }
}

void scan_dir(FilesScanState& st, os::DirListing& listing, const std::string& path) {
    os::DirEntry entry;
    os::DirError error;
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
        scan_entry(st, root, last_component(root), *info, false);
    } else {
        ++st.result.skipped;
    }
}

void to_hex(const std::uint8_t* digest, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.resize(64);
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
}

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
        ScanEntry& e = st.result.entries[i];
        if (counts[e.bytes] < 2) continue;
        // Files are opened by name within their folder; consecutive entries mostly share one.
        const std::string& raw = st.raw_paths[i];
        std::size_t cut = st.name_starts[i];
        std::expected<std::unique_ptr<os::FileReader>, os::DirError> file;
        if (cut != std::string::npos) {
            std::string_view dir(raw.data(), cut);  // with its separator, so "/" and "C:\\" stay roots
            if (!folder || dir != folder_path) {
                folder_path.assign(dir);
                auto opened = st.reader.open_folder_files(folder_path);
                folder = opened ? std::move(*opened) : nullptr;
            }
        }
        if (cut != std::string::npos && folder) file = folder->open_file(std::string_view(raw).substr(cut));
        else file = st.reader.open_file(raw);
        if (!file) {
            st.failed();
            continue;
        }
        blake3_hasher_init(&hasher);
        bool ok = true;
        for (;;) {
            if (st.cancelled_now()) return;
            auto got = (*file)->read(buf.get(), kHashBuffer);
            if (!got) {
                ok = false;
                break;
            }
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

}  // namespace

std::string file_kind_of(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "other";
    std::string_view ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return "other";
    return std::string(ext);
}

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
    FilesScanState st{options, progress, reader, {}, {}, {}, false};
    for (const auto& root : options.roots) {
        if (st.cancelled_now()) break;
        if (st.full_now()) break;
        scan_root(st, root);
        if (st.result.cancelled) break;
    }
    if (options.hash_duplicates && !st.result.cancelled) hash_duplicates(st);
    st.raw_paths.clear();
    std::stable_sort(st.result.entries.begin(), st.result.entries.end(), [](const ScanEntry& a, const ScanEntry& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.path < b.path;
    });
    progress.finished.store(true);
    return std::move(st.result);
}

void write_files_scan_result(JsonOut& out, const FilesScanResult& r) {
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

}  // namespace vorn
