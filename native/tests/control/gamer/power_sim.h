// The simulated Windows machine of the game-mode tests: one state file read and rewritten by the scripted
// power tools (tests/fake_power), a runner that sends the fixed tool paths there, a data folder and a clock.
// The tool calls run in this process by default, behind the same process-runner interface the real starts
// use; `ToolStarts::Real` starts the stand-in program for every call, for the tests of the real runs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "control/gamer/gamer_frame.h"
#include "control/gamer/optimize_gamer.h"
#include "control/gamer/power_readers.h"
#include "control/gamer/windows_tool_runner.h"
#include "fake_power/power_tools.h"
#include "os/file_system.h"
#include "temp_dir.h"

namespace vorn::test {

inline constexpr const char* kCoolingGuid = "94d3a615-a899-4ac5-ae2b-e4d8f634367f";
inline constexpr const char* kBoostGuid = "be337238-0d82-4146-a960-4f3749d470c7";
inline constexpr const char* kMaxGuid = "bc5038f7-23e0-4960-96da-33abaf5935ec";
inline constexpr const char* kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr const char* kHigh = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr const char* kSaver = "a1841308-3541-4fab-bc81-f71556f20b4a";
inline constexpr const char* kTemplate = "e9a42b02-d5df-448d-aa00-03f14749eb61";

inline nlohmann::json sim_values(int cooling = 1, int boost = 1, int max = 100) {
    return {{kCoolingGuid, cooling}, {kBoostGuid, boost}, {kMaxGuid, max}};
}

// Balanced (active), High performance and Power saver installed, the Ultimate Performance template hidden,
// Game Mode at the Windows default, two thermal zones and a frequency counter.
inline nlohmann::json default_machine() {
    return {
        {"plans",
         {{{"guid", kBalanced}, {"name", "Balanced"}, {"values", sim_values()}},
          {{"guid", kHigh}, {"name", "High performance"}, {"values", sim_values(1, 2, 100)}},
          {{"guid", kSaver}, {"name", "Power saver"}, {"values", sim_values(0, 0, 70)}}}},
        {"templates", {{kTemplate, {{"name", "Ultimate Performance"}, {"values", sim_values(1, 2, 100)}}}}},
        {"active", kBalanced},
        {"zones", {{{"name", "\\_TZ.THM0"}, {"kelvin", "300.150000"}}, {{"name", "\\_TZ.CPUZ"}, {"kelvin", "321.25"}}}},
        {"frequency", "87.4"},
    };
}

// The stand-in's calls made in this process: what a run of the program would give, without a process start.
// Other programs (the real reg.exe of the Wine tests) are started as usual. A call the stand-in hangs is
// answered as the real runner answers a run killed at its time limit; one it does not start, as a start
// failure.
class InProcessPowerTools final : public os::ProcessRunner {
public:
    std::expected<os::ToolOutput, os::ToolError> run(const os::ToolCommand& command) override {
        if (command.program != VORN_FAKE_POWER) return os::default_process_runner().run(command);
        PowerToolRun r = run_power_tool(command.args);
        if (r.not_started) return std::unexpected(os::ToolError{os::ToolFailure::NotStarted, "Internal error."});
        if (r.hung) return std::unexpected(os::ToolError{os::ToolFailure::TimedOut, {}});
        if (r.out.size() > command.stdout_cap) r.out.resize(command.stdout_cap);
        if (!command.capture_stderr) r.err.clear();
        else if (r.err.size() > command.stderr_cap) r.err.resize(command.stderr_cap);
        return os::ToolOutput{std::move(r.out), std::move(r.err), r.code};
    }
};

enum class ToolStarts { InProcess, Real };

class PowerSim {
public:
    explicit PowerSim(ToolStarts starts = ToolStarts::InProcess)
        : state_path_(dir_.path() / "machine.json"), data_dir_(dir_.path() / "data"), starts_(starts) {
        set(default_machine());
        make_runner();
    }

