// What stands in place of a feature this version for Windows does not have: `feature` names it, by the name
// of the page or entry that leads here. It holds no control; a page may still lead elsewhere with one.
import QtQuick
import QtQuick.Layouts
import Vorn

EmptyState {
    property string feature
    objectName: "control-unavailable"
    Layout.fillWidth: true
    icon: "lock_outline"
    title: feature + " is not in this version of Vorn for Windows"
    message: "This version of Vorn for Windows does not have it yet, so this page offers no control for it. Vorn can clean a short list of caches and temporary files (see Clean up); Care, Live details and the Storage map work normally."
}
