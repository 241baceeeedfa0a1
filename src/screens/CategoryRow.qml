pragma ComponentBehavior: Bound
import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// A home row: its title and its meditations side by side. It is a focus scope, so the home
// list's arrows move from row to row and each row keeps the meditation the keys were on.
FocusScope {
    id: row
    required property CategoryEntry backend
    property real cardWidth: 164
    objectName: backend && backend.onDevice ? "onDeviceRow" : ""
    // The keys or a click reached one of the row's meditations.
    signal entryFocused()
    // A list entry can be destroyed a moment before its delegate (the view lets go of the
    // row first and of the item later), so the bindings here allow for it being gone.
    visible: backend ? backend.visible : false
    implicitHeight: column.implicitHeight
    // The row's own visibility, not the effective one: while home is hidden (a description or
    // a session in front) the rows keep their height, so the list keeps its place.
    height: backend && backend.visible ? implicitHeight : 0
    Accessible.role: Accessible.List
    Accessible.name: backend ? backend.title : ""

    Column {
        id: column
        width: parent.width
        spacing: 12

        UiText {
            x: Theme.margin
            text: row.backend ? row.backend.title : ""
            font.pixelSize: Theme.fontRowTitle
            font.weight: Font.DemiBold
        }

        ListView {
            id: entries
            width: column.width
            height: row.cardWidth * 0.92 + 48
            orientation: ListView.Horizontal
            spacing: Theme.spacing
            leftMargin: Theme.margin
            rightMargin: Theme.margin
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: row.backend ? row.backend.entries : null
            activeFocusOnTab: false
            focus: true
            delegate: EntryCard {
                required property MeditationEntry object
                required property int index
                entry: object
                width: row.cardWidth
                visible: object ? object.visible : false
                ringOutset: 0
                // The Tab key stops once on the home list: at the meditation the keys were last on.
                activeFocusOnTab: activeFocus || ListView.isCurrentItem && row.ListView.isCurrentItem
                onActiveFocusChanged: if (activeFocus) {
                    entries.currentIndex = index
                    if (KeyboardFocus.shown)
                        entries.positionViewAtIndex(index, ListView.Contain)
                    row.entryFocused()
                }
            }
        }
    }
}
