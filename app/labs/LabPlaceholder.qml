// A lab that this version of Vorn for Windows does not have: the labs frame with one notice that names the
// lab ("The storage growth lab is not …"), and no button. It reads nothing, measures nothing and sends no
// request.
import QtQuick
import QtQuick.Layouts
import Vorn

LabsPage {
    id: page
    property QtObject controller
    property string notice
    // The lab as a sentence names it, lower case after "The": "storage growth" gives "The storage growth lab".
    property string labName: title.toLowerCase()
    LabsMessage {
        objectName: page.objectName + "-notice"
        icon: "lock"
        title: "The " + page.labName + " lab is not in this version of Vorn for Windows"
        text: page.notice
    }
}
