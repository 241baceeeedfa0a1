import QtQuick
import Duzuzuda.Screens

// The player (a plain stand-in until the session screens arrive).
FocusScope {
    id: root
    readonly property var backend: UserInterfaceManager.player
    visible: backend ? backend.visible : false
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Player"
    Keys.onEscapePressed: backend.finish(false)

    Rectangle { anchors.fill: parent; color: Theme.background }
    Column {
        anchors.centerIn: parent
        spacing: 18
        UiText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.backend ? root.backend.title : ""
            font.pixelSize: 24
        }
        PrimaryButton {
            objectName: "playerFinish"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Finish"
            focus: true
            onClicked: root.backend.finish(true)
        }
    }
}
