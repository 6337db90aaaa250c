// What an emptying of the holding folder measured: free space before and after and the space freed (each a size or
// "not measured"), then one small line per item that could not be emptied.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: facts
    property var rows: []
    property var failedLines: []
    spacing: 4
    FactRows { Layout.fillWidth: true; facts: facts.rows }
    Repeater {
        model: facts.failedLines
        VornText {
            required property var modelData
            required property int index
            objectName: "trash-failed-" + index
            Layout.fillWidth: true
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: modelData
        }
    }
}
