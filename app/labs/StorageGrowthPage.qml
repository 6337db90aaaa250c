// Storage growth ("growth"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "growth-page"
    title: "Storage growth"
    subtitle: "Which folders grew between two moments, and what apps you removed may have left behind. The lab would measure sizes, and some growth could not be traced to a folder."
    notice: "This version of Vorn for Windows cannot measure folder sizes over time. Nothing is measured here."
}
