// A lab that this version of Vorn for Windows does not have: the labs frame with one notice, named by the
// page's own title, and no button. It reads nothing, measures nothing and sends no request.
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
        title: page.title + " is not in this version of Vorn for Windows"
        text: page.notice
    }
}
