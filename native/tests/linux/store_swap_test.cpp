// Each store folder below the data folder exchanged with a link to an outside folder in a loop while the
// store's requests run: the outside folder keeps its names, sizes and times, and every answer is ok or a clear
// error. One table; a store adds its rows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/cleanup/cleanup.h"
#include "store_swap.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A fixed request time, far from this machine's clock; the user's files are a month older.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kAged = kNow - 30 * 86400;

void aged_file(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(64, 'x');
    fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kAged}}));
}

json request(const fs::path& data, const fs::path& home, json members = json::object()) {
    members["home"] = home.string();
    members["dataDir"] = data.string();
    return members;
}

std::vector<std::string> ids_of(const json& rows) {
    std::vector<std::string> out;
    if (rows.is_array())
        for (const auto& r : rows)
            if (r.contains("id") && r["id"].is_string()) out.push_back(r["id"]);
    return out;
}

// scan, preview, execute and undo, then again scan, preview, execute and purge (its preview, then the purge).
void cleanup_round(const fs::path& data, const fs::path& home, const std::function<void(const std::string&)>& check) {
    static std::atomic<int> counter{0};
    auto ask = [&](const char* action, json members) {
        std::string reply = cleanup_request(action, request(data, home, std::move(members)), kNow);
        check(reply);
        return json::parse(reply, nullptr, false);
    };
    const fs::path temp = home / "AppData" / "Local" / "Temp";
    fs::create_directories(temp);
    for (const char* last : {"undo", "purge"}) {
        for (int i = 0; i < 3; ++i) aged_file(temp / ("f" + std::to_string(counter++)));
        auto scan = ask("scan", {{"categories", {"user_temp"}}});
        if (!scan.value("ok", false)) continue;
        auto ids = ids_of(scan["items"]);
        auto preview = ask("preview", {{"planId", scan["planId"]}, {"itemIds", ids}});
        if (!preview.value("ok", false) || !preview["approvalToken"].is_string()) continue;
        auto executed = ask("execute", {{"planId", scan["planId"]},
                                        {"itemIds", ids_of(preview["accepted"])},
                                        {"approvalToken", preview["approvalToken"]}});
        if (!executed.value("ok", false) || !executed["runId"].is_string()) continue;
        if (last == std::string("undo")) {
            ask("undo", {{"runId", executed["runId"]}});
            continue;
        }
        auto purge_preview = ask("purge_preview", {{"runId", executed["runId"]}});
        if (!purge_preview.value("ok", false) || !purge_preview["approvalToken"].is_string()) continue;
        ask("purge", {{"runId", executed["runId"]},
                      {"itemIds", ids_of(purge_preview["accepted"])},
                      {"approvalToken", purge_preview["approvalToken"]}});
    }
    ask("history", json::object());
}

std::vector<test::SwapRow> cleanup_rows() {
    std::vector<test::SwapRow> rows;
    for (const char* folder : {"cleanup/plans", "cleanup/runs", "cleanup"})
        rows.push_back({std::string("cleanup with ") + folder + " exchanged", folder,
                        [](const fs::path& data, const fs::path& home) {
                            auto made = json::parse(cleanup_request("history", request(data, home), kNow));
                            EXPECT_EQ(made["ok"], true) << made.dump();
                        },
                        cleanup_round});
    return rows;
}

TEST(StoreSwap, AStoreFolderExchangedWithALinkWhileItsRequestsRunLeavesTheOutsideAlone) {
    std::vector<test::SwapRow> rows = cleanup_rows();
    test::run_swap_rows(rows, 15);
}

}  // namespace
}  // namespace vorn
