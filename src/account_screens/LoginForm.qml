import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// The sign-in panel (shared by the welcome screen and the account tab).
FocusScope {
    id: form
    required property LoginPanel panel
    signal back()
    visible: panel.visible
    focus: visible
    onVisibleChanged: if (visible) email.input.forceActiveFocus()
    Keys.onEscapePressed: form.back()
    Accessible.role: Accessible.Pane
    Accessible.name: "Sign in"

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 40
        clip: true
        Column {
            id: column
            x: Theme.margin
            width: form.width - 2 * Theme.margin
            spacing: Theme.spacing
            PanelHeader { title: "Sign in"; onBack: form.back() }
            AccountField {
                id: email
                objectName: "loginEmail"
                label: "E-mail"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: form.panel.email
                onEdited: (value) => form.panel.email = value
                onAccepted: password.input.forceActiveFocus()
            }
            AccountField {
                id: password
                objectName: "loginPassword"
                label: "Password"
                echoMode: TextInput.Password
                text: form.panel.password
                onEdited: (value) => form.panel.password = value
                onAccepted: form.panel.pressLogin()
            }
            ErrorText { objectName: "loginError"; text: form.panel.errorText }
            PrimaryButton {
                objectName: "loginButton"
                width: parent.width
                text: "Sign in"
                onClicked: form.panel.pressLogin()
            }
            TextButton {
                objectName: "forgotPasswordButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: form.panel.offersForgotPassword
                text: "Forgot your password?"
                onClicked: form.panel.pressForgotPassword()
            }
            TextButton {
                objectName: "createAccountButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: form.panel.offersCreateAccount
                text: "New here? Create an account"
                onClicked: form.panel.pressCreateAccount()
            }
            OutlineButton {
                objectName: "loginFacebookButton"
                width: parent.width
                visible: form.panel.offersFacebook
                glyph: Theme.iconFacebook
                text: "Sign in with Facebook"
                onClicked: form.panel.pressFacebookLogin()
            }
        }
    }
}
