#include "mission/mission_controllers.h"

namespace vorn::mission {

// Each page's title is the name of the entry that opens it, and its notice uses that same name. A subtitle
// says what the feature is for without claiming that it runs here, since the notice under it says it does not.
const QList<MissionPageInfo>& missionPages() {
    static const QList<MissionPageInfo> pages = {
        {"missions", "Goals",
         "For picking what you want from this PC: Vorn would measure first, then list only what is supported and safe.",
         "Goals"},
        {"care", "Check my PC",
         "One safe check of this PC: Vorn would tell you what is okay and what needs attention, and ask before making any change.",
         "Check my PC"},
        {"guardian", "Guardian",
         "Optional. Vorn would watch for problems and tell you, and change nothing on its own unless you allowed it.",
         "Guardian"},
        {"capabilities", "What this PC supports",
         "What Vorn can do on this computer and where its limits are. Nothing is checked here, so nothing is listed.",
         "What this PC supports"},
        // The runs of Clean up are its own history; the page points there, and Game boost undoes its own changes.
        {"actions", "History", "What Vorn changed, and where to undo it.",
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
