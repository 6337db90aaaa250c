// A stand-in for the external tools the engine runs, driven by its arguments, processed in order:
//   out N        write N bytes to standard output      err N     the same to standard error
//   text S       write S to standard output             file P    write the content of file P
//   sleep MS     wait                                   exit C    end with exit code C
//   await P      wait until a file P exists
//   args         write every later argument as "<byte count>:<argument>\n" and end with code 0
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tool_arguments.h"

namespace {

void write_pattern(std::FILE* to, unsigned long n) {
    std::string chunk;
    for (unsigned long i = 0; i < n; ++i) chunk.push_back(static_cast<char>('a' + i % 26));
    std::fwrite(chunk.data(), 1, chunk.size(), to);
    std::fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a = tool_arguments(argc, argv);
    for (std::size_t i = 1; i < a.size(); ++i) {
        const std::string& op = a[i];
        const std::string value = i + 1 < a.size() ? a[i + 1] : "";
        if (op == "args") {
            for (std::size_t j = i + 1; j < a.size(); ++j)
                std::printf("%zu:%s\n", a[j].size(), a[j].c_str());
            return 0;
        }
        ++i;
        if (op == "out") write_pattern(stdout, std::strtoul(value.c_str(), nullptr, 10));
        else if (op == "err") write_pattern(stderr, std::strtoul(value.c_str(), nullptr, 10));
        else if (op == "text") std::fputs(value.c_str(), stdout), std::fflush(stdout);
        else if (op == "file") {
            std::ifstream in(value, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fwrite(content.data(), 1, content.size(), stdout);
            std::fflush(stdout);
        } else if (op == "await") {
            std::error_code ec;
            while (!std::filesystem::exists(value, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (op == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value.c_str())));
        else if (op == "exit") return std::atoi(value.c_str());
        else return 125;
    }
    return 0;
}
