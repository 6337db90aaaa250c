// What every fuzz target shares: a sandbox folder that stands in for the whole machine, the confinement of
// the paths a fuzzed request names, and the checks that a reply is valid UTF-8 JSON with its envelope.
//
// The sandbox is made once per process, before the first input: HOME, USERPROFILE, APPDATA, LOCALAPPDATA,
// the XDG folders, TMPDIR and VORN_DATA_DIR point into it, PATH names an empty folder (no tool can be found)
// and the working folder is inside it; it is removed when the process ends. A failed check prints the reply
// and traps, which libFuzzer reports as a finding with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::fuzz {

struct Sandbox {
    std::filesystem::path root;  // the temporary folder
    std::filesystem::path home;  // the home folder, with a few cache, temporary and download files
    std::filesystem::path data;  // the data folder that requests are confined to
    std::filesystem::path tree;  // a small folder tree for the scans
};

// The process's sandbox, made on first use.
const Sandbox& sandbox();

// The input as a C text: the bytes up to the first NUL.
std::string input_text(const std::uint8_t* data, std::size_t size);

// The request with every text that could name a path (holding "/", "\", ":" or starting with "." or "~")
// replaced by a name inside `inside`. A text that is not JSON is returned as it is: the engine refuses it as
// well, with the same reader's lexer.
std::string confine_paths(const std::string& request, const std::filesystem::path& inside);

// The scan or X-Ray options with every "root" and "roots" text outside `tree` replaced by `tree`.
std::string confine_roots(const std::string& options, const std::filesystem::path& tree);

// Envelope checks; each traps on a reply that is not what the interface promises.
enum class Reply {
    envelope,  // {"data":…,"ok":true} or {"error":"…","ok":false}
    control,   // the control reply (error object) or the export's own failure envelope
    bare_scan, // a files-scan result object, or {"error":"…"}
};
void check_reply(const char* reply, Reply kind, std::string_view what);

}  // namespace vorn::fuzz
