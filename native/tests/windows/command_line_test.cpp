// Windows command lines: what CommandLineToArgvW reads back from a quoted argument vector.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "os/windows/command_line.h"

namespace vorn::os {
namespace {

// Checks the quoting in two ways: against the exact expected text, and by letting
// CommandLineToArgvW split the line again and comparing the arguments. The helper copies the
// parsed strings out before it frees the single block that holds both them and their pointers. One
// test covers single arguments, the other a program with its whole vector.
std::vector<std::wstring> parsed(const std::wstring& line) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::wstring> out(argv, argv + n);
    LocalFree(argv);
    return out;
}

TEST(CommandLine, QuotingMatchesTheSystemParser) {
    struct Case {
        std::wstring arg;
        std::wstring quoted;
    } cases[] = {
        {L"plain", L"plain"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"a\\b", L"a\\b"},                         // backslashes not before a quote stay single
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"trailing\\", L"trailing\\"},              // bare: no quote follows
        {L"trail ing\\", L"\"trail ing\\\\\""},     // doubled before the closing quote
        {L"x\\\"y", L"\"x\\\\\\\"y\""},              // 1 backslash + quote: 3 backslashes + quote
        {L"tab\there", L"\"tab\there\""},
        {L"line\nbreak", L"\"line\nbreak\""},
    };
    for (const auto& c : cases) {
        std::wstring line;
        append_quoted_argument(line, c.arg);
        EXPECT_EQ(line, c.quoted);
        // The system parser reads the first token by simpler program-name rules, so a program name
        // goes in front and the argument under test comes back at index 1.
        auto back = parsed(L"prog.exe " + line);
        ASSERT_EQ(back.size(), 2u) << line.size();
        EXPECT_EQ(back[1], c.arg);
    }
}

TEST(CommandLine, WholeVectorRoundTrips) {
    const std::wstring program = L"C:\\Program Files\\Some Tool\\tool.exe";
    // The empty argument must be written as a quoted pair, or the count read back would be one
    // short.
    const std::vector<std::wstring> args = {L"/query", L"", L"a \"b\" c", L"\\\\server\\share\\", L"\u6587\u4ef6"};
    std::wstring line = command_line(program, args);
    // A search limited to position 0 matches only at the start of the line; the program is quoted
    // because its path holds spaces.
    EXPECT_EQ(line.rfind(L"\"C:\\Program Files\\Some Tool\\tool.exe\" ", 0), 0u);
    auto back = parsed(line);
    ASSERT_EQ(back.size(), args.size() + 1);
    EXPECT_EQ(back[0], program);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]);
    EXPECT_EQ(command_line(L"C:\\Windows\\System32\\powercfg.exe", {L"/list"}),
              L"C:\\Windows\\System32\\powercfg.exe /list");
}

}  // namespace
}  // namespace vorn::os
