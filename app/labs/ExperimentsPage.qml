// Experiments ("experiments"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "experiments-page"
    title: "Experiments"
    subtitle: "Whether a change really helps: Vorn would measure first, show you an estimate and what could go wrong, and run it only after you approve. Then it would measure again, and say \"inconclusive\" when the change is within normal noise."
    notice: "Experiments measure this PC, change one thing, and measure again. This version of Vorn for Windows cannot run them. Nothing is run here."
}
