// The property-list reader at its limits, the launch-job reader, and the bounded read of a plist file
// through one handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "control/dependency/plist.h"
#include "temp_dir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace vorn {
namespace {

// Wraps a body the way a real plist is laid out. The closing tag is added after the body, so
// whatever the body leaves open also takes in "</plist>".
std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

// Turns each outcome into a string: "(parsed)" for success, the bare message for a malformed
// document, and the kind's text for any other error. A table row that goes wrong then shows what
// happened instead of reading an error that is not there.
std::string malformed_message(std::string_view bytes) {
    auto parsed = parse_xml_plist(bytes);
    if (parsed) return "(parsed)";
    if (parsed.error().kind != PlistError::Kind::Malformed) return plist_error_text(parsed.error());
    return parsed.error().message;
}

// A document of exactly `size` bytes: a string value padded inside a comment.
std::string document_of_size(std::size_t size) {
    // The comment opens inside the body, so the "</plist>" that doc() adds ends up within it. The
    // reader must still return "x" without seeing that closing tag.
    std::string head = doc("<string>x</string><!--");
    const std::string tail = "-->";
    // The size must be at least that of head and tail together; a smaller one would wrap the
    // unsigned subtraction into a huge count.
    head.append(size - head.size() - tail.size(), ' ');
    return head + tail;
}

TEST(PlistReader, SizeLimitsAndTheBinarySignature) {
    // The signature is checked before the size: these 5,000,008 bytes are far above the limit, and
    // the answer is still Binary and not TooLarge.
    EXPECT_EQ(parse_xml_plist("bplist00" + std::string(5'000'000, '\0')).error().kind, PlistError::Kind::Binary);
    EXPECT_EQ(parse_xml_plist("bplist").error().kind, PlistError::Kind::Binary);
    const std::string at_limit = document_of_size(kPlistByteLimit);
    // Pins the limit to a number, so that a changed constant is noticed here and does not just
    // shift the test along with it.
    ASSERT_EQ(at_limit.size(), 1'048'576u);
    auto read = parse_xml_plist(at_limit);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "x");
    EXPECT_EQ(parse_xml_plist(document_of_size(kPlistByteLimit + 1)).error().kind, PlistError::Kind::TooLarge);
}

