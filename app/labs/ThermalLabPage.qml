// Thermal envelope ("thermal-lab"): not in this version of Vorn for Windows.
import Vorn

LabPlaceholder {
    objectName: "thermal-lab"
    title: "Thermal envelope"
    subtitle: "Does this PC slow itself down when it gets hot? Vorn only reads the limits Windows reports. It does not read or change fan speed, clock speed or voltage."
    notice: "This version of Vorn for Windows cannot read the thermal state or run a heat test. Nothing is measured here, and nothing is guessed."
}
