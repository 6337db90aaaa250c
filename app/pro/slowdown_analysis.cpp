/*
 * Builds one report in two stages. Collector functions first turn the inputs into sentences,
 * appending to the shared report an evidence entry tagged with a cause and a signal family, a
 * timeline entry, or both. analyzeSlowdown then sorts the timeline, counts the distinct families
 * behind each cause and derives lead, confidence and summary from those counts alone. The text of
 * a sentence has no part in the verdict, but its two tags do, so a changed tag can change the
 * lead.
 */
#include "pro/slowdown_analysis.h"

#include "design/format.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vorn {

QString label(SlowCause c) {
    switch (c) {
    case SlowCause::cpu: return QStringLiteral("Processor work");
    case SlowCause::memory: return QStringLiteral("Memory pressure");
    case SlowCause::disk: return QStringLiteral("A nearly full disk");
    case SlowCause::startup: return QStringLiteral("Too many things starting at login");
    }
    return {};
}

QString label(SignalFamily f) {
    switch (f) {
    case SignalFamily::historyMetrics: return QStringLiteral("recorded history of the metric");
    case SignalFamily::historyProcesses: return QStringLiteral("recorded process snapshots");
    case SignalFamily::memoryNow: return QStringLiteral("the current memory reading");
    case SignalFamily::storageNow: return QStringLiteral("the current storage reading");
    case SignalFamily::loginItems: return QStringLiteral("the login items list");
    case SignalFamily::guardian: return QStringLiteral("Guardian's own checks");
    }
    return {};
}

QString label(Confidence c) {
    switch (c) {
    case Confidence::none: return QStringLiteral("No clear cause");
    case Confidence::low: return QStringLiteral("Low");
    case Confidence::medium: return QStringLiteral("Medium");
    case Confidence::high: return QStringLiteral("High");
    }
    return {};
}

// The branch looks at the unrounded value, so 99.96 still takes the one-decimal path and gives
// "100.0", while 100 gives "100". Rounding happens before formatting, which leaves the formatter
// no half to decide.
QString shortNumber(double v) {
    if (std::fabs(v) >= 100) return QString::number(std::round(v), 'f', 0);
    return QString::number(std::round(v * 10) / 10, 'f', 1);
}

QString clockText(qint64 ms) {
    return formatClockTime(ms, true);
}

namespace {

QString gbText(double bytes) { return formatBytes(static_cast<qint64>(std::llround(bytes))); }

// Any word other than "memory" and "disk" reads as CPU. metricCause() has the same fallback, so
// the name in a sentence and the cause it counts for stay in step.
QString metricLabel(const QString& metric) {
    if (metric == QLatin1String("memory")) return QStringLiteral("Memory");
    if (metric == QLatin1String("disk")) return QStringLiteral("Disk");
    return QStringLiteral("CPU");
}

SlowCause metricCause(const QString& metric) {
    if (metric == QLatin1String("memory")) return SlowCause::memory;
    if (metric == QLatin1String("disk")) return SlowCause::disk;
    return SlowCause::cpu;
}

// An id that is not listed gives no cause, and fromGuardian() then drops the finding. A new check
// therefore adds no evidence until its id is mapped here.
std::optional<SlowCause> guardianCause(const QString& id) {
    if (id == QLatin1String("memory_pressure_recurring")) return SlowCause::memory;
    if (id == QLatin1String("bg_cpu_anomaly") || id == QLatin1String("thermal_limited_repeat")) return SlowCause::cpu;
    if (id == QLatin1String("storage_growth")) return SlowCause::disk;
    if (id == QLatin1String("startup_regression")) return SlowCause::startup;
    return std::nullopt;
}

// Change points give both evidence and a timeline entry; contributors give evidence only. The two
// go under different families, so one investigation can support its cause with two signals.
void fromCausality(const QString& metric, const CausalityResult& r, SlowdownReport& out) {
    const QString name = metricLabel(metric);
    const SlowCause cause = metricCause(metric);
    for (const ChangePoint& p : r.changePoints) {
        // The values are named only when both are known: 12 and 85.5 give " from 12.0 to 85.5",
        // and with either one missing the sentence just says that the metric changed.
        const QString d = p.before && p.after
                              ? QStringLiteral(" from ") + shortNumber(*p.before) + QStringLiteral(" to ") + shortNumber(*p.after)
                              : QString();
        out.evidence.append({SignalFamily::historyMetrics, cause,
                             name + QStringLiteral(" changed") + d + QStringLiteral(" around ") + clockText(p.atMs) + u'.'});
        out.timeline.append({p.atMs, name + QStringLiteral(" changed") + d + u'.'});
    }
    // The limit counts positions, not sentences: an unnamed contributor is skipped but still uses
    // up one of the three. The list is taken in the order it arrived.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, r.contributors.size()); ++i) {
        const Contributor& c = r.contributors[i];
        if (c.name.isEmpty()) continue;
        // The kind of a contributor outranks the metric under investigation. A "startup"
        // contributor found while investigating CPU supports the startup cause, not the processor.
        const SlowCause cc = c.kind == QLatin1String("startup")   ? SlowCause::startup
                             : c.kind == QLatin1String("storage") ? SlowCause::disk
                                                                   : cause;
        const QString conf = c.confidence ? QStringLiteral(" (") + *c.confidence + QStringLiteral(" confidence from the recording)")
                                          : QString();
        out.evidence.append({SignalFamily::historyProcesses, cc,
                             c.name + QStringLiteral(" was recorded active around the ") + name.toLower() +
                                 QStringLiteral(" change") + conf + u'.'});
    }
}

