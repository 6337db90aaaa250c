// Storage growth ("growth"): needs the full-access build.
import Vorn

LabPlaceholder {
    objectName: "growth-page"
    title: "Storage growth"
    subtitle: "See which folders grew between two moments, and what apps you removed may have left behind. Sizes are measured, and some growth cannot be traced to a folder."
    notice: "Measuring folder sizes over time needs the full-access build. Nothing is measured here."
}
