import QtQuick

// The sign-in panel (shared by the welcome screen and the account tab).
FocusScope {
    id: form
    required property var panel
    signal back()
    visible: panel ? panel.visible : false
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
                text: form.panel ? form.panel.email : ""
                onEdited: (value) => form.panel.email = value
                onAccepted: password.input.forceActiveFocus()
            }
            AccountField {
                id: password
                objectName: "loginPassword"
                label: "Password"
                echoMode: TextInput.Password
                text: form.panel ? form.panel.password : ""
                onEdited: (value) => form.panel.password = value
                onAccepted: form.panel.pressLogin()
            }
            ErrorText { objectName: "loginError"; text: form.panel ? form.panel.errorText : "" }
            PrimaryButton {
                objectName: "loginButton"
                width: parent.width
                text: "Sign in"
                onClicked: form.panel.pressLogin()
            }
            TextButton {
                objectName: "forgotPasswordButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: form.panel ? form.panel.offersForgotPassword : false
                text: "Forgot your password?"
                onClicked: form.panel.pressForgotPassword()
            }
            TextButton {
                objectName: "createAccountButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: form.panel ? form.panel.offersCreateAccount : false
                text: "New here? Create an account"
                onClicked: form.panel.pressCreateAccount()
            }
            OutlineButton {
                objectName: "loginFacebookButton"
                width: parent.width
                visible: form.panel ? form.panel.offersFacebook : false
                glyph: Theme.iconFacebook
                text: "Sign in with Facebook"
                onClicked: form.panel.pressFacebookLogin()
            }
        }
    }
}
