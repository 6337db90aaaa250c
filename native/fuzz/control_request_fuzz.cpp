// Arbitrary control requests through vorn_control_request: the router, its allow-list and every domain it
// admits. Texts that could name a path are moved into the sandbox's data folder first, so whatever a request
// asks for (scans of the home folder, plans, runs, the holding folder) happens inside the sandbox.
#include "fuzz_support.h"
#include "vorn_native.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn::fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& box = vorn::fuzz::sandbox();
    const std::string request = vorn::fuzz::confine_paths(vorn::fuzz::input_text(data, size), box.data);
    char* reply = vorn_control_request(request.c_str());
    vorn::fuzz::check_reply(reply, vorn::fuzz::Reply::control, "vorn_control_request");
    vorn_string_free(reply);
    return 0;
}
