import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// Opened from a password-reset link: a new password for the account.
FocusScope {
    id: root
    required property ResetPasswordCanvas backend
    visible: backend.visible
    focus: visible
    onVisibleChanged: if (visible) password.input.forceActiveFocus()
    Component.onCompleted: if (visible) password.input.forceActiveFocus()
    Accessible.role: Accessible.Pane
    Accessible.name: "Choose a new password"
    Keys.onEscapePressed: backend.pressClose()

    Rectangle { anchors.fill: parent; color: Theme.background }
    MouseArea { anchors.fill: parent }

    Column {
        y: 24
        width: Math.min(parent.width, Theme.formWidth) - 2 * Theme.margin
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spacing
        PanelHeader {
            objectName: "resetClose"
            title: "Choose a new password"
            glyph: Theme.iconClose
            backName: "Close"
            onBack: root.backend.pressClose()
        }
        UiText {
            width: parent.width
            text: "Type the new password for your account, then sign in with it."
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
        }
        AccountField {
            id: password
            objectName: "resetPassword"
            label: "New password"
            echoMode: TextInput.Password
            text: root.backend.password
            onEdited: (value) => root.backend.password = value
            onAccepted: root.backend.pressResetPassword()
        }
        ErrorText {
            objectName: "resetResult"
            color: root.backend.errorField.indexOf("successfully") >= 0 ? Theme.accent : "#f2b8a2"
            text: root.backend.errorField
        }
        PrimaryButton {
            objectName: "resetButton"
            width: parent.width
            text: "Set the new password"
            onClicked: root.backend.pressResetPassword()
        }
    }
}
