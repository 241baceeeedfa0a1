import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// A filter of the music grid.
TapArea {
    id: chip
    objectName: "filterButton"
    required property MusicCategoryEntry backend
    // A list entry can be destroyed a moment before its delegate (the view lets go of the
    // row first and of the item later), so the bindings here allow for it being gone.
    implicitWidth: label.implicitWidth + 28
    implicitHeight: Math.max(36, label.implicitHeight + 16)
    ringRadius: 18
    Accessible.name: (backend ? backend.text : "") + (backend && backend.highlight ? ", selected" : "")
    Accessible.checkable: true
    Accessible.checked: backend ? backend.highlight : false
    onClicked: if (backend) backend.tap()

    // Drawn by a child filling the control, not by its contentItem: the ids inside would keep a
    // contentItem from being deferred (Qt builds it at once then, and qmllint says so).
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: chip.backend && chip.backend.highlight ? Theme.accent : Theme.surface
        UiText {
            id: label
            anchors.centerIn: parent
            text: chip.backend ? chip.backend.text : ""
            color: chip.backend && chip.backend.highlight ? Theme.accentText : Theme.text
            font.pixelSize: Theme.fontLabel
            font.weight: chip.backend && chip.backend.selectedFont ? Font.DemiBold : Font.Normal
        }
    }
}
