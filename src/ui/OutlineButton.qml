import QtQuick

// A second action beside the main one: an outlined pill, with an optional glyph.
TapArea {
    id: button
    property string glyph
    implicitWidth: Math.max(200, row.implicitWidth + 48)
    implicitHeight: 50
    ringRadius: 25
    Accessible.name: text
    contentItem: Rectangle {
        radius: 25
        color: "transparent"
        border.width: 1
        border.color: Theme.accent
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10
            Icon {
                visible: button.glyph !== ""
                glyph: button.glyph
                color: Theme.accent
                font.pixelSize: 17
                anchors.verticalCenter: parent.verticalCenter
            }
            UiText {
                text: button.text
                color: Theme.accent
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
        }
    }
}
