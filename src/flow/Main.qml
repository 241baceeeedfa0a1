import QtQuick
import QtQuick.Controls
import Duzuzuda.Ui
import Duzuzuda.Screens
import Duzuzuda.Session
import Duzuzuda.AccountScreens
import Duzuzuda.Reminders
import Duzuzuda.Flow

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

    // One quiet line while the server cannot be reached; the screens give it its room.
    Rectangle {
        id: connectionLine
        objectName: "connectionLine"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: UserInterfaceManager.connectionText !== ""
        height: visible ? connectionLabel.implicitHeight + 12 : 0
        color: Theme.surface
        UiText {
            id: connectionLabel
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.margin
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: UserInterfaceManager.connectionText
            color: Theme.textMuted
            font.pixelSize: Theme.fontNote
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Ctrl+Q closes the window as its close button does (the placement is kept the same way).
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    Item {
        id: stack
        objectName: "screenStack"
        anchors.top: connectionLine.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // The screen on top takes the keyboard focus as it opens, and the one below takes it
        // back as that one closes, so Enter and Escape act on what is shown at once.
        readonly property Loader topScreen: shown(splashScreen) ? splashScreen
            : shown(resetPasswordScreen) ? resetPasswordScreen
            : shown(congratulationsScreen) ? congratulationsScreen
            : shown(playerScreen) ? playerScreen
            : shown(welcomeScreen) ? welcomeScreen
            : shown(newSessionsScreen) ? newSessionsScreen
            : shown(navigationScreen) ? navigationScreen : null
        onTopScreenChanged: if (topScreen) topScreen.forceActiveFocus()
        function shown(screen: Loader): bool {
            return screen.item !== null && (screen.item as Item).visible
        }

        Loader {
            id: navigationScreen
            objectName: "navigationLoader"
            anchors.fill: parent
            active: UserInterfaceManager.navigation !== null
            sourceComponent: NavigationScreen {
                backend: UserInterfaceManager.navigation
                accountView: Loader {
                    // Drawn when the account tab is the account screens' own (not a stand-in).
                    active: UserInterfaceManager.accountPanel !== null
                    focus: true
                    sourceComponent: AccountTab {
                        backend: UserInterfaceManager.accountPanel
                        reminderView: ReminderPanelView {
                            panel: UserInterfaceManager.reminderPanel
                            focus: true
                        }
                    }
                }
            }
        }
        Loader {
            id: newSessionsScreen
            anchors.fill: parent
            active: UserInterfaceManager.newSessions !== null
            sourceComponent: NewSessionsScreen { backend: UserInterfaceManager.newSessions }
        }
        Loader {
            id: welcomeScreen
            anchors.fill: parent
            active: UserInterfaceManager.welcome !== null
            sourceComponent: WelcomeScreen { backend: UserInterfaceManager.welcome }
        }
        Loader {
            id: playerScreen
            anchors.fill: parent
            active: UserInterfaceManager.player !== null
            sourceComponent: PlayerScreen { backend: UserInterfaceManager.player }
        }
        Loader {
            id: congratulationsScreen
            anchors.fill: parent
            active: UserInterfaceManager.congratulations !== null
            sourceComponent: CongratulationsScreen { backend: UserInterfaceManager.congratulations }
        }
        Loader {
            id: resetPasswordScreen
            anchors.fill: parent
            active: UserInterfaceManager.resetPassword !== null
            sourceComponent: ResetPasswordScreen { backend: UserInterfaceManager.resetPassword }
        }
        Loader {
            id: splashScreen
            anchors.fill: parent
            active: UserInterfaceManager.splash !== null
            sourceComponent: SplashScreen { backend: UserInterfaceManager.splash }
        }
        LoadingOverlay {
            anchors.fill: parent
            backend: UserInterfaceManager.loading
        }
    }

    Loader {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        active: UserInterfaceManager.showFrameTimes
        sourceComponent: FrameTimeOverlay {}
    }
}
