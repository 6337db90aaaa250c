// The page backdrop: fills its area with `canvas`; put the page area inside it.
import QtQuick
import Vorn

Rectangle {
    color: Theme.tk.canvas
}
