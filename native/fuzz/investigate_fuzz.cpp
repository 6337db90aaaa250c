// vorn_investigate with arbitrary snapshot lists and reports: the input up to its first NUL is the snapshots
// text; the rest, when there is a NUL, is the report text (no NUL: no report). Reads nothing from disk.
#include <string>

#include "fuzz_support.h"
#include "vorn_native.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string snapshots = vorn::fuzz::input_text(data, size);
    const bool with_report = snapshots.size() < size;
    std::string report;
    if (with_report)
        report = vorn::fuzz::input_text(data + snapshots.size() + 1, size - snapshots.size() - 1);
    char* reply = vorn_investigate(snapshots.c_str(), with_report ? report.c_str() : nullptr);
    vorn::fuzz::check_reply(reply, vorn::fuzz::Reply::envelope, "vorn_investigate");
    vorn_string_free(reply);
    return 0;
}
