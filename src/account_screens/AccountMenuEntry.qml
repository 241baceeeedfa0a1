import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// One line of the account menu: a glyph, a caption and a chevron.
TapArea {
    id: entry
    property string glyph
    width: parent ? parent.width : 300
    implicitHeight: 56
    ringRadius: Theme.smallRadius
    Accessible.name: text
    // Drawn by a child filling the control, not by its contentItem: the ids inside would keep a
    // contentItem from being deferred (Qt builds it at once then, and qmllint says so).
    Rectangle {
        anchors.fill: parent
        radius: Theme.smallRadius
        color: entry.down ? Theme.surfaceRaised : Theme.surface
        Icon {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            glyph: entry.glyph
            color: Theme.accent
            font.pixelSize: 18
        }
        UiText {
            anchors.left: icon.right
            anchors.leftMargin: 14
            anchors.right: chevron.left
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            font.pixelSize: Theme.fontLead
            Accessible.ignored: true
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            glyph: Theme.iconChevron
            color: Theme.textMuted
            font.pixelSize: 14
        }
    }
}
