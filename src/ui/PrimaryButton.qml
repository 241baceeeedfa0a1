import QtQuick

// The accent pill of a screen's main action.
TapArea {
    id: button
    implicitWidth: Math.max(200, label.implicitWidth + 48)
    implicitHeight: Math.max(54, label.implicitHeight + 28)
    ringRadius: 27
    Accessible.name: text
    contentItem: Rectangle {
        radius: 27
        color: Theme.accent
        UiText {
            id: label
            anchors.centerIn: parent
            text: button.text
            color: Theme.accentText
            font.pixelSize: Theme.fontLead
            font.weight: Font.DemiBold
        }
    }
}