void fromIncident(const Incident& inc, SlowdownReport& out) {
    const SlowCause cause = inc.metric == QLatin1String("memory") ? SlowCause::memory : SlowCause::cpu;
    const QString name = inc.metric == QLatin1String("cpu") ? QStringLiteral("CPU") : QStringLiteral("Memory");
    // Rounded to the nearest minute: 90 seconds give 1.5 and so "2 min", while 20 seconds give 0,
    // which is worded as "a minute".
    const qint64 minutes = std::llround(double(inc.endMs - inc.startMs) / 60000.0);
    const QString duration = minutes > 0 ? QString::number(minutes) + QStringLiteral(" min") : QStringLiteral("a minute");
    const QString busiest = inc.apps.isEmpty() ? QString() : u' ' + inc.apps.first().name + QStringLiteral(" was the busiest app.");
    const QString peak = shortNumber(inc.peak);
    out.evidence.append({SignalFamily::historyMetrics, cause,
                         name + QStringLiteral(" stayed high for about ") + duration + QStringLiteral(" (peak ") + peak +
                             QStringLiteral("%) from ") + clockText(inc.startMs) + u'.' + busiest});
    out.timeline.append({inc.startMs, name + QStringLiteral(" high for about ") + duration + QStringLiteral(", peak ") + peak +
                                          QStringLiteral("%.") + busiest});
    // The named app counts as a second family, so a single CPU incident with an app already backs
    // its cause with two signals, enough for medium confidence when no other cause has as many.
    if (!inc.apps.isEmpty()) {
        out.evidence.append({SignalFamily::historyProcesses, cause,
                             inc.apps.first().name + QStringLiteral(" was the busiest app during that period.")});
    }
}

void fromLiveReadings(const DetectiveInputs& in, SlowdownReport& out) {
    if (in.memory) {
        // A missing level becomes an empty string and a missing swap size becomes 0, so a reading
        // with neither adds no evidence.
        const QString level = in.memory->pressureLevel.value_or(QString()).toLower();
        const qint64 swap = in.memory->swapUsedBytes.value_or(0);
        static const QStringList high = {"warning", "critical", "warn", "urgent"};
        // At most one memory sentence is added, and a high level goes before swap. Swap counts
        // from 2,000,000,000 bytes unless the level is "normal", and from 4,000,000,000 whatever
        // the level: 3,000,000,000 bytes add nothing under "normal" but do count when no level was
        // reported.
        if (high.contains(level)) {
            out.evidence.append({SignalFamily::memoryNow, SlowCause::memory,
                                 QStringLiteral("Windows reports memory pressure as ") + level + QStringLiteral(" right now.")});
        } else if ((swap >= 2'000'000'000 && level != QLatin1String("normal")) || swap >= 4'000'000'000) {
            out.evidence.append({SignalFamily::memoryNow, SlowCause::memory,
                                 QStringLiteral("About ") + gbText(double(swap)) +
                                     QStringLiteral(" of memory is spilled to disk right now.")});
        }
    }
    if (!in.volumes.isEmpty()) {
        const VolumeReport& v = in.volumes.first();
        // A total of at least 1 keeps the division below defined; a volume of unknown or zero size
        // is passed over.
        if (v.total && *v.total >= 1) {
            const double ratio = double(v.available) / double(*v.total);
            // Either limit is enough. 12 GB free of 100 GB is 12% but under the fixed 15 GB; 80 GB
            // free of 1,000 GB is above it but only 8%.
            if (ratio < 0.1 || v.available < 15'000'000'000) {
                out.evidence.append({SignalFamily::storageNow, SlowCause::disk,
                                     QStringLiteral("Only ") + gbText(double(v.available)) + QStringLiteral(" of ") +
                                         gbText(double(*v.total)) + QStringLiteral(" is free on the main disk (") +
                                         QString::number(std::llround(ratio * 100)) +
                                         QStringLiteral("%). A nearly full disk slows everything.")});
            }
        }
    }
    // Disabled and built-in items are left out of the count. Seven remaining items add nothing;
    // the eighth makes it evidence.
    const auto k = std::count_if(in.startupItems.begin(), in.startupItems.end(),
                                 [](const StartupItem& s) { return s.enabled && !s.builtIn; });
    if (k >= 8) {
        out.evidence.append({SignalFamily::loginItems, SlowCause::startup,
                             QString::number(k) + QStringLiteral(" non-Microsoft items start at login.")});
    }
}

// Findings become evidence but have no timeline entry; log entries do the opposite, so the log
// never affects lead or confidence.
void fromGuardian(const DetectiveInputs& in, SlowdownReport& out) {
    static const QStringList calm = {"ok", "info", "none", "normal"};
    for (const GuardianFinding& f : in.guardianFindings) {
        // The list names the calm statuses, compared without regard to case. Any other status
        // counts as flagged, including one that is added later.
        if (f.insufficientData() || calm.contains(f.status.toLower())) continue;
        const std::optional<SlowCause> cause = guardianCause(f.id);
        if (!cause) continue;
        // Underscores are replaced in a copy for display only. The cause has to be looked up with
        // the original id, as "storage growth" would match nothing.
        QString id = f.id;
        id.replace(u'_', u' ');
        out.evidence.append({SignalFamily::guardian, *cause,
                             QStringLiteral("Guardian's check \"") + id + QStringLiteral("\" is flagged (") + f.status +
                                 QStringLiteral(").")});
    }
    for (const GuardianLogEntry& e : in.guardianLog) {
        if (!e.at || e.text.isEmpty()) continue;
        // Log times are multiplied by 1000 to compare with the window's milliseconds; both ends of
        // the window are included.
        const qint64 at = *e.at * 1000;
        if (at >= in.fromMs && at <= in.toMs) out.timeline.append({at, QStringLiteral("Guardian: ") + e.text});
    }
}

}  // namespace

