import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// The reset-request panel of the welcome screen.
FocusScope {
    id: form
    required property ForgotPasswordPanel panel
    signal back()
    visible: panel.visible
    focus: visible
    onVisibleChanged: if (visible) email.input.forceActiveFocus()
    Keys.onEscapePressed: form.back()
    Accessible.role: Accessible.Pane
    Accessible.name: "Forgot your password"

    Column {
        x: Theme.margin
        width: form.width - 2 * Theme.margin
        spacing: Theme.spacing
        PanelHeader { title: "Forgot your password?"; onBack: form.back() }
        UiText {
            width: parent.width
            text: "We send a link to your e-mail address. Open it on this device to choose a new password."
            color: Theme.textMuted
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            lineHeight: 1.25
        }
        AccountField {
            id: email
            objectName: "forgotEmail"
            label: "E-mail"
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: form.panel.email
            onEdited: (value) => form.panel.email = value
            onAccepted: form.panel.pressForgot()
        }
        ErrorText { objectName: "forgotResult"; color: Theme.accent; text: form.panel.errorText }
        PrimaryButton {
            objectName: "forgotButton"
            width: parent.width
            text: "Send the link"
            onClicked: form.panel.pressForgot()
        }
    }
}
