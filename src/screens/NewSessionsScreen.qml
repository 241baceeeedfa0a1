pragma ComponentBehavior: Bound
import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// Announces what was added lately: up to four meditations and a close button.
FocusScope {
    id: root
    required property NewSessionsCanvas backend
    visible: backend.visible
    focus: visible
    Accessible.role: Accessible.Dialog
    Accessible.name: "New sessions"
    Keys.onEscapePressed: backend.close()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#1c2b3f" }
            GradientStop { position: 1.0; color: Theme.background }
        }
    }
    MouseArea { anchors.fill: parent }

    TapArea {
        id: close
        objectName: "newSessionsClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        width: 44
        height: 44
        ringRadius: 22
        focus: true
        Accessible.name: "Close"
        onClicked: root.backend.close()
        contentItem: Rectangle {
            radius: 22
            color: Theme.surface
            Icon { anchors.centerIn: parent; glyph: Theme.iconClose; font.pixelSize: 16 }
        }
    }

    Column {
        id: heading
        anchors.top: close.bottom
        anchors.topMargin: 8
        x: Math.max(Theme.margin, grid.x)
        width: Math.min(parent.width - 2 * Theme.margin, grid.width - 15)
        spacing: 6
        UiText { text: "New for you"; font.pixelSize: Theme.fontDisplay; font.weight: Font.DemiBold }
        UiText {
            width: parent.width
            text: "Fresh sessions were added this week."
            color: Theme.textMuted
            font.pixelSize: Theme.fontLead
            wrapMode: Text.WordWrap
        }
        UiText {
            objectName: "newSessionsEmpty"
            visible: text !== ""
            width: parent.width
            topPadding: 18
            text: root.backend.emptyText
            font.pixelSize: Theme.fontLead
            wrapMode: Text.WordWrap
            lineHeight: 1.3
        }
    }

    GridView {
        id: grid
        objectName: "newSessionsGrid"
        // Two columns on a phone; side by side, at a card's size, on a wide window.
        readonly property int columns: root.width - 15 >= 4 * 200 ? Math.max(2, Math.min(4, count)) : 2
        anchors.top: heading.bottom
        anchors.topMargin: 24
        anchors.bottom: parent.bottom
        x: 15 + Math.floor((root.width - 15 - width) / 2)
        width: columns * cellWidth
        interactive: false
        keyNavigationEnabled: true
        cellWidth: Math.min((root.width - 15) / columns, 240)
        cellHeight: cellWidth + 40
        model: root.backend.entries
        delegate: FocusScope {
            id: cell
            required property MeditationEntry object
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight
            EntryCard {
                entry: cell.object
                width: grid.cellWidth - 15
                pictureHeight: grid.cellHeight - 60
                focus: true
                // One stop of the Tab key for the grid; the arrows move inside it.
                activeFocusOnTab: activeFocus || cell.GridView.isCurrentItem
                onActiveFocusChanged: if (activeFocus) grid.currentIndex = cell.index
            }
        }
    }
}