    nlohmann::json get() const {
        std::ifstream in(state_path_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return nlohmann::json::parse(text);
    }
    void set(const nlohmann::json& state) {
        std::ofstream out(state_path_, std::ios::binary | std::ios::trunc);
        out << state.dump(1);
    }
    template <class F>
    void change(F&& f) {
        auto s = get();
        f(s);
        set(s);
    }
    // The machine as the settings see it: plans, active plan, Game Mode and every processor value.
    nlohmann::json machine() const {
        auto s = get();
        nlohmann::json out = {{"plans", s["plans"]}, {"active", s["active"]}};
        out["gameMode"] = s.contains("gameMode") ? s["gameMode"] : nlohmann::json("absent");
        return out;
    }
    int calls() const { return get().value("calls", 0); }
    void add_fault(nlohmann::json fault) {
        change([&](nlohmann::json& s) { s["faults"].push_back(std::move(fault)); });
    }
    void use_time_limit(std::chrono::milliseconds limit) {
        time_limit_ = limit;
        make_runner();
    }
    void use_real_reg() { real_reg_ = true; }

    WindowsToolRunner& runner() { return *runner_; }
    GamerEnv env() {
        return GamerEnv{*runner_, os::default_file_ops(), [this] { return clock_.load(); }};
    }
    std::atomic<std::uint64_t>& clock() { return clock_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::string data_text() const { return os::path_to_utf8(data_dir_); }

    // One operation against the simulated machine, at the clock's time.
    nlohmann::json op(std::string_view action, nlohmann::json request = nlohmann::json::object()) {
        if (!request.contains("dataDir") && action != "status" && action != "thermal")
            request["dataDir"] = data_text();
        GamerEnv e = env();
        return nlohmann::json::parse(handle_gamer_op(action, request, e, clock_.load()));
    }
    // Preview, then apply with the preview's token.
    nlohmann::json preview_and_apply(nlohmann::json words) {
        auto p = op("preview", words);
        EXPECT_EQ(p["ok"], true) << p.dump();
        if (p["ok"] != true) return p;
        words["approvalToken"] = p["approvalToken"];
        return op("apply", words);
    }
    nlohmann::json saved() const {
        std::ifstream in(data_dir_ / "gamer-before.json", std::ios::binary);
        if (!in) return nullptr;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return nlohmann::json::parse(text);
    }
    bool has_saved() const { return std::filesystem::exists(data_dir_ / "gamer-before.json"); }

private:
    void make_runner() {
        os::ProcessRunner& processes = starts_ == ToolStarts::Real ? os::default_process_runner() : in_process_;
        runner_ = std::make_unique<SystemWindowsToolRunner>(
            processes,
            [this](std::string_view tool) {
                std::string name = tool == kPowercfgPath ? "powercfg" : tool == kRegPath ? "reg" : "typeperf";
                if (tool == kRegPath && real_reg_) return ToolLocation{std::string(kRegPath), {}};
                return ToolLocation{VORN_FAKE_POWER, {os::path_to_utf8(state_path_), name}};
            },
            time_limit_);
    }

    TempDir dir_;
    std::filesystem::path state_path_;
    std::filesystem::path data_dir_;
    ToolStarts starts_;
    InProcessPowerTools in_process_;
    std::chrono::milliseconds time_limit_ = kToolTimeLimit;
    bool real_reg_ = false;
    std::atomic<std::uint64_t> clock_{1'800'000'000};
    std::unique_ptr<SystemWindowsToolRunner> runner_;
};

inline std::string code_of(const nlohmann::json& reply) {
    return reply.value("ok", false) ? std::string("ok") : reply["error"]["code"].get<std::string>();
}
inline std::string message_of(const nlohmann::json& reply) {
    return reply.contains("error") ? reply["error"]["message"].get<std::string>() : std::string();
}

}  // namespace vorn::test
