// The root view: the home.
import QtQuick

Item {
    id: main
    required property QtObject root
}
