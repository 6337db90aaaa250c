// App Dependency X-Ray ("xray-app"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "xray-page"
    title: "App Dependency X-Ray"
    subtitle: "Pick an app and see what it is tied to on this PC: what is running, what starts by itself, and which files it keeps. This only looks. It never changes anything."
    notice: "This version of Vorn for Windows cannot look at what an app is tied to. Nothing is looked up here."
}