SlowdownReport analyzeSlowdown(const DetectiveInputs& in) {
    SlowdownReport out;
    for (const auto& [metric, result] : in.causalityByMetric) fromCausality(metric, result, out);
    for (const Incident& inc : in.incidents) fromIncident(inc, out);
    fromLiveReadings(in, out);
    fromGuardian(in, out);
    // The stable sort keeps entries with the same time in the order the collectors added them.
    std::stable_sort(out.timeline.begin(), out.timeline.end(),
                     [](const TimelineEntry& a, const TimelineEntry& b) { return a.atMs < b.atMs; });

    // Sets make repeated evidence from one family count once: five CPU change points are still one
    // signal. The array is indexed by the enum's value, so a new SlowCause needs a larger array
    // and a longer loop below.
    std::set<SignalFamily> families[4];
    for (const Evidence& e : out.evidence) families[int(e.cause)].insert(e.family);
    int tie = -1;  // a later cause as well supported as the lead
    size_t best = 0;
    // Only a strictly higher count replaces the lead, and it also clears the tie. With counts 2,
    // 2, 3, 3 the processor leads first and memory ties; then disk takes the lead and startup
    // becomes the tie.
    for (int c = 0; c < 4; ++c) {
        const size_t n = families[c].size();
        if (n > best) {
            best = n;
            out.lead = SlowCause(c);
            tie = -1;
        } else if (n == best && n > 0 && tie < 0) {
            tie = c;
        }
    }
    out.confidence = best >= 3 ? Confidence::high : best == 2 ? Confidence::medium : best == 1 ? Confidence::low : Confidence::none;
    // A tie lowers the confidence to low however many signals there are: two causes with three
    // families each do not give high.
    if (tie >= 0 && out.confidence != Confidence::none) out.confidence = Confidence::low;
    if (out.lead) out.agreeing = QList<SignalFamily>(families[int(*out.lead)].begin(), families[int(*out.lead)].end());
    out.unavailable = in.unavailable;

    // Only the first tied cause is named, even if more are level with the lead. Unavailable
    // sources are mentioned in the summary only when there is no lead, and they never lower the
    // confidence.
    if (out.lead) {
        const QString noun = best == 1 ? QStringLiteral("signal") : QStringLiteral("signals");
        const QString t = tie >= 0 ? QStringLiteral("; ") + label(SlowCause(tie)).toLower() + QStringLiteral(" is supported just as much") : QString();
        out.summary = label(*out.lead) + QStringLiteral(" is the best supported explanation, backed by ") + QString::number(best) +
                      QStringLiteral(" independent ") + noun + t +
                      QStringLiteral(". This is an association from recorded evidence, not proof of cause.");
    } else if (!in.unavailable.isEmpty()) {
        out.summary = QStringLiteral("Vorn could not find a clear cause, and some sources were not used (") +
                      in.unavailable.join(QStringLiteral(", ")) + QStringLiteral("), so this is not a clean bill of health.");
    } else {
        out.summary = QStringLiteral("Vorn found no clear cause in what it recorded or can read now. That means nothing stands out, "
                                     "not that nothing is wrong.");
    }
    return out;
}

}  // namespace vorn
