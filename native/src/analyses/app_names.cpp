/*
 * Reduces process names to a common key, gathers the rows that share it, and turns each group into
 * one entry with combined figures. The key serves only for grouping; entries show a recorded name.
 */
#include "analyses/app_names.h"

#include "base/unicode_text.h"

namespace vorn {

// The order of the cuts matters: "Google Chrome Helper (GPU)" loses "(gpu)" first, which uncovers
// " helper" and leaves "google chrome".
std::string normalize_app_name(std::string_view name) {
    const std::string base = unicode_lower(trim_unicode_white_space(name));
    std::string_view s = base;
    if (s.ends_with(".exe")) s = trim_unicode_white_space_end(s.substr(0, s.size() - 4));
    while (true) {
        const std::string_view t = trim_unicode_white_space_end(s);
        const std::size_t open = t.rfind('(');
        if (!t.ends_with(')') || open == std::string_view::npos) break;
        s = trim_unicode_white_space_end(t.substr(0, open));
    }
    if (s.ends_with(" helper")) s = trim_unicode_white_space_end(s.substr(0, s.size() - 7));
    // A name made up only of removable parts, such as "(x)", keeps its lower-cased form instead of
    // sharing an empty key.
    return s.empty() ? base : std::string(s);
}

std::vector<AppEntry> group_app_members(const std::vector<AppMember>& rows) {
    // The groups point into `rows`, which must stay unchanged until the entries are built.
    std::map<std::string, std::vector<const AppMember*>> groups;
    for (const AppMember& r : rows) groups[normalize_app_name(r.name)].push_back(&r);
    std::vector<AppEntry> entries;
    entries.reserve(groups.size());
    for (auto& [key, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [](const AppMember* a, const AppMember* b) {
            if (a->name.size() != b->name.size()) return a->name.size() < b->name.size();
            return a->name < b->name;
        });
        AppEntry e;
        e.name = members.front()->name;
        std::uint64_t most = 0;
        for (const AppMember* m : members) {
            e.merged_from.push_back(m->name);
            most = std::max(most, m->snapshots);
        }
        e.samples_seen = std::max<std::uint64_t>(most, 1);
        double cpu_sum = 0;
        double memory_sum = 0;
        for (const AppMember* m : members) {
            cpu_sum += static_cast<double>(m->snapshots) * m->mean_cpu;
            memory_sum += static_cast<double>(m->snapshots) * static_cast<double>(m->mean_memory);
            if (m->peak_cpu > e.peak_cpu) e.peak_cpu = m->peak_cpu;  // a NaN peak is passed over
            e.peak_memory = std::max(e.peak_memory, m->peak_memory);
        }
        // Divides by the largest member count, so processes running together add up: 10 snapshots
        // at 20 and 5 at 8 give 240 / 10 = 24. The minimum of 1 prevents division by zero.
        e.avg_cpu = cpu_sum / static_cast<double>(e.samples_seen);
        e.avg_memory = memory_sum / static_cast<double>(e.samples_seen);
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const AppEntry& a, const AppEntry& b) {
        if (a.avg_cpu > b.avg_cpu) return true;
        if (a.avg_cpu < b.avg_cpu) return false;
        return a.name < b.name;  // unordered (NaN) averages count as equal
    });
    return entries;
}

}  // namespace vorn
