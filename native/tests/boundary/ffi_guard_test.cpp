// The fault guard and the argument and reply steps that every export shares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "boundary/envelope.h"
#include "boundary/ffi_guard.h"
#include "base/scope_exit.h"

namespace {

std::string take(char* reply) {
    EXPECT_NE(reply, nullptr);
    std::string s(reply ? reply : "");
    std::free(reply);
    return s;
}

TEST(FaultGuard, AnyEscapingFaultBecomesThePanicReply) {
    EXPECT_EQ(take(vorn::guarded([]() -> std::string { throw std::runtime_error("secret detail"); })),
              R"x({"error":"internal error (panic contained)","ok":false})x");
    EXPECT_EQ(take(vorn::guarded([]() -> std::string { throw 42; })),
              R"x({"error":"internal error (panic contained)","ok":false})x");
    EXPECT_EQ(take(vorn::guarded([]() -> std::string { throw std::bad_alloc(); }, &vorn::bare_error_json)),
              R"x({"error":"internal error (panic contained)"})x");
    EXPECT_EQ(take(vorn::guarded([] { return std::string("{\"a\":\"x\0y\"}", 12); })), R"({"a":"xy"})");
}

TEST(FaultGuard, ArgumentsAreCheckedForNullAndUtf8) {
    EXPECT_EQ(vorn::read_c_string_arg(nullptr).error(), "null pointer argument");
    EXPECT_EQ(vorn::read_c_string_arg("ok \xe2\x82").error(), "argument is not valid UTF-8");
    EXPECT_EQ(vorn::read_c_string_arg("\xc3\xa9").value(), "\xc3\xa9");
}

// A fault inside a locked section leaves the lock free and, through the scope guard, the state it protects
// as it was, so the next caller finds both usable.
TEST(FaultGuard, ScopeGuardsRestoreLockedStateAfterAFault) {
    std::mutex lock;
    int open_transactions = 0;
    auto work = [&](bool fail) {
        return vorn::guarded([&]() -> std::string {
            std::lock_guard held(lock);
            ++open_transactions;
            vorn::ScopeExit rollback([&] { --open_transactions; });
            if (fail) throw std::runtime_error("fault half way");
            rollback.release();
            --open_transactions;  // committed
            return "{}";
        });
    };
    EXPECT_EQ(take(work(true)), R"x({"error":"internal error (panic contained)","ok":false})x");
    EXPECT_EQ(open_transactions, 0);
    EXPECT_EQ(take(work(false)), "{}");
    EXPECT_EQ(open_transactions, 0);
}

}  // namespace
