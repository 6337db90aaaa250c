/*
 * Sets up the folders and paths one cleanup request works with, and supplies its identifiers,
 * random bytes and whole-file writes. cleanup_paths comes first: it settles the home, opens the
 * data folder, and opens the store's folders below it through held handles. The other path helpers
 * derive their answers from the CleanupPaths it fills. The holding folder is only named there;
 * check_trash_dir creates and opens it when a caller asks.
 */
#include "control/cleanup/cleanup_store.h"

#include <blake3.h>

#include <atomic>
#include <span>

#include "control/cleanup/cleanup_args.h"
#include "control/cleanup/run_journal.h"
#include "os/file_status.h"
#include "os/file_system.h"
#include "os/random_source.h"

namespace vorn::cleanup {
namespace {

// Mixed into each identifier beside the random bytes. Relaxed ordering is enough because the count
// only has to differ between calls and guards no other data.
std::atomic<std::uint64_t> id_counter{0};

// Why a folder of the store could not be made or opened, in a sentence.
std::string folder_refusal(const os::IoError& e, const std::string& dir) {
    // The two kinds named here say what blocks the way and where; any other failure keeps the
    // system's own text.
    switch (e.kind) {
        case os::IoKind::FilesystemLoop: return "a link stands on the way to " + dir + ", which is never followed";
        case os::IoKind::NotADirectory: return "something other than a folder stands on the way to " + dir;
        default: return e.message;
    }
}

}  // namespace

// Two digits for each byte, high half first, so 0x0A gives "0a" and the text is always twice as
// long as the input.
std::string hex_lower(const unsigned char* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

// The home, the presence of "dataDir" and its text are checked before anything is created, so a
// request refused for one of them leaves no folder behind.
std::expected<CleanupPaths, ControlError> cleanup_paths(const nlohmann::json& request, std::int64_t now) {
    auto home = home_dir(request);
    if (!home) return std::unexpected(home.error());
    auto data_text = required_string_arg(request, "dataDir");
    if (!data_text) return std::unexpected(data_text.error());
    if (auto checked = check_path_text(*data_text); !checked)
        return std::unexpected(ControlError{"bad_request", "dataDir: " + checked.error()});
    os::FileSystem& fs = os::default_file_system();
    if (auto made = fs.create_directories(os::path_from_utf8(*data_text)); !made)
        return std::unexpected(ControlError{"io", "dataDir: " + made.error().message});
    // The data folder is opened once, by the path given and never through a link at its end; its canonical
    // text, for messages and the path checks, must still name that folder, or the request would act in one
    // folder while judging paths by another.
    os::FileOps& ops = os::default_file_ops();
    auto data_folder = os::StateFolder::open_data_folder(ops, *data_text);
    if (!data_folder)
        return std::unexpected(ControlError{"io", "dataDir: " + os::folder_open_refusal(data_folder.error(), *data_text)});
    auto data = os::canonical_path(*data_text);
    if (!data) return std::unexpected(ControlError{"io", "dataDir: " + data.error().message});
    // Volume and file id together identify the folder, so the canonical text is compared with the
    // handle already open and not with the text that was sent.
    if (auto named = ops.status(*data); !named || named->volume != data_folder->folder().status().volume ||
                                        named->file_id != data_folder->folder().status().file_id)
        return std::unexpected(
            ControlError{"io", "dataDir: the data folder was moved or replaced while it was opened"});

    PathFlavour f = kNativeFlavour;
    CleanupPaths paths;
    paths.home = *home;
    paths.data_dir = *data;
    // These texts are joined from the canonical data folder, so they match the form the path
    // checks compare.
    const std::string cleanup_dir_text = join_relative(f, paths.data_dir, "cleanup");
    paths.plans_dir = join_relative(f, cleanup_dir_text, "plans");
    paths.runs_dir = join_relative(f, cleanup_dir_text, "runs");
    paths.key_file = join_relative(f, cleanup_dir_text, "key");
    // Below the data folder each folder is made and opened one at a time through the handle of the one above
    // it, never through a link: a link at "cleanup" or "runs" makes nothing elsewhere, and the folders stay
    // held for the request.
    auto cleanup = data_folder->open("cleanup", true);
    if (!cleanup) return std::unexpected(ControlError{"io", "dataDir: " + folder_refusal(cleanup.error(), cleanup_dir_text)});
    auto plans = cleanup->open("plans", true);
    if (!plans) return std::unexpected(ControlError{"io", "dataDir: " + folder_refusal(plans.error(), paths.plans_dir)});
    auto runs = cleanup->open("runs", true);
    if (!runs) return std::unexpected(ControlError{"io", runs_folder_refusal(runs.error())});
    // The handles are moved into the result only once all three folders are open; an earlier
    // failure returns and closes those opened so far.
    paths.cleanup_folder = std::move(*cleanup);
    paths.plans_folder = std::move(*plans);
    paths.runs_folder = std::move(*runs);
    paths.trash_dir = holding_folder(paths.home);
    paths.now = now;
    // Left empty when both homes are the same by components, so policy_context adds another home
    // only for a request that works on a different one.
    if (auto os_home = os_home_dir(); os_home && !components_equal(f, *os_home, paths.home)) paths.os_home = *os_home;
    return paths;
}

std::string holding_folder(const std::string& home) {
    return join_relative(kNativeFlavour, home, "AppData/Local/Vorn/Trash");
}

// Taken from the text of plans_dir, so it follows wherever cleanup_paths put the store. If that
// text has no parent, plans_dir itself is returned.
std::string cleanup_dir(const CleanupPaths& paths) {
    return parent_path_text(kNativeFlavour, paths.plans_dir).value_or(paths.plans_dir);
}

PolicyContext policy_context(const CleanupPaths& paths) {
    PolicyContext ctx;
    ctx.flavour = kNativeFlavour;
    ctx.home = paths.home;
    ctx.data_dir = paths.data_dir;
    if (paths.os_home) ctx.other_homes.push_back(*paths.os_home);
    return ctx;
}

// The cause of a failure is dropped on purpose of the single reason "trash_unavailable"; the
// folders between the home and the holding folder are made as needed.
std::expected<os::FolderPtr, std::string> check_trash_dir(os::FileOps& files, const CleanupPaths& paths) {
    auto trash = os::open_folder_below(files, paths.home, paths.trash_dir, true);
    if (!trash) return std::unexpected("trash_unavailable");
    return std::move(*trash);
}

std::expected<std::array<std::byte, 32>, std::string> random_bytes() {
    std::array<std::byte, 32> out{};
    if (auto filled = os::fill_secure_random(std::span(out)); !filled)
        return std::unexpected("no secure random source: " + filled.error());
    return out;
}

// Hashes 32 random bytes followed by the counter, then keeps the first 10 digest bytes, which
// gives the 20 digits.
std::expected<std::string, std::string> new_id(std::string_view prefix) {
    auto random = random_bytes();
    if (!random) return std::unexpected(random.error());
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, random->data(), random->size());
    std::uint64_t count = id_counter.fetch_add(1, std::memory_order_relaxed);
    unsigned char le[8];
    // The count is laid out lowest byte first by shifting, so the hashed bytes don't depend on the
    // machine's byte order: 258 becomes 02 01 and six zeros.
    for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(count >> (8 * i));
    blake3_hasher_update(&hasher, le, sizeof le);
    unsigned char digest[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
    return std::string(prefix) + "-" + hex_lower(digest, 10);
}

std::expected<void, std::string> write_via_temp(const std::string& target, std::string_view bytes) {
    auto written = os::write_file_atomic(os::default_file_system(), os::path_from_utf8(target), bytes);
    if (!written) return std::unexpected(written.error().message);
    return {};
}

}  // namespace vorn::cleanup
