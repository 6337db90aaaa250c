// A lab whose measurements need the full-access build: the labs frame with one notice and no button. It
// reads nothing, measures nothing and sends no request.
import QtQuick
import QtQuick.Layouts
import Vorn

LabsPage {
    id: page
    property QtObject controller
    property string notice
    LabsMessage {
        objectName: page.objectName + "-notice"
        icon: "lock"
        title: "Needs the full-access build of Vorn"
        text: page.notice
    }
}
