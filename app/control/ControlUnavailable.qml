// What stands in place of a feature this build does not offer: `feature` names it. No control.
import QtQuick
import QtQuick.Layouts
import Vorn

EmptyState {
    property string feature
    objectName: "control-unavailable"
    Layout.fillWidth: true
    icon: "lock_outline"
    title: feature + " is not available in this build"
    message: "On Windows, Vorn can clean a short list of caches and temporary files (see Clean). This feature is not available on Windows yet, so no controls are shown that would not work. Overview, Live details and the Storage map work normally."
}
