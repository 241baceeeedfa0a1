import QtQuick

// A quiet action written as text.
TapArea {
    id: button
    implicitWidth: implicitContentWidth + 24
    implicitHeight: 40
    ringRadius: Theme.smallRadius
    Accessible.name: text
    contentItem: UiText {
        text: button.text
        color: Theme.accent
        font.pixelSize: Theme.fontBody
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