TEST(PlistReader, TagAndNestingLimits) {
    std::string nested;
    // 48 open arrays are the deepest nesting allowed. Wrapping them in one more makes 49 and gives
    // the nesting error.
    for (int i = 0; i < 48; ++i) nested += "<array>";
    for (int i = 0; i < 48; ++i) nested += "</array>";
    EXPECT_TRUE(parse_xml_plist(doc(nested)));
    EXPECT_EQ(malformed_message(doc("<array>" + nested + "</array>")), "nested too deeply");
    // Self-closing containers open nothing.
    std::string flat;
    // If the two self-closing containers stayed open, the depth would reach 47 + 2 = 49 and the
    // document would be refused.
    for (int i = 0; i < 47; ++i) flat += "<array>";
    flat += "<dict/><array/>";
    for (int i = 0; i < 47; ++i) flat += "</array>";
    EXPECT_TRUE(parse_xml_plist(doc(flat)));

    // <plist> and </plist> count, so 99,998 further tags make 100,000.
    auto with_tags = [](std::size_t extra) {
        std::string body = "<array>";
        // Two of the extra tags are the array's own, so 99,998 means 99,996 <true/> elements. At 7
        // bytes each that is about 700 kB, below the byte limit, so TooLarge in the failing case
        // comes from the tag count.
        for (std::size_t i = 0; i < extra - 2; ++i) body += "<true/>";
        return doc(body + "</array>");
    };
    EXPECT_TRUE(parse_xml_plist(with_tags(99'998)));
    EXPECT_EQ(parse_xml_plist(with_tags(99'999)).error().kind, PlistError::Kind::TooLarge);
}

// The rows that append text after doc() show that scanning goes on past "</plist>". A self-closed
// <key/> is an error, while the next test accepts <key></key> as an empty key. In the last row the
// unknown <Dict> is skipped and its inner string becomes the top-level value.
TEST(PlistReader, StructureErrors) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"<dict><key>a</key><string>b</string></dict>", "no <plist> element"},
        {doc("<dict/>") + "<!-- open", "unterminated comment"},
        {doc("<dict/>") + "<open", "unterminated tag"},
        {doc("<string>never closed"), "unterminated element"},
        {doc("<dict><key/><true/></dict>"), "empty key"},
        {doc("<array><key>a</key></array>"), "key outside a dict"},
        {doc("</dict>"), "unbalanced closing tag"},
        {doc("<dict></array>"), "unbalanced closing tag"},
        {doc("<dict><true/></dict>"), "value without a key"},
        {doc("<string>a</string><string>b</string>"), "more than one top-level value"},
        {doc("<dict>"), "unbalanced dict/array"},
        {doc(""), "no value"},
        {doc("<Dict><string>inner</string></Dict>"), "(parsed)"},  // unknown names are ignored
    };
    for (const Case& c : cases) EXPECT_EQ(malformed_message(c.text), c.message) << c.text;
}

// One document holds all the cases, and each is looked up by its key. The short "<!-->" must count
// as a complete comment, or it would swallow the dict that follows.
TEST(PlistReader, ValuesKeysAndEntities) {
    auto top = parse_xml_plist(doc(
        "<!-- a comment --><!-->"
        "<dict>"
        "<key>Label</key><string>first</string>"
        "<key>Label</key><string>second</string>"
        "<key>one</key><key>two</key><integer> +42 </integer>"
        "<key></key><string>a &lt; b &amp;lt; c &#60; d</string>"
        "<key>raw</key><string>x < y</string>"
        "<key>min</key><integer>-9223372036854775808</integer>"
        "<key>over</key><integer>9223372036854775808</integer>"
        "<key>hex</key><integer>0x10</integer>"
        "<key>real</key><real>1.5</real>"
        "<key>empty</key><string/>"
        "<key>dropped</key>"
        "</dict>"));
    ASSERT_TRUE(top) << plist_error_text(top.error());
    // Both Label entries are kept, which makes ten with two, the empty key, raw, min, over, hex,
    // real and empty. "one" is replaced by the key right after it, and "dropped" never gets a
    // value.
    EXPECT_EQ(top->pairs.size(), 10u);
    // With a repeated key, find returns the first entry.
    EXPECT_EQ(top->find("Label")->text, "first");
    EXPECT_EQ(top->find("one"), nullptr);
    EXPECT_EQ(top->find("two")->number, 42);
    // Entities are decoded once: "&amp;lt;" becomes "&lt;" and is not decoded again to "<".
    // Numeric references such as "&#60;" stay as written.
    EXPECT_EQ(top->find("")->text, "a < b &lt; c &#60; d");
    EXPECT_EQ(top->find("raw")->text, "x < y");
    EXPECT_EQ(top->find("min")->number, INT64_MIN);
    // One above INT64_MAX. The value becomes Other instead of wrapping round or being clamped.
    EXPECT_EQ(top->find("over")->kind, PlistValue::Kind::Other);
    EXPECT_EQ(top->find("hex")->kind, PlistValue::Kind::Other);
    EXPECT_EQ(top->find("real")->kind, PlistValue::Kind::Other);
    EXPECT_EQ(top->find("empty")->kind, PlistValue::Kind::String);
    EXPECT_EQ(top->find("dropped"), nullptr);
    EXPECT_EQ(top->find("label"), nullptr);  // keys are case-sensitive
}

TEST(PlistReader, ErrorTexts) {
    EXPECT_EQ(plist_error_text({PlistError::Kind::Binary, {}}), "Binary");
    EXPECT_EQ(plist_error_text({PlistError::Kind::TooLarge, {}}), "TooLarge");
    // The message is quoted, with quotes, backslashes and newlines escaped, so the text stays on
    // one line.
    EXPECT_EQ(plist_error_text({PlistError::Kind::Malformed, "a \"q\" \\ \n"}), "Malformed(\"a \\\"q\\\" \\\\ \\n\")");
}

// Values of the wrong type count as absent: an integer Program gives way to the first of
// ProgramArguments, and RunAtLoad as a string reads as false. An empty KeepAlive dict is still
// Conditional. Conditions list the keys whatever their values, so SuccessfulExit appears although
// it is false.
TEST(LaunchJobReader, ReadsWhatTheMapNeeds) {
    struct Case {
        std::string body;
        std::optional<std::string> label, program;
        LaunchJob::KeepAlive keep;
        std::vector<std::string> conditions;
        bool run_at_load;
    };
    using K = LaunchJob::KeepAlive;
    const Case cases[] = {
        {"<key>Label</key><string>a</string><key>Label</key><string>b</string><key>KeepAlive</key><true/>"
         "<key>RunAtLoad</key><true/><key>Program</key><string>/bin/a</string>",
         "a", "/bin/a", K::Always, {}, true},
        {"<key>KeepAlive</key><dict><key>SuccessfulExit</key><false/><key>NetworkState</key><true/></dict>"
         "<key>Program</key><integer>1</integer><key>ProgramArguments</key><array><string>/bin/b</string>"
         "<string>-x</string></array>",
         std::nullopt, "/bin/b", K::Conditional, {"SuccessfulExit", "NetworkState"}, false},
        {"<key>KeepAlive</key><dict/><key>ProgramArguments</key><array/><key>Label</key><integer>3</integer>",
         std::nullopt, std::nullopt, K::Conditional, {}, false},
        {"<key>KeepAlive</key><false/><key>ProgramArguments</key><array><integer>1</integer></array>"
         "<key>RunAtLoad</key><string>yes</string>",
         std::nullopt, std::nullopt, K::None, {}, false},
        {"<key>KeepAlive</key><integer>1</integer>", std::nullopt, std::nullopt, K::None, {}, false},
    };
    for (const Case& c : cases) {
        auto job = read_launchd_plist(doc("<dict>" + c.body + "</dict>"));
        ASSERT_TRUE(job) << c.body;
        EXPECT_EQ(job->label, c.label) << c.body;
        EXPECT_EQ(job->program, c.program) << c.body;
        EXPECT_EQ(job->keep_alive, c.keep) << c.body;
        EXPECT_EQ(job->keep_alive_conditions, c.conditions) << c.body;
        EXPECT_EQ(job->run_at_load, c.run_at_load) << c.body;
    }
    // An array is a valid plist, so this error comes from the launch-job reader and not from the
    // parser. The next line shows a parser error passed through unchanged.
    EXPECT_EQ(read_launchd_plist(doc("<array/>")).error().message, "top level is not a dict");
    EXPECT_EQ(read_launchd_plist("bplist00").error().kind, PlistError::Kind::Binary);
}

TEST(PlistFile, ReadsOnlyRegularFilesWithinTheLimit) {
    vorn::test::TempDir temp;
    const std::string small = (temp.path() / "small.plist").string();
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the file is read.
    std::ofstream(small, std::ios::binary) << doc("<dict/>");
    auto read = read_plist_file(small);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, doc("<dict/>"));

    const std::string big = (temp.path() / "big.plist").string();
    std::ofstream(big, std::ios::binary) << std::string(101, 'x');
    // The limit is inclusive: 101 bytes pass at 101 and fail at 100. The content is no plist,
    // which shows that this function reads bytes without parsing them.
    EXPECT_TRUE(read_plist_file(big, 101));
    EXPECT_TRUE(read_plist_file(big, 100).error().too_large);

    auto folder = read_plist_file(temp.path().string());
    ASSERT_FALSE(folder);
    // The flag separates "too large" from the other failures, so a folder has to leave it false.
    EXPECT_FALSE(folder.error().too_large);
    EXPECT_FALSE(read_plist_file((temp.path() / "none.plist").string()));

#if !defined(_WIN32)
    // A link is never followed, and a FIFO is refused without waiting for a writer.
    std::filesystem::create_symlink(small, temp.path() / "link.plist");
    // The target was read successfully above, so the refusal is due to the link itself.
    EXPECT_FALSE(read_plist_file((temp.path() / "link.plist").string()));
    const std::string fifo = (temp.path() / "fifo.plist").string();
    // Mode 0600 lets the owner read, so permissions do not explain the refusal. No writer ever
    // opens the pipe, and a plain blocking open would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pipe = read_plist_file(fifo);
    ASSERT_FALSE(pipe);
    EXPECT_FALSE(pipe.error().too_large);
#endif
}

}  // namespace
}  // namespace vorn
