// The power-tool stand-in as a program of its own (power_tools.h): one call per run.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../fake_tool/tool_arguments.h"
#include "power_tools.h"

int main(int argc, char** argv) {
    std::vector<std::string> a = tool_arguments(argc, argv);
    if (!a.empty()) a.erase(a.begin());
    PowerToolRun run = run_power_tool(a);
    if (run.hung) std::this_thread::sleep_for(std::chrono::seconds(30));
    // A start failure cannot be shown by a program that started; it ends as the failed call it was.
    std::fwrite(run.out.data(), 1, run.out.size(), stdout);
    std::fwrite(run.err.data(), 1, run.err.size(), stderr);
    return run.code;
}
