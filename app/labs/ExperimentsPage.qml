// Experiments ("experiments"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "experiments-page"
    title: "Experiments"
    subtitle: "Test whether a change really helps. Vorn measures first, shows you an estimate and what could go wrong, and only runs it after you approve. Then it measures again, and says \"inconclusive\" when the change is within normal noise."
    notice: "Experiments measure this PC, change one thing, and measure again. This version of Vorn for Windows cannot run them. Nothing is run here."
}
