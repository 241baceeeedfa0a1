import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// The registration panel (shared by the welcome screen and the account tab).
FocusScope {
    id: form
    required property RegisterPanel panel
    signal back()
    visible: panel.visible
    focus: visible
    onVisibleChanged: if (visible) email.input.forceActiveFocus()
    Keys.onEscapePressed: form.back()
    Accessible.role: Accessible.Pane
    Accessible.name: "Create an account"

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 40
        clip: true
        Column {
            id: column
            x: Theme.margin
            width: form.width - 2 * Theme.margin
            spacing: Theme.spacing
            PanelHeader { title: "Create an account"; onBack: form.back() }
            UiText {
                width: parent.width
                text: "Your favourites follow you to any device where you sign in."
                color: Theme.textMuted
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
            }
            AccountField {
                id: email
                objectName: "registerEmail"
                label: "E-mail"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: form.panel.email
                onEdited: (value) => form.panel.email = value
                onAccepted: password.input.forceActiveFocus()
            }
            AccountField {
                id: password
                objectName: "registerPassword"
                label: "Password"
                echoMode: TextInput.Password
                text: form.panel.password
                onEdited: (value) => form.panel.password = value
                onAccepted: form.panel.pressRegister()
            }
            ErrorText { objectName: "registerError"; text: form.panel.errorText }
            PrimaryButton {
                objectName: "registerButton"
                width: parent.width
                text: "Create the account"
                onClicked: form.panel.pressRegister()
            }
            TextButton {
                objectName: "alreadyRegisteredButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: form.panel.offersAlreadyRegistered
                text: "Already registered? Sign in"
                onClicked: form.panel.pressAlreadyRegistered()
            }
            OutlineButton {
                objectName: "registerFacebookButton"
                width: parent.width
                visible: form.panel.offersFacebook
                glyph: Theme.iconFacebook
                text: "Sign in with Facebook"
                onClicked: form.panel.pressFacebookLogin()
            }
        }
    }
}
