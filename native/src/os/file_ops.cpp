#include "os/file_ops.h"

#include "os/dir_reader.h"

namespace vorn::os {
namespace {

// Depth-first with an explicit stack, so a deep tree cannot exhaust the call stack.
struct Pending {
    std::string path;
    bool listed = false;
};

}  // namespace

std::expected<void, IoError> remove_tree(FileOps& ops, const std::string& path) {
    auto top = ops.status(path);
    if (!top) return std::unexpected(top.error());
    if (top->kind != NodeKind::Dir) return ops.remove_file(path);
    const std::uint64_t volume = top->volume;

    std::vector<Pending> stack{{path, false}};
    while (!stack.empty()) {
        if (stack.back().listed) {
            auto done = ops.remove_dir(stack.back().path);
            if (!done) return done;
            stack.pop_back();
            continue;
        }
        stack.back().listed = true;
        std::string dir = stack.back().path;
        auto names = ops.list_names(dir);
        if (!names) return std::unexpected(names.error());
        for (const auto& name : *names) {
            std::string child = join_path(dir, name);
            auto st = ops.status(child);
            if (!st) {
                if (st.error().kind == IoKind::NotFound) continue;
                return std::unexpected(st.error());
            }
            if (st->kind == NodeKind::Dir) {
                if (st->volume != volume)
                    return std::unexpected(IoError{IoKind::CrossesDevices, "a folder inside lies on another volume"});
                stack.push_back({std::move(child), false});
            } else {
                auto removed = ops.remove_file(child);
                if (!removed && removed.error().kind != IoKind::NotFound) return removed;
            }
        }
    }
    return {};
}

}  // namespace vorn::os
