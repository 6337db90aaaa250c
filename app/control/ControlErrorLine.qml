// One error sentence of a control operation, in the danger tone, announced when it changes.
import QtQuick
import QtQuick.Layouts
import Vorn

VornText {
    property string sentence
    objectName: "control-error"
    Layout.fillWidth: true
    Layout.bottomMargin: 4
    textStyle: "bodyMedium"
    color: Theme.tk.dangerTone
    wrapMode: Text.Wrap
    text: sentence
    Accessible.role: Accessible.AlertMessage
    Accessible.name: sentence
}
