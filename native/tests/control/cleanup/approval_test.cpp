// Approval tokens: what they bind, how they parse, the key's life, and the keyed hash against b3sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cleanup_fixture.h"
#include "control/cleanup/approval.h"
#include "os/file_system.h"

namespace vorn::cleanup {
namespace {

namespace fs = std::filesystem;

class Approval : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = cleanup_paths(fx_.request(), test::kNow);
        ASSERT_TRUE(made);
        paths_ = *made;
    }
    // A failed mint is reported here and gives an empty token, so the test goes on without reading
    // a missing value. The error is read only when the check fails, since a successful result
    // holds none.
    std::string mint(std::string_view purpose, const std::vector<std::string>& ids, std::uint64_t total,
                     std::int64_t expires, std::string_view id = "plan-1") {
        auto token = mint_token(paths_, purpose, id, ids, total, expires);
        EXPECT_TRUE(token) << token.error();
        return token.value_or("");
    }
    // Folds the result into one word, "ok" or the error's name, so that each case compares a
    // single string.
    std::string verify(std::string_view token, std::string_view purpose, const std::vector<std::string>& ids,
                       std::uint64_t total, std::int64_t now, std::string_view id = "plan-1") {
        auto r = verify_token(paths_, token, purpose, id, ids, total, now);
        return r ? std::string("ok") : r.error();
    }
    // Reads the raw key file; a missing file gives an empty string.
    std::string key_bytes() {
        std::ifstream in(os::path_from_utf8(paths_.key_file), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    test::CleanupFixture fx_;
    CleanupPaths paths_;
};

// The nonce of a token, and its hash part.
std::string nonce_of(const std::string& t) { return t.substr(t.find('.') + 1, 32); }
// A token is the expiry, a nonce of 32 hex digits and a hash of 64, joined by dots, so the hash
// follows the last dot.
std::string hash_of(const std::string& t) { return t.substr(t.rfind('.') + 1); }

TEST_F(Approval, MessageIsIndependentOfOrderAndRepeats) {
    // The ids are sorted and repeats dropped before hashing: b, a, b becomes a,b. The caller may
    // therefore pass a selection in any order.
    EXPECT_EQ(token_message("execute", "plan-1", {"b", "a", "b"}, 10, 1800000600, "n1"),
              "execute\nplan-1\na,b\n10\n1800000600\nn1");
    // Empty fields keep their line: no ids leave a blank line and an empty nonce leaves a closing
    // newline. There are five newlines either way, so a field cannot slide into its neighbour's
    // place.
    EXPECT_EQ(token_message("purge", "run-1", {}, 0, -5, ""), "purge\nrun-1\n\n0\n-5\n");
    std::string t = mint(kExecutePurpose, {"b", "a"}, 10, test::kNow + 600);
    EXPECT_EQ(verify(t, kExecutePurpose, {"a", "b", "a"}, 10, test::kNow), "ok");
    // The expiry stands in the clear at the front, where verification can read it.
    EXPECT_EQ(t.rfind(std::to_string(test::kNow + 600) + ".", 0), 0u);
    EXPECT_EQ(t.size(), std::to_string(test::kNow + 600).size() + 1 + 32 + 1 + 64);
}

TEST_F(Approval, EveryMintIsFresh) {
    // Previews of the same work in the same second answer different tokens, each of which verifies.
    std::set<std::string> seen, nonces;
    for (int i = 0; i < 20; ++i) {
        // All inputs are the same in each round, so only the nonce can make the tokens differ.
        std::string t = mint(kExecutePurpose, {"a"}, 1, test::kNow + 600);
        EXPECT_EQ(verify(t, kExecutePurpose, {"a"}, 1, test::kNow), "ok");
        seen.insert(t);
        nonces.insert(nonce_of(t));
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(nonces.size(), 20u);
    // The nonce is bound: another token's nonce under this hash fails.
    std::string a = mint(kExecutePurpose, {"a"}, 1, test::kNow + 600);
    std::string b = mint(kExecutePurpose, {"a"}, 1, test::kNow + 600);
    std::string swapped = std::to_string(test::kNow + 600) + "." + nonce_of(b) + "." + hash_of(a);
    EXPECT_EQ(verify(swapped, kExecutePurpose, {"a"}, 1, test::kNow), "token_mismatch");
}

TEST_F(Approval, TokenBindsPurposeIdItemsTotalAndExpiry) {
    const std::int64_t exp = test::kNow + 600;
    std::string t = mint(kExecutePurpose, {"a", "b"}, 10, exp);
    EXPECT_EQ(verify(t, kExecutePurpose, {"b", "a"}, 10, test::kNow), "ok");
    // From here each call changes one bound value and keeps the rest, so a mismatch can be laid to
    // that value alone.
    EXPECT_EQ(verify(t, kPurgePurpose, {"a", "b"}, 10, test::kNow), "token_mismatch");
    EXPECT_EQ(verify(mint(kPurgePurpose, {"a", "b"}, 10, exp), kExecutePurpose, {"a", "b"}, 10, test::kNow),
              "token_mismatch");
    EXPECT_EQ(verify(t, kExecutePurpose, {"a", "b"}, 10, test::kNow, "plan-2"), "token_mismatch");
    EXPECT_EQ(verify(t, kExecutePurpose, {"a"}, 10, test::kNow), "token_mismatch");
    EXPECT_EQ(verify(t, kExecutePurpose, {"a", "b", "c"}, 10, test::kNow), "token_mismatch");
    EXPECT_EQ(verify(t, kExecutePurpose, {"a", "b"}, 11, test::kNow), "token_mismatch");
    // Expiry: valid through its second; a rewritten expiry fails even when it lies in the future.
    EXPECT_EQ(verify(t, kExecutePurpose, {"a", "b"}, 10, exp), "ok");
    EXPECT_EQ(verify(t, kExecutePurpose, {"a", "b"}, 10, exp + 1), "token_expired");
    // Everything after the first dot, the nonce and the hash, is kept while the expiry in front is
    // rewritten.
    std::string tail = t.substr(t.find('.') + 1);
    // The time given lies well before the new expiry, so the refusal comes from the hash and not
    // from the clock.
    EXPECT_EQ(verify(std::to_string(exp + 100) + "." + tail, kExecutePurpose, {"a", "b"}, 10, test::kNow),
              "token_mismatch");
    // The hash covers the expiry as a number, not its spelling, so a plus sign or leading zeros
    // change nothing.
    EXPECT_EQ(verify("+" + std::to_string(exp) + "." + tail, kExecutePurpose, {"a", "b"}, 10, test::kNow), "ok");
    EXPECT_EQ(verify("000" + std::to_string(exp) + "." + tail, kExecutePurpose, {"a", "b"}, 10, test::kNow), "ok");
    std::string upper = tail;
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Hex digits are accepted in either case. The nonce is part of the hashed message, so it has
    // to be brought to one case first, or the hash would differ.
    EXPECT_EQ(verify(std::to_string(exp) + "." + upper, kExecutePurpose, {"a", "b"}, 10, test::kNow), "ok");
}

TEST_F(Approval, MalformedTokens) {
    std::string n(32, '1');
    // A well-formed nonce and hash. Most entries below spoil it in one spot: a digit too few or
    // too many, a letter outside hex, a missing dot, or an expiry that is empty, only a sign, or
    // too large for 64 bits.
    std::string hex = n + "." + std::string(64, 'a');
    for (std::string bad : {std::string("no-dot"), "1." + hex.substr(1), "1." + hex + "a", "." + hex, "-." + hex,
                            "+." + hex, "1x." + hex, "1." + hex.substr(0, hex.size() - 1) + "g", "1." + hex + ".",
                            "99999999999999999999." + hex, std::string(""), "1." + std::string(64, 'a'),
                            "1." + n.substr(1) + "." + std::string(64, 'a'), "1." + n + "1." + std::string(64, 'a'),
                            "1." + n.substr(1) + "g." + std::string(64, 'a'), "1.." + std::string(64, 'a')})
        EXPECT_EQ(verify(bad, kExecutePurpose, {}, 0, 0), "malformed_token") << bad;
    // The smallest 64-bit expiry still parses. It lies long before the time 0 given here, yet the
    // answer is a mismatch: the hash is judged before the expiry, so only a genuine token is ever
    // called expired.
    EXPECT_EQ(verify("-9223372036854775808." + hex, kExecutePurpose, {}, 0, 0), "token_mismatch");
}

TEST_F(Approval, KeyIsMadeOnceAndReplacedWhenBroken) {
    const std::int64_t exp = test::kNow + 600;
    std::string t = mint(kExecutePurpose, {"a"}, 1, exp);
    std::string key = key_bytes();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(verify(mint(kExecutePurpose, {"a"}, 1, exp), kExecutePurpose, {"a"}, 1, test::kNow), "ok");
    EXPECT_EQ(key_bytes(), key);  // the same key is read again
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat(paths_.key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    // Size 0 stands for no file at all, as the file is removed and not written again; 31 and 33
    // miss the right length by one on either side.
    for (std::size_t size : {0u, 31u, 33u}) {
        fs::remove(os::path_from_utf8(paths_.key_file));
        // The unnamed stream closes at the end of the statement, so the bytes are in the file
        // before verify reads it.
        if (size) std::ofstream(os::path_from_utf8(paths_.key_file), std::ios::binary) << std::string(size, 'k');
        // Verification makes a new key too, so the old token fails as a mismatch and not for want
        // of a key.
        EXPECT_EQ(verify(t, kExecutePurpose, {"a"}, 1, test::kNow), "token_mismatch") << size;
        std::string fresh = key_bytes();
        EXPECT_EQ(fresh.size(), 32u);
        EXPECT_NE(fresh, key);
        // A token and key for the next round, which again needs a token that was valid until its
        // key broke.
        t = mint(kExecutePurpose, {"a"}, 1, exp);
        key = fresh;
    }
}

#ifndef _WIN32
TEST_F(Approval, AKeyOthersCanReachIsSetAsideAndItsTokensFail) {
    const std::int64_t exp = test::kNow + 600;
    struct Case {
        const char* name;
        // Takes the path of the key file and loosens its mode or owner.
        std::function<bool(const std::string&)> expose;  // false: cannot be done here
    } cases[] = {
        {"group may read", [](const std::string& p) { return ::chmod(p.c_str(), 0640) == 0; }},
        {"others may write", [](const std::string& p) { return ::chmod(p.c_str(), 0602) == 0; }},
        {"another owner", [](const std::string& p) { return ::chown(p.c_str(), ::geteuid() + 1000, -1) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string t = mint(kExecutePurpose, {"a"}, 1, exp);
        std::string key = key_bytes();
        // Giving a file to another user usually needs root, so that case is announced and passed
        // over instead of failing.
        if (!c.expose(paths_.key_file)) {
            std::printf("skipped: %s cannot be set up here\n", c.name);
            continue;
        }
        // Verify itself notices the exposed key and replaces it; no mint has to come first.
        EXPECT_EQ(verify(t, kExecutePurpose, {"a"}, 1, test::kNow), "token_mismatch");
        EXPECT_NE(key_bytes(), key);
        struct stat st;
        ASSERT_EQ(::stat(paths_.key_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        // The exposed key is kept aside, not used and not lost.
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(paths_.key_file).parent_path()))
            if (entry.path().filename().string().rfind("key.unsafe-", 0) == 0 && entry.file_size() == 32) ++aside;
        // At least one, not exactly one, since keys set aside in earlier rounds stay in the same
        // folder.
        EXPECT_GE(aside, 1);
        EXPECT_EQ(verify(mint(kExecutePurpose, {"a"}, 1, exp), kExecutePurpose, {"a"}, 1, test::kNow), "ok");
    }
}
#endif

TEST_F(Approval, KeyThatCannotBeWrittenFailsMintAndVerify) {
    // Puts a folder where the key file belongs. It is not empty, so it can neither be read as a
    // key nor give way to a new one.
    fs::create_directories(os::path_from_utf8(paths_.key_file) / "blocker");
    auto token = mint_token(paths_, kExecutePurpose, "plan-1", {"a"}, 1, test::kNow);
    EXPECT_FALSE(token);
    // The token has the right shape and is still within its last second, so the missing key is the
    // only ground left for refusal.
    EXPECT_EQ(verify(std::to_string(test::kNow) + "." + std::string(32, '0') + "." + std::string(64, '0'),
                     kExecutePurpose, {"a"}, 1, test::kNow),
              "no_key");
}

#ifndef _WIN32
TEST_F(Approval, HashIsKeyedBlake3AsB3sumComputesIt) {
    // The outside tool is the reference; without it there is nothing to compare with.
    if (std::system("b3sum --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum is not installed";
    const std::int64_t exp = test::kNow + 600;
    std::vector<std::string> ids = {"0123456789abcdef", "fedcba9876543210"};
    std::string t = mint(kExecutePurpose, ids, 123456789, exp, "plan-0123456789abcdef0123");
    std::string message_file = fx_.root() + "/message";
    // The stream is a temporary and closes at the end of the statement, so b3sum finds the whole
    // message on disk.
    std::ofstream(message_file, std::ios::binary)
        << token_message(kExecutePurpose, "plan-0123456789abcdef0123", ids, 123456789, exp, nonce_of(t));
    // With --keyed, b3sum takes the 32-byte key from standard input, hence the redirect from the
    // key file. With --no-names it prints the hash alone.
    std::string cmd = "b3sum --keyed --no-names '" + message_file + "' < '" + paths_.key_file + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Room for 64 hex digits, the newline and the closing zero.
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    ::pclose(p);
    std::string reference(buf);
    while (!reference.empty() && (reference.back() == '\n' || reference.back() == '\r')) reference.pop_back();
    EXPECT_EQ(t, std::to_string(exp) + "." + nonce_of(t) + "." + reference);
}
#endif

}  // namespace
}  // namespace vorn::cleanup
