import QtQuick

// A second action beside the main one: an outlined pill, with an optional glyph.
TapArea {
    id: button
    property string glyph
    implicitWidth: Math.max(200, caption.implicitWidth + (glyph !== "" ? 27 : 0) + 48)
    implicitHeight: Math.max(50, caption.implicitHeight + 26)
    ringRadius: 25
    Accessible.name: text
    // Drawn by a child filling the control, not by its contentItem: the ids inside would keep a
    // contentItem from being deferred (Qt builds it at once then, and qmllint says so).
    Rectangle {
        anchors.fill: parent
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
            // Elided where a large system text size would run it past the pill.
            UiText {
                id: caption
                width: Math.min(implicitWidth, button.width - 48 - (button.glyph !== "" ? 27 : 0))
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
