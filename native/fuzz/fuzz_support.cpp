/*
 * Builds one throwaway folder tree, rewrites paths in fuzzed JSON so that they land in it, and
 * traps on a reply of the wrong shape. The first sandbox() call also redirects the process's
 * environment and working folder, so a target that depends on them has to make that call before it
 * runs the engine. An input then goes through input_text and, where its paths matter,
 * confine_paths or confine_roots; the library's reply ends in check_reply. The two confining
 * functions share one pattern: parse, edit the JSON value in place, serialise again.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vorn::fuzz {
namespace {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Does not return: the trap ends the process, so check_reply can use a pointer or iterator right
// after the check that would have failed on it. The lengths are passed explicitly because a
// string_view need not end in a NUL.
void fail(std::string_view what, std::string_view problem, const char* reply) {
    std::fprintf(stderr, "\n%.*s: %.*s\nreply: %s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(problem.size()), problem.data(), reply ? reply : "(null)");
    __builtin_trap();
}

Sandbox make_sandbox() {
    // The temporary folder is looked up here, before TMPDIR is redirected below. The text must be
    // a writable string because mkdtemp replaces the X's in place, after which it holds the real
    // folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    Sandbox s;
    s.root = pattern;
    s.home = s.root / "home";
    s.data = s.root / "data";
    s.tree = s.root / "tree";
    const auto bin = s.root / "bin";
    for (const auto& dir : {s.home, s.data, s.tree, bin, s.root / "tmp"}) std::filesystem::create_directories(dir);

    // The machine as the engine may look for it: every folder variable points into the sandbox.
    const std::pair<const char*, std::filesystem::path> vars[] = {
        {"HOME", s.home},
        {"USERPROFILE", s.home},
        {"APPDATA", s.home / "AppData" / "Roaming"},
        {"LOCALAPPDATA", s.home / "AppData" / "Local"},
        {"XDG_DATA_HOME", s.home / ".local" / "share"},
        {"XDG_CACHE_HOME", s.home / ".cache"},
        {"XDG_CONFIG_HOME", s.home / ".config"},
        {"XDG_STATE_HOME", s.home / ".local" / "state"},
        {"TMPDIR", s.root / "tmp"},
        {"TEMP", s.root / "tmp"},
        {"TMP", s.root / "tmp"},
        {"VORN_DATA_DIR", s.data},
        {"PATH", bin},
    };
    for (const auto& [name, value] : vars) setenv(name, value.c_str(), 1);
    std::filesystem::current_path(s.root);

    // A little for the cleanup categories to find in the home folder.
    for (const char* rel : {"AppData/Local/Temp/old.tmp", "AppData/Local/Temp/sub/log.txt", ".cache/app/blob",
                            "Downloads/setup.exe", "Downloads/photo.jpg", ".local/share/Trash/files/gone.txt"})
        write_file(s.home / rel, std::string(512, 'x'));

    // The scans' tree: nested folders, equal files for the duplicate hashing, an empty file, a name that is
    // not UTF-8, a link and a regenerable folder.
    write_file(s.tree / "a" / "one.txt", "same content");
    write_file(s.tree / "b" / "two.txt", "same content");
    write_file(s.tree / "b" / "c" / "deep" / "big.bin", std::string(70000, 'z'));
    write_file(s.tree / "node_modules" / "pkg" / "index.js", "module.exports = 1;");
    write_file(s.tree / "empty", "");
    write_file(s.tree / "name-\xff\xfe.dat", "bytes");
    std::error_code ec;
    // The error code keeps a file system that refuses links from ending the run; the tree then
    // simply has no link.
    std::filesystem::create_symlink(s.tree / "a", s.tree / "link-to-a", ec);
    return s;
}

void remove_sandbox() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(sandbox().root, ec);
}

// Deliberately broad: "12:30" counts as a path because of its colon, while "photo" and the empty
// text are left as they are.
bool path_like(const std::string& s) {
    if (s.empty()) return false;
    if (s.front() == '.' || s.front() == '~') return true;
    return s.find_first_of("/\\:") != std::string::npos;
}

// A file name made of the text's harmless bytes.
std::string harmless_name(const std::string& s) {
    std::string out = "p-";
    // "~/a.txt" becomes "p-__a_txt". With separators and dots gone the result is a single path
    // component that cannot climb out of its folder. Different texts may share a name: "a/b" and
    // "a:b" both give "p-a_b".
    for (char c : s.substr(0, 48)) out.push_back((c == '/' || c == '\\' || c == ':' || c == '.' || c == '~' || c == 0) ? '_' : c);
    return out;
}

void confine(nlohmann::json& v, const std::filesystem::path& inside) {
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // `s` refers to the string inside `v`, so the replacement is built in full before the
        // assignment overwrites it.
        if (path_like(s)) v = (inside / harmless_name(s)).string();
    } else if (v.is_structured()) {
        // Visits array elements and object values; object keys are not rewritten.
        for (auto& item : v) confine(item, inside);
    }
}

// Inside `tree`: the tree itself or a path below it with no "." or ".." part.
bool within(const std::string& s, const std::filesystem::path& tree) {
    const std::string base = tree.string();
    if (s == base) return true;
    // The added "/" keeps siblings out: for a tree "/x/tree", the text "/x/tree-old" shares the
    // prefix but is refused.
    if (s.rfind(base + "/", 0) != 0) return false;
    for (const auto& part : std::filesystem::path(s.substr(base.size() + 1)))
        if (part == "." || part == ".." || part.empty()) return false;
    // Where a backslash is an ordinary name character, "a\..\b" is one part to the loop above, so
    // it has to be refused separately.
    return s.find('\\') == std::string::npos;
}

}  // namespace

const Sandbox& sandbox() {
    static const Sandbox s = [] {
        Sandbox made = make_sandbox();
        return made;
    }();
    // Registered after `s` is complete, so at exit remove_sandbox runs before the destructor of
    // `s` and can still read its root.
    static const bool cleanup_registered = (std::atexit(remove_sandbox), true);
    (void)cleanup_registered;
    return s;
}

std::string input_text(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // A result shorter than `size` therefore means that a NUL was found, at the index equal to the
    // result's length.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

std::string confine_paths(const std::string& request, const std::filesystem::path& inside) {
    auto value = nlohmann::json::parse(request, nullptr, false);
    if (value.is_discarded()) return request;
    confine(value, inside);
    // harmless_name cuts at 48 bytes, which can split a multi-byte character; the replace handler
    // substitutes the broken bytes where the default one would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string confine_roots(const std::string& options, const std::filesystem::path& tree) {
    auto value = nlohmann::json::parse(options, nullptr, false);
    // Only an object is read as options; anything else is refused before a root is looked at.
    if (value.is_discarded() || !value.is_object()) return options;
    for (auto& [key, member] : value.items()) {
        // Only top-level members are looked at, and a root that is not a string stays as it is, so
        // the engine still meets wrong types.
        if (key == "root" && member.is_string() && !within(member.get<std::string>(), tree)) member = tree.string();
        if (key == "roots" && member.is_array())
            for (auto& r : member)
                if (r.is_string() && !within(r.get<std::string>(), tree)) r = tree.string();
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Goes from the general to the particular: valid JSON object, then the kind's own shape. The reply
// is only read here; the caller frees it afterwards.
void check_reply(const char* reply, Reply kind, std::string_view what) {
    if (!reply) fail(what, "null reply", reply);
    // The library's strict reader refuses text that is not UTF-8 as well as malformed JSON.
    auto value = nlohmann::json::parse(reply, nullptr, false);
    if (value.is_discarded()) fail(what, "reply is not valid UTF-8 JSON", reply);
    if (!value.is_object()) fail(what, "reply is not a JSON object", reply);
    auto ok = value.find("ok");
    auto error = value.find("error");
    if (kind == Reply::bare_scan) {
        if (ok != value.end()) fail(what, "a scan reply carries no \"ok\"", reply);
        if (error != value.end() && (!error->is_string() || value.size() != 1))
            fail(what, "a scan failure is {\"error\":text} alone", reply);
        return;
    }
    if (ok == value.end() || !ok->is_boolean()) fail(what, "\"ok\" missing or not a boolean", reply);
    if (ok->get<bool>()) {
        // The exact member count is demanded of an envelope only; a successful control reply may
        // carry other members.
        if (kind == Reply::envelope && (value.size() != 2 || !value.contains("data")))
            fail(what, "a success is {\"data\":…,\"ok\":true}", reply);
        return;
    }
    if (error == value.end()) fail(what, "a failure has no \"error\"", reply);
    // A text error is accepted for both remaining kinds, so this comes before the object form that
    // only control replies may use.
    if (error->is_string()) {
        if (value.size() != 2) fail(what, "a failure envelope has only \"error\" and \"ok\"", reply);
        return;
    }
    if (kind != Reply::control || !error->is_object()) fail(what, "\"error\" is not a text", reply);
    auto code = error->find("code");
    auto message = error->find("message");
    if (code == error->end() || !code->is_string() || code->get<std::string>().empty() || message == error->end() ||
        !message->is_string() || error->size() != 2)
        fail(what, "a control failure's error is {code, message}", reply);
}

}  // namespace vorn::fuzz
