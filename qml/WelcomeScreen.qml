import QtQuick
import Duzuzuda.Screens

// The welcome screen (a plain stand-in until the account screens arrive):
// accepting the terms leads on to the main screens.
FocusScope {
    id: root
    readonly property var backend: UserInterfaceManager.welcome
    visible: backend ? backend.visible : false
    focus: visible
    Accessible.role: Accessible.Pane
    Accessible.name: "Welcome"

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#1f3147" }
            GradientStop { position: 1.0; color: Theme.background }
        }
    }
    MouseArea { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.margin * 2
        spacing: 18
        UiText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Welcome to Duzuzuda"
            font.pixelSize: 28
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
        }
        UiText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Short guided meditations and calm music, whenever you need a pause."
            color: Theme.textMuted
            font.pixelSize: 16
            wrapMode: Text.WordWrap
            lineHeight: 1.3
        }
        Item { width: 1; height: 12 }
        PrimaryButton {
            objectName: "welcomeAccept"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Accept the terms and begin"
            focus: true
            onClicked: root.backend.accept()
        }
    }
}
