// Stand-ins until the history analyses are built: each answers that its operation is not available.
#include "analyses.h"

namespace vorn {
namespace {

// Builds the error every stub here returns. The result is a bare std::unexpected, so it converts
// into each caller's std::expected whatever its value type. The name ends up between quotes:
// "findings" gives the text: history request "findings" is not available in this build.
std::unexpected<std::string> not_available(const char* op) {
    return std::unexpected(std::string("history request \"") + op + "\" is not available in this build");
}

}  // namespace

// The parameters are unnamed because none is read: the database is not touched, and the answer is
// the same for any window or configuration.
std::expected<DiskFillResult, std::string> disk_fill_findings(HistoryDb&, std::uint64_t, const FindingsConfig&) {
    return not_available("findings");
}
// Fails through the error channel, so a caller never receives an empty report that could pass for
// a finding of nothing.
std::expected<DetectiveReport, std::string> run_detective(HistoryDb&, bool, std::uint64_t, std::uint64_t,
                                                          const DetectiveConfig&) {
    return not_available("detective");
}
std::expected<nlohmann::json, std::string> forecast_storage(HistoryDb&, std::uint64_t, std::uint64_t,
                                                            const std::optional<std::string>&) {
    return not_available("forecast.storage");
}
std::expected<nlohmann::json, std::string> app_cost_apps(HistoryDb&, std::uint64_t, std::uint64_t,
                                                         std::optional<std::uint64_t>) {
    return not_available("appcost.apps");
}
std::expected<nlohmann::json, std::string> investigate_causality(HistoryDb&, std::uint64_t, std::uint64_t,
                                                                 const std::optional<std::string>&) {
    return not_available("causality.investigate");
}
std::expected<nlohmann::json, std::string> battery_drain(HistoryDb&, std::uint64_t, std::uint64_t) {
    return not_available("battery.drain");
}
std::expected<nlohmann::json, std::string> battery_compare(HistoryDb&, const PeriodArg&, const PeriodArg&) {
    return not_available("battery.compare");
}
std::expected<nlohmann::json, std::string> battery_estimate(HistoryDb&, std::uint64_t, const std::string&,
                                                            std::optional<double>, std::optional<std::uint32_t>) {
    return not_available("battery.estimate");
}
std::expected<nlohmann::json, std::string> export_report(HistoryDb&, std::uint64_t, std::uint64_t, std::uint64_t) {
    return not_available("recorder.export");
}

}  // namespace vorn
