import QtQuick

// The accent pill of a screen's main action.
TapArea {
    id: button
    implicitWidth: Math.max(200, label.implicitWidth + 48)
    implicitHeight: Math.max(54, label.height + 28)
    ringRadius: 27
    Accessible.name: text
    contentItem: Rectangle {
        radius: 27
        color: Theme.accent
        // A large system text size wraps a long label onto a second line; the pill grows to hold it.
        UiText {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, button.width - 32)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            text: button.text
            color: Theme.accentText
            font.pixelSize: Theme.fontLead
            font.weight: Font.DemiBold
        }
    }
}
