// Thermal envelope ("thermal-lab"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "thermal-lab"
    title: "Thermal envelope"
    subtitle: "Whether this PC slows itself down when it gets hot. The lab would read only the limits Windows reports, and would neither read nor change fan speed, clock speed or voltage."
    notice: "This version of Vorn for Windows cannot read the thermal state or run a heat test. Nothing is measured here, and nothing is guessed."
}
