// App Dependency X-Ray ("xray-app"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "xray-page"
    title: "App Dependency X-Ray"
    labName: "App Dependency X-Ray"
    subtitle: "What an app is tied to on this PC: what is running, what starts by itself, and which files it keeps. The lab would only look, and never change anything."
    notice: "This version of Vorn for Windows cannot look at what an app is tied to. Nothing is looked up here."
}
