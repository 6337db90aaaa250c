// App Dependency X-Ray ("xray-app"): needs the full-access build.
import Vorn

LabPlaceholder {
    objectName: "xray-page"
    title: "App Dependency X-Ray"
    subtitle: "Pick an app and see what it is tied to on this PC: what is running, what starts by itself, and which files it keeps. This only looks. It never changes anything."
    notice: "Looking at what an app is tied to needs the full-access build. Nothing is looked up here."
}
