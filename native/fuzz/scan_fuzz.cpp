// The files scan and the scan jobs on the sandbox's small tree. The first byte chooses the call: vorn_scan_json,
// a files-scan job, an X-Ray job, or a job of the byte's own kind; its next bit cancels the job before it runs.
// Every "root" and "roots" text outside the tree is replaced by the tree, so nothing else is ever read.
#include "fuzz_support.h"
#include "vorn_native.h"

using vorn::fuzz::check_reply;
using vorn::fuzz::Reply;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn::fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& box = vorn::fuzz::sandbox();
    const std::uint8_t mode = data[0];
    const std::string options = vorn::fuzz::confine_roots(vorn::fuzz::input_text(data + 1, size - 1), box.tree);
    if ((mode & 3) == 0) {
        char* reply = vorn_scan_json(options.c_str());
        check_reply(reply, Reply::bare_scan, "vorn_scan_json");
        vorn_string_free(reply);
        return 0;
    }
    const std::uint32_t kind = (mode & 3) == 3 ? static_cast<std::uint32_t>(mode >> 3) : (mode & 3);
    const std::uint64_t job = vorn_job_create(kind, options.c_str());
    if (job == 0) return 0;
    if (mode & 4) vorn_job_cancel(job);
    char* progress = vorn_job_progress(job);
    check_reply(progress, Reply::envelope, "vorn_job_progress");
    vorn_string_free(progress);
    char* result = vorn_job_run(job);
    check_reply(result, Reply::envelope, "vorn_job_run");
    vorn_string_free(result);
    progress = vorn_job_progress(job);
    check_reply(progress, Reply::envelope, "vorn_job_progress after the run");
    vorn_string_free(progress);
    vorn_job_release(job);
    result = vorn_job_run(job);
    check_reply(result, Reply::envelope, "vorn_job_run after the release");
    vorn_string_free(result);
    return 0;
}
