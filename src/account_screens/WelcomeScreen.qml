import QtQuick
import Duzuzuda.Ui
import Duzuzuda.AccountScreens

// The first screen of a new installation: go on, sign in, register or ask for a reset link.
FocusScope {
    id: root
    required property WelcomeCanvas backend
    visible: backend.visible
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

    FocusScope {
        id: start
        objectName: "welcomeStart"
        anchors.fill: parent
        visible: root.backend.startPanel.visible
        focus: visible
        Accessible.role: Accessible.Pane
        Accessible.name: "Welcome to Duzuzuda"

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 4 * Theme.margin, Theme.formWidth - 2 * Theme.margin)
            spacing: 16
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 96
                height: 96
                radius: 48
                color: "transparent"
                border.color: "#9fc3e6"
                border.width: 2
                Accessible.ignored: true
                Text {
                    anchors.centerIn: parent
                    text: "\uf06c"
                    font.family: Theme.iconFamily
                    font.pixelSize: 40
                    color: Theme.accent
                    Accessible.ignored: true
                }
            }
            UiText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Welcome to Duzuzuda"
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
            }
            UiText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Short guided meditations and calm music, whenever you need a pause. "
                      + "By going on you accept our terms; your statistics stay on this device."
                color: Theme.textMuted
                font.pixelSize: Theme.fontBody
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                lineHeight: 1.3
            }
            Item { width: 1; height: 8 }
            PrimaryButton {
                objectName: "continueButton"
                width: parent.width
                text: "Continue without an account"
                focus: true
                KeyNavigation.down: facebook
                onClicked: root.backend.pressContinue()
            }
            OutlineButton {
                id: facebook
                objectName: "facebookButton"
                width: parent.width
                glyph: Theme.iconFacebook
                text: "Sign in with Facebook"
                onClicked: root.backend.pressFacebook()
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                TextButton {
                    objectName: "signInButton"
                    text: "Sign in"
                    onClicked: root.backend.pressSignIn()
                }
                TextButton {
                    objectName: "signUpButton"
                    text: "Create an account"
                    onClicked: root.backend.pressSignUp()
                }
            }
        }
    }

    LoginForm {
        objectName: "welcomeLogin"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, Theme.formWidth)
        anchors.topMargin: 24
        panel: root.backend.loginPanel
        onBack: root.backend.pressLoginBack()
    }
    RegisterForm {
        objectName: "welcomeRegister"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, Theme.formWidth)
        anchors.topMargin: 24
        panel: root.backend.registerPanel
        onBack: root.backend.pressRegisterBack()
    }
    ForgotPasswordForm {
        objectName: "welcomeForgot"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, Theme.formWidth)
        anchors.topMargin: 24
        panel: root.backend.forgotPasswordPanel
        onBack: root.backend.pressForgotPasswordBack()
    }
}
