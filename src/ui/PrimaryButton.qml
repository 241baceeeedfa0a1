import QtQuick

// The accent pill of a screen's main action.
TapArea {
    id: button
    implicitWidth: Math.max(200, label.implicitWidth + 48)
    implicitHeight: Math.max(54, label.height + 28)
    ringRadius: 27
    Accessible.name: text
    // Drawn by a child filling the control, not by its contentItem: the ids inside would keep a
    // contentItem from being deferred (Qt builds it at once then, and qmllint says so).
    Rectangle {
        anchors.fill: parent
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
