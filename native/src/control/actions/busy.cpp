/*
 * Keeps changes to actions from overlapping, at two levels. ActionsLock is a file lock over the
 * whole actions folder, taken through one queue per process. BusyGuard covers one word and id: its
 * key sits in a process-wide registry, and for "exec" it also holds a lock file that other
 * processes can see. execution_running asks both places, registry first.
 */
#include "control/actions/busy.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace vorn::actions {
namespace {

os::LockQueue& actions_queue() {
    static os::LockQueue queue;
    return queue;
}

// A key is present exactly while some guard owns it; the mutex covers every access to the list.
struct Registry {
    std::mutex mutex;
    std::vector<std::string> keys;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Word "exec", folder "/data" and id "a1" give "exec|/data|a1", so equal ids in different data
// folders do not block each other.
std::string busy_key(const std::filesystem::path& data_dir, std::string_view word, std::string_view id) {
    std::string key(word);
    key += '|';
    key += folder_key(data_dir);
    key += '|';
    key += id;
    return key;
}

std::string exec_lock_file(std::string_view id) { return std::string(id) + ".exec.lock"; }

// The execution lock of the action, at once or not at all, through the held actions folder.
std::expected<os::FileLock, os::LockError> try_exec_lock(const ActionsDir& dir, std::string_view id) {
    if (auto placed = dir.actions.still_in_place("the lock is not taken"); !placed)
        return std::unexpected(os::LockError{false, placed.error().message});
    return dir.actions.ops().lock_at(dir.actions.folder(), exec_lock_file(id));
}

// Takes the registry mutex, which is not recursive, so it must not be called with that mutex held.
bool registry_holds(const std::string& key) {
    std::lock_guard lock(registry().mutex);
    return std::find(registry().keys.begin(), registry().keys.end(), key) != registry().keys.end();
}

}  // namespace

// Different spellings of one folder must give one key, or two guards could own the same action:
// "/data/" and "/data" both give "/data". A lone "/" is kept.
std::string folder_key(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, ec);
    std::string text = os::path_to_utf8(ec ? data_dir.lexically_normal() : canonical);
#if defined(_WIN32)
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

Result<ActionsLock> ActionsLock::take(const std::filesystem::path& data_dir) {
    auto dir = open_actions_dir(data_dir);
    if (!dir) return std::unexpected(dir.error());
    return take(*dir);
}

Result<ActionsLock> ActionsLock::take(const ActionsDir& dir) {
    auto lock = dir.actions.lock(actions_queue(), "actions.lock", std::chrono::seconds(10), std::chrono::milliseconds(5));
    if (lock) return ActionsLock(std::move(*lock));
    if (lock.error().held_elsewhere)
        return std::unexpected(ActionError{"blocked", "another Vorn is changing actions in this data folder; try again"});
    return std::unexpected(ActionError{"io", "actions lock: " + lock.error().message});
}

namespace {

void remove_busy_key(const std::string& key) {
    // Empty means the guard was moved from and owns nothing.
    if (key.empty()) return;
    std::lock_guard lock(registry().mutex);
    auto& keys = registry().keys;
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
}

}  // namespace

// The key goes first and the file lock after it, when the members are destroyed.
BusyGuard::~BusyGuard() { remove_busy_key(key_); }

BusyGuard& BusyGuard::operator=(BusyGuard&& other) noexcept {
    if (this != &other) {
        // The old key must leave the registry before it is overwritten, or it would stay busy
        // until the process ends.
        remove_busy_key(key_);
        key_ = std::move(other.key_);
        file_ = std::move(other.file_);
        other.key_.clear();
    }
    return *this;
}

BusyGuard::BusyGuard(BusyGuard&& other) noexcept : key_(std::move(other.key_)), file_(std::move(other.file_)) {
    // A moved-from string may keep its text; left there, this guard's destructor would free the
    // new owner's key.
    other.key_.clear();
}

std::optional<BusyGuard> acquire_busy_guard(const std::filesystem::path& data_dir, std::string_view word,
                                            std::string_view id) {
    auto dir = open_actions_dir(data_dir);
    if (!dir) return std::nullopt;
    return acquire_busy_guard(*dir, word, id);
}

std::optional<BusyGuard> acquire_busy_guard(const ActionsDir& dir, std::string_view word, std::string_view id) {
    std::string key = busy_key(dir.data_dir, word, id);
    os::FileLock file;
    {
        // Held from the search to the insertion, so two threads cannot both find the key free.
        std::lock_guard lock(registry().mutex);
        auto& keys = registry().keys;
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return std::nullopt;
        // Other words exclude only within this process.
        if (word == "exec") {
            auto taken = try_exec_lock(dir, id);
            if (!taken) return std::nullopt;
            file = std::move(*taken);
        }
        // Added last, so a refused file lock leaves no key behind. It is a copy, as the guard
        // takes the original.
        keys.push_back(key);
    }
    return BusyGuard(std::move(key), std::move(file));
}

bool execution_running(const std::filesystem::path& data_dir, std::string_view id) {
    if (registry_holds(busy_key(data_dir, "exec", id))) return true;
    auto dir = open_actions_dir(data_dir);
    return dir && execution_running(*dir, id);
}

bool execution_running(const ActionsDir& dir, std::string_view id) {
    if (registry_holds(busy_key(dir.data_dir, "exec", id))) return true;
    // Another process holds the execution lock while its execution runs.
    auto probe = try_exec_lock(dir, id);
    // Only a lock held elsewhere means running; any other failure to take it answers false.
    return !probe && probe.error().held_elsewhere;
}

}  // namespace vorn::actions
