/*
 * Tests how runs of high samples become incidents and how an incident becomes a finding for the
 * reader. The first two tests write samples into a fixture database and call detect_incidents,
 * checking where runs begin and end, which are too short to count, and which applications are
 * listed in what order. The last builds Incident values by hand, without a database, and checks
 * the severity and exact texts that incident_finding derives from them.
 */
#include <gtest/gtest.h>

#include "history/history_api.h"
#include "history_fixture.h"
#include "history/incidents.h"

namespace {

using vorn::Incident;
using vorn::test::HistoryFixture;

constexpr std::int64_t kMin = 60'000;

TEST(Incidents, RunsEndAtLowSamplesAndLongPauses) {
    HistoryFixture h;
    std::int64_t t = 1'000'000;
    // Run 1: four samples at 95 % a minute apart, ended by a calm sample.
    for (int k = 0; k < 4; ++k) h.add(t + k * kMin, 95.0 + k);
    h.add(t + 4 * kMin, 10.0);
    // Run 2: three samples, but a pause of 301 s splits them into runs too short to count.
    t += 10 * kMin;
    h.add(t, 92.0);
    h.add(t + kMin, 92.0);
    // The first part has two samples over one minute, the second a single sample; joined, they
    // would have passed both limits.
    h.add(t + kMin + 301'000, 92.0);
    // Run 3: a pause of exactly 300 s does not end a run.
    t += 20 * kMin;
    h.add(t, 91.0);
    h.add(t + 300'000, 91.0);
    h.add(t + 600'000, 91.0);
    // Run 5: exactly 3 samples over exactly 2 minutes, at the threshold itself.
    t += 20 * kMin;
    h.add(t, 90.0);
    h.add(t + 60'000, 90.0);
    h.add(t + 120'000, 90.0);
    // Run 4: two samples only.
    t += 20 * kMin;
    // Five minutes is long enough and the pause does not split the pair, so the sample count alone
    // rules it out. The earlier groups are kept apart by pauses of more than 300 s, with no calm
    // sample needed.
    h.add(t, 99.0);
    h.add(t + 5 * kMin, 99.0);

    auto found = vorn::detect_incidents(h.db(), 0, UINT64_MAX, vorn::incident_config());
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3u);
    const Incident& a = (*found)[0];
    EXPECT_EQ(a.metric, "cpu");
    EXPECT_EQ(a.start_ms, 1'000'000u);
    EXPECT_EQ(a.end_ms, 1'000'000u + 3 * kMin);
    EXPECT_EQ(a.samples, 4u);
    EXPECT_EQ(a.peak, 98.0);
    EXPECT_EQ(a.mean, 96.5);
    EXPECT_EQ((*found)[1].end_ms - (*found)[1].start_ms, 600'000u);
    EXPECT_EQ((*found)[2].end_ms - (*found)[2].start_ms, 120'000u);
    EXPECT_EQ((*found)[2].samples, 3u);

    // The window's end is exclusive: a run cut by it is judged on what lies before it.
    auto cut = vorn::detect_incidents(h.db(), 0, 1'000'000 + 2 * kMin, vorn::incident_config());
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->empty());
}

TEST(Incidents, AppsAndOrder) {
    HistoryFixture h;
    const std::int64_t t = 10'000'000;
    std::vector<vorn::SampleProcess> procs = {
        {"busy", 80.0, 100'000'000}, {"big", 5.0, 900'000'000}, {"mid", 20.0, 500'000'000}, {"tiny", 1.0, 1'000}};
    // CPU and memory are both at 95, so the same samples give one incident for each. Processes are
    // recorded at the first three of the five moments only, which is why process_snapshots is 3.
    for (int k = 0; k < 5; ++k) h.add(t + k * kMin, 95.0, 95.0, {}, k < 3 ? procs : std::vector<vorn::SampleProcess>{});
    auto found = vorn::detect_incidents(h.db(), 0, UINT64_MAX, vorn::incident_config());
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 2u);
    // Same start: cpu before memory.
    const Incident& cpu = (*found)[0];
    const Incident& mem = (*found)[1];
    EXPECT_EQ(cpu.metric, "cpu");
    EXPECT_EQ(mem.metric, "memory");
    // Three applications are kept, ranked by mean CPU for the cpu incident and by mean memory for
    // the memory one. "tiny" comes last in both and is dropped.
    ASSERT_EQ(cpu.apps.size(), 3u);
    EXPECT_EQ(cpu.apps[0].name, "busy");
    EXPECT_EQ(cpu.apps[1].name, "mid");
    EXPECT_EQ(cpu.apps[2].name, "big");
    ASSERT_EQ(mem.apps.size(), 3u);
    EXPECT_EQ(mem.apps[0].name, "big");
    EXPECT_EQ(mem.apps[1].name, "mid");
    EXPECT_EQ(mem.apps[2].name, "busy");
    EXPECT_EQ(cpu.process_snapshots, 3u);

    auto json = vorn::incident_json(cpu);
    EXPECT_EQ(json["apps"][0].dump(),
              R"j({"mean_cpu_percent":80.0,"mean_memory_bytes":100000000,"name":"busy","peak_cpu_percent":80.0,)j"
              R"j("peak_memory_bytes":100000000,"snapshots_seen":3})j");
    // Keys come out in alphabetical order, so the comparison also catches a member added or
    // renamed.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"apps", "end_ms", "mean", "metric", "peak", "process_snapshots",
                                              "samples", "start_ms"}));
}

TEST(Incidents, FindingSeverityAndTexts) {
    const auto config = vorn::incident_config();
    // Either limit is enough for a warning, and both are inclusive: 30 minutes at a mean of 90
    // qualifies, as does a mean of 97 over 10 minutes, but 29 minutes at 96 or a mean of 96.9 over
    // 10 does not.
    struct Case {
        std::uint64_t minutes;
        double mean;
        vorn::Severity severity;
    } cases[] = {{35, 92.0, vorn::Severity::warning},
                 {10, 97.0, vorn::Severity::warning},
                 {10, 96.9, vorn::Severity::info},
                 {29, 96.0, vorn::Severity::info},
                 {30, 90.0, vorn::Severity::warning}};
    for (const auto& c : cases) {
        Incident i;
        i.metric = "cpu";
        i.start_ms = 5'000;
        i.end_ms = 5'000 + c.minutes * 60'000;
        i.mean = c.mean;
        i.peak = 99.0;
        i.samples = 10;
        EXPECT_EQ(vorn::incident_finding(i, config).severity, c.severity) << c.minutes << " " << c.mean;
    }

    Incident none;
    none.metric = "memory";
    none.start_ms = 1'700'000'000'000;
    // 150'000 ms is two and a half minutes, shown as "2 minutes"; likewise the peak of 93.6 is
    // shown as 94% and the mean of 91.4 as 91%.
    none.end_ms = none.start_ms + 150'000;
    none.peak = 93.6;
    none.mean = 91.4;
    none.samples = 4;
    nlohmann::json f = vorn::incident_finding(none, config);
    EXPECT_EQ(f.dump(),
              R"j({"evidence":[)j"
              R"j({"label":"Rule","value":"Memory use stayed at or above 90% for >= 3 consecutive samples and >= 2 minutes"},)j"
              R"j({"label":"Duration","value":"2 minutes, 4 samples"},)j"
              R"j({"label":"Peak / mean","value":"94% / 91%"},)j"
              R"j({"label":"Applications","value":"none recorded during this period (process recording may have been off or sampled too rarely)"},)j"
              R"j({"label":"Limitation","value":"Applications listed were the top consumers when sampled; being busy at the same time is an association, not proof they caused the incident. Gaps between samples are not visible."}],)j"
              R"j("id":"incident.memory.1700000000000",)j"
              R"j("next_steps":["Replay the period to see the curve and the applications recorded during it."],)j"
              R"j("read_only":true,"severity":"info","summary":"Memory use was at or above 90% for about 2 minutes (peak 94%).",)j"
              R"j("title":"Sustained high memory use"})j");

    Incident with_app = none;
    with_app.metric = "cpu";
    with_app.process_snapshots = 4;
    // 524'288'000 bytes divided by 1'048'576 gives the "500.0 MB" expected below. The application
    // was seen in 3 of the 4 snapshots, and the text says so beside the mean.
    with_app.apps.push_back({"render", 3, 61.4, 80.0, 524'288'000, 600'000'000});
    auto g = vorn::incident_finding(with_app, config);
    // The count stays at five because the application's row takes the place of the "none recorded"
    // one, between the peak and the limitation.
    ASSERT_EQ(g.evidence.size(), 5u);
    EXPECT_EQ(g.evidence[3].label, "Recorded top consumer: render");
    EXPECT_EQ(g.evidence[3].value, "61% of one core, 500.0 MB memory (mean over 3 of 4 process snapshots)");
    EXPECT_EQ(g.title, "Sustained high CPU use");
    // The texts name the measure as the app does, from a capital; the id keeps the metric's word.
    EXPECT_EQ(g.summary, "CPU use was at or above 90% for about 2 minutes (peak 94%).");
    EXPECT_EQ(g.evidence[0].value, "CPU use stayed at or above 90% for >= 3 consecutive samples and >= 2 minutes");
    EXPECT_EQ(g.id, "incident.cpu.1700000000000");
}

}  // namespace
