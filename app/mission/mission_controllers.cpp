#include "mission/mission_controllers.h"

namespace vorn::mission {

// Each page's title is the name of the entry that opens it, and its notice uses that same name.
const QList<MissionPageInfo>& missionPages() {
    static const QList<MissionPageInfo> pages = {
        {"missions", "Goals",
         "Pick what you want from this PC. Vorn measures first, then lists only what is supported and safe.",
         "Goals"},
        {"care", "Check my PC",
         "Start with one safe check. Vorn tells you what is okay, what needs attention, and asks before making any change.",
         "Check my PC"},
        {"guardian", "Guardian",
         "Optional. Vorn can watch for problems and tell you. It never changes anything on its own unless you allow it under Advanced.",
         "Guardian"},
        {"capabilities", "What this PC supports",
         "What Vorn checked on this computer and where its limits are. Anything unsupported is listed, never faked.",
         "What this PC supports"},
        // The runs of Clean up are its own history; the page points there.
        {"actions", "History",
         "What Vorn changed, and how to undo it. Every change Vorn made or was asked to make, what happened, and whether it can be undone.",
         {}},
    };
    return pages;
}

QVariantMap missionPageView(const QString& id) {
    for (const MissionPageInfo& p : missionPages()) {
        if (p.id == id) return {{"id", p.id}, {"title", p.title}, {"subtitle", p.subtitle}, {"feature", p.feature}};
    }
    return {};
}

MissionNotifier* newMissionController(const QString& id, std::shared_ptr<ControlEngine> engine, QObject* parent) {
    if (id == QLatin1String("missions")) return new RecommendationsController(std::move(engine), parent);
    if (id == QLatin1String("care")) return new CareController(std::move(engine), parent);
    if (id == QLatin1String("guardian")) return new GuardianController(std::move(engine), parent);
    if (id == QLatin1String("capabilities")) return new CapabilitiesController(std::move(engine), parent);
    if (id == QLatin1String("actions")) return new ActionHistoryController(std::move(engine), parent);
    return nullptr;
}

}  // namespace vorn::mission
