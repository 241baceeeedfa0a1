import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens

// One meditation: its picture (loaded only while on screen), the "new" badge, the
// "on this device" mark, the length and the name. Tapping opens the description.
TapArea {
    id: card
    required property MeditationEntry entry
    objectName: entry ? "entry-" + entry.meditationId : ""
    // A list entry can be destroyed a moment before its delegate (the view lets go of the
    // row first and of the item later), so the bindings here allow for it being gone.
    property real pictureHeight: width * 0.92
    implicitWidth: 164
    implicitHeight: pictureHeight + 48
    Accessible.name: entry ? entry.title + (entry.timeAmount ? ", " + entry.timeAmount : "")
                             + (entry.newBadge ? ", new" : "") : ""
    Accessible.description: entry && entry.onDevice ? "On this device" : ""
    onClicked: if (entry) entry.tap()

    OnScreenProbe {
        anchors.fill: parent
        watch: card.entry ? card.entry.watch : null
    }

    // Drawn by a child filling the control, not by its contentItem: the ids inside would keep a
    // contentItem from being deferred (Qt builds it at once then, and qmllint says so).
    Item {
        anchors.fill: parent
        Rectangle {
            id: frame
            width: parent.width
            height: card.pictureHeight
            radius: Theme.radius
            color: Theme.surface

            Item {
                anchors.fill: parent
                opacity: card.entry ? card.entry.fadeInCanvas.opacity : 0
                PictureItem {
                    anchors.fill: parent
                    picture: card.entry ? card.entry.image : null
                    radius: Theme.radius
                }
                // A soft strip made from the picture's own bottom edge, under the length.
                PictureItem {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 40
                    picture: card.entry ? card.entry.bottomImage : null
                    fillMode: PictureItem.Stretch
                    radius: Theme.radius
                    opacity: 0.9
                }
            }

            Rectangle {
                visible: card.entry && card.entry.newBadge
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.margins: 10
                width: newText.implicitWidth + 16
                height: 22
                radius: 11
                color: Theme.accent
                UiText {
                    id: newText
                    anchors.centerIn: parent
                    text: "NEW"
                    color: Theme.accentText
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                }
            }

            // Plays with no network: its audio is on the device.
            Rectangle {
                objectName: "onDeviceMark"
                visible: card.entry ? card.entry.onDevice : false
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 10
                width: 24
                height: 24
                radius: 12
                color: Theme.scrim
                Accessible.ignored: true
                Icon {
                    anchors.centerIn: parent
                    glyph: Theme.iconDownload
                    color: Theme.accent
                    font.pixelSize: 12
                }
            }

            Row {
                visible: card.entry && card.entry.timeAreaVisible
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 10
                spacing: 6
                Icon { glyph: Theme.iconClock; font.pixelSize: 12; color: Theme.text }
                UiText {
                    text: card.entry ? card.entry.timeAmount : ""
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                }
            }
        }

        UiText {
            anchors.top: frame.bottom
            anchors.topMargin: 10
            width: parent.width
            text: card.entry ? card.entry.title : ""
            font.pixelSize: Theme.fontLabel
            font.weight: Font.Medium
        }
    }
}
