// Thermal envelope ("thermal-lab"): needs the full-access build.
import Vorn

LabPlaceholder {
    objectName: "thermal-lab"
    title: "Thermal envelope"
    subtitle: "Does this PC slow itself down when it gets hot? Vorn only reads the limits Windows reports. It does not read or change fan speed, clock speed or voltage."
    notice: "Reading the thermal state and running a heat test need the full-access build. Nothing is measured here, and nothing is guessed."
}
