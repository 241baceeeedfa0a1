import QtQuick
import QtQuick.Controls
import Duzuzuda.Screens
import Duzuzuda.Ui

// The window. The screen flow decides which top-level screens exist and which
// are shown; they are stacked here in one fixed order, the loading overlay on top.
ApplicationWindow {
    id: window
    width: 390
    height: 844
    minimumWidth: 320
    minimumHeight: 520
    visible: true
    title: "Duzuzuda"
    color: Theme.background
    font.family: Theme.fontFamily

    readonly property var screens: UserInterfaceManager

    Item {
        id: stack
        objectName: "screenStack"
        anchors.fill: parent

        Loader {
            objectName: "navigationLoader"
            anchors.fill: parent
            active: window.screens.navigation !== null
            source: "NavigationScreen.qml"
        }
        Loader {
            anchors.fill: parent
            active: window.screens.newSessions !== null
            source: "NewSessionsScreen.qml"
        }
        Loader {
            anchors.fill: parent
            active: window.screens.welcome !== null
            source: "WelcomeScreen.qml"
        }
        Loader {
            anchors.fill: parent
            active: window.screens.player !== null
            source: "PlayerScreen.qml"
        }
        Loader {
            anchors.fill: parent
            active: window.screens.congratulations !== null
            source: "CongratulationsScreen.qml"
        }
        Loader {
            anchors.fill: parent
            active: window.screens.resetPassword !== null
            source: "ResetPasswordScreen.qml"
        }
        Loader {
            anchors.fill: parent
            active: window.screens.splash !== null
            source: "SplashScreen.qml"
        }
        LoadingOverlay {
            anchors.fill: parent
        }
    }

    Loader {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        active: window.screens.showFrameTimes
        sourceComponent: FrameTimeOverlay {}
    }
}
