// Every read request the app asks of the history, over [from, to), as the request dispatcher takes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

inline std::vector<std::string> history_read_requests(std::int64_t from, std::int64_t to) {
    // The midpoint is taken from the difference, so adding two large times cannot overflow. Both
    // halves share it as end and start: with 0 and 5 it is 2, giving [0, 2) and [2, 5).
    const std::string f = std::to_string(from), t = std::to_string(to), mid = std::to_string(from + (to - from) / 2);
    // Fragments without braces: the entry that uses one must supply the comma before it and the
    // closing brace.
    const std::string ft = R"("from":)" + f + R"(,"to":)" + t;
    // Some operations name the same bounds fromMs and toMs, and replay spells its own keys, so the
    // fragments are not interchangeable.
    const std::string ft_ms = R"("fromMs":)" + f + R"(,"toMs":)" + t;
    // In a raw string the mount keeps both backslashes, which JSON reads as one.
    return {
        R"({"op":"status"})",
        R"({"op":"mounts"})",
        R"({"op":"series","metric":"cpu",)" + ft + "}",
        R"({"op":"series","metric":"memory",)" + ft + "}",
        R"({"op":"series","metric":"disk_free_bytes","mount":"C:\\",)" + ft + "}",
        R"({"op":"compare","before":[)" + f + "," + mid + R"(],"after":[)" + mid + "," + t + "]}",
        R"({"op":"rollups",)" + ft + "}",
        R"({"op":"replay","start_ms":)" + f + R"(,"end_ms":)" + t + "}",
        R"({"op":"app_usage",)" + ft + "}",
        R"({"op":"incidents",)" + ft + "}",
        R"({"op":"findings",)" + ft + "}",
        R"({"op":"detective","question":"why_slow",)" + ft + "}",
        R"({"op":"detective","question":"storage_filled",)" + ft + "}",
        R"({"op":"forecast.storage",)" + ft_ms + "}",
        R"({"op":"appcost.apps",)" + ft_ms + "}",
        R"({"op":"causality.investigate",)" + ft_ms + "}",
        R"({"op":"battery.drain",)" + ft_ms + "}",
        R"({"op":"battery.compare","a":[)" + f + "," + mid + R"(],"b":[)" + mid + "," + t + "]}",
        R"({"op":"battery.estimate","profile":"balanced","lookbackDays":5})",
        R"({"op":"recorder.export",)" + ft_ms + "}",
    };
}

}  // namespace vorn::test
