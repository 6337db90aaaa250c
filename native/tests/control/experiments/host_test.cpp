// The router host: the nested requests it sends and how it reads their replies, the power-source and
// free-space readings, and that the platform allow-list refuses experiments and their nested requests.
#include <gtest/gtest.h>

#include "control/experiments/host.h"
#include "control/mod.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

// Answers every nested request with a fixed text and keeps what was sent.
class RecordingHost : public RouterExperimentHost {
public:
    // Handed back unchanged until a test sets another, so it may also be text that is not JSON.
    std::string reply;
    std::vector<json> sent;

protected:
    std::string send_request(const std::string& text) override {
        // Parsing here also checks that the host sends well-formed JSON, since malformed text
        // would throw.
        sent.push_back(json::parse(text));
        return reply;
    }
};

TEST(ExperimentHost, SendsSnapshotCompareAndActionsRequestsAndReadsTheirReplies) {
    RecordingHost host;
    host.reply = R"({"ok":true,"samples":5})";
    auto snap = host.host_snapshot(5, 1000);
    ASSERT_TRUE(snap);
    EXPECT_EQ(*snap, (json{{"ok", true}, {"samples", 5}}));
    EXPECT_EQ(host.sent.back(), (json{{"op", "optimize.snapshot"}, {"samples", 5}, {"intervalMs", 1000}}));

    // A refusal without a message gets a fallback that names the failed step.
    host.reply = R"({"ok":false})";
    EXPECT_EQ(host.host_compare(json{{"a", 1}}, json{{"b", 2}}).error(), "compare failed");
    EXPECT_EQ(host.sent.back(), (json{{"op", "optimize.compare"}, {"before", {{"a", 1}}}, {"after", {{"b", 2}}}}));
    // The text "true" is not the boolean true, so this reply counts as a failure, and its message
    // is passed on.
    host.reply = R"({"ok":"true","error":{"message":"no before"}})";
    EXPECT_EQ(host.host_compare(1, 2).error(), "no before");

    host.reply = "not json";
    EXPECT_EQ(host.host_snapshot(3, 200).error(), "invalid JSON");
    // This call returns plain JSON with no separate error channel, so an unreadable reply is
    // turned into an error object with code "io". The caller's own "op" is overwritten by the real
    // one, while the id goes through.
    EXPECT_EQ(host.host_actions_op("approve", json{{"op", "x"}, {"id", "act-1"}}),
              (json{{"error", {{"code", "io"}, {"message", "invalid JSON"}}}, {"ok", false}}));
    EXPECT_EQ(host.sent.back(), (json{{"op", "actions.approve"}, {"id", "act-1"}}));
    // Null arguments are treated as an empty object, leaving a request with nothing but its "op".
    host.host_actions_op("cancel", nullptr);
    EXPECT_EQ(host.sent.back(), (json{{"op", "actions.cancel"}}));
}

TEST(ExperimentHost, TheAllowListRefusesExperimentsAndTheHostsNestedRequests) {
    json direct = json::parse(route_control_request(R"({"op":"experiments.plan","dataDir":"/tmp/x"})"));
    EXPECT_EQ(direct["error"], (json{{"code", "unsupported_platform"},
                                     {"message", "experiments.plan is not available on Windows."}}));
    // The plain host, with no override, sends its requests to the real router, so the refusals
    // below come from the allow-list.
    RouterExperimentHost host;
    EXPECT_EQ(host.host_snapshot(5, 1000).error(), "optimize.snapshot is not available on Windows.");
    EXPECT_EQ(host.host_actions_op("propose", json::object())["error"]["code"], "unsupported_platform");
}

TEST(ExperimentHost, PowerSourceIsBatteryOnlyWhenABatteryDischarges) {
    using os::BatteryInfo;
    using os::BatteryState;
    using List = std::vector<std::expected<BatteryInfo, std::string>>;
    // The list has two levels of failure: the outer one means that no battery could be listed, an
    // inner one that a single battery could not be read.
    auto reading = [](std::expected<List, std::string> list) {
        os::FakeBatteryReader reader(std::move(list));
        return power_source_word(reader);
    };
    BatteryInfo charging, discharging, empty, full;
    charging.state = BatteryState::Charging;
    discharging.state = BatteryState::Discharging;
    empty.state = BatteryState::Empty;
    full.state = BatteryState::Full;
    // One discharging battery decides, even beside one that is charging.
    EXPECT_EQ(reading(List{charging, discharging}), "battery");
    EXPECT_EQ(reading(List{empty}), "battery");
    // An unreadable battery is no evidence of discharging, so it neither changes the answer nor
    // fails the reading.
    EXPECT_EQ(reading(List{charging, full, std::unexpected(std::string("unreadable"))}), "ac_or_no_battery");
    EXPECT_EQ(reading(List{}), "ac_or_no_battery");
    EXPECT_EQ(reading(std::unexpected(std::string("no power supply class"))), "ac_or_no_battery");
}

TEST(ExperimentHost, FreeBytesComeFromTheVolumeWithTheLongestWholeComponentMountPoint) {
    auto disk = [](std::string mount, std::uint64_t total, std::uint64_t available) {
        os::DiskInfo d;
        d.mount_point = std::move(mount);
        d.total_bytes = total;
        d.available_bytes = available;
        return d;
    };
#ifdef _WIN32
    const std::string root = "C:\\", sep = "\\", other = "D:\\srv";
#else
    const std::string root = "/", sep = "/", other = "/srv";
#endif
    // "us" is a text prefix of both "user" and "users", which a plain string comparison would
    // wrongly accept. The last volume claims 900 available of 500 in total, so its answer is
    // capped at 500.
    const std::vector<os::DiskInfo> disks = {disk(root, 1000, 100), disk(root + "home" + sep + "us", 50, 5),
                                             disk(root + "home" + sep + "user", 500, 900)};
    // Never more than the volume holds.
    EXPECT_EQ(free_bytes_on(disks, root + "home" + sep + "user" + sep + "data"), 500u);
    // "us" is not a leading component of "users".
    EXPECT_EQ(free_bytes_on(disks, root + "home" + sep + "users" + sep + "x"), 100u);
    // No listed mount point leads to this path, so the result is empty instead of a figure from an
    // unrelated volume.
    EXPECT_EQ(free_bytes_on({disk(root + "mnt", 10, 1)}, other), std::nullopt);
}

}  // namespace
}  // namespace vorn::experiments
