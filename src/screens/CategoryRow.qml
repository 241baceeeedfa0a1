import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// A home row: its title and its meditations side by side.
Column {
    id: row
    required property CategoryEntry backend
    objectName: backend && backend.onDevice ? "onDeviceRow" : ""
    // A list entry can be destroyed a moment before its delegate (the view lets go of the
    // row first and of the item later), so the bindings here allow for it being gone.
    visible: backend ? backend.visible : false
    // The row's own visibility, not the effective one: while home is hidden (a description or
    // a session in front) the rows keep their height, so the list keeps its place.
    height: backend && backend.visible ? implicitHeight : 0
    spacing: 12
    Accessible.role: Accessible.List
    Accessible.name: backend ? backend.title : ""

    UiText {
        x: Theme.margin
        text: row.backend ? row.backend.title : ""
        font.pixelSize: Theme.fontRowTitle
        font.weight: Font.DemiBold
    }

    ListView {
        id: entries
        width: row.width
        height: 164 * 0.92 + 48
        orientation: ListView.Horizontal
        spacing: Theme.spacing
        leftMargin: Theme.margin
        rightMargin: Theme.margin
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: row.backend ? row.backend.entries : null
        activeFocusOnTab: false
        delegate: EntryCard {
            required property MeditationEntry object
            entry: object
            width: 164
            visible: object ? object.visible : false
        }
    }
}
