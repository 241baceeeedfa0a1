import QtQuick
import Duzuzuda.Screens

// Opened from a password-reset link (a plain stand-in until the account screens arrive).
FocusScope {
    id: root
    readonly property var backend: UserInterfaceManager.resetPassword
    visible: backend ? backend.visible : false
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Reset your password"
    Keys.onEscapePressed: backend.close()

    Rectangle { anchors.fill: parent; color: Theme.background }
    Column {
        anchors.centerIn: parent
        spacing: 18
        UiText { anchors.horizontalCenter: parent.horizontalCenter; text: "Reset your password"; font.pixelSize: 24 }
        PrimaryButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Close"
            focus: true
            onClicked: root.backend.close()
        }
    }
}
