import QtQuick
import Duzuzuda.Screens

// After a session (a plain stand-in until the session screens arrive).
FocusScope {
    id: root
    readonly property var backend: UserInterfaceManager.congratulations
    visible: backend ? backend.visible : false
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Well done"
    Keys.onEscapePressed: backend.close()

    Rectangle { anchors.fill: parent; color: Theme.background }
    Column {
        anchors.centerIn: parent
        spacing: 18
        UiText { anchors.horizontalCenter: parent.horizontalCenter; text: "Well done"; font.pixelSize: 28 }
        PrimaryButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Close"
            focus: true
            onClicked: root.backend.close()
        }
    }
}
