// Label and value pairs, one evidence row each: `facts` is a list of [label, value].
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: rows
    property var facts: []
    spacing: 0
    Repeater {
        model: rows.facts
        EvidenceRow {
            required property var modelData
            Layout.fillWidth: true
            label: modelData[0]
            value: modelData[1]
        }
    }
}
