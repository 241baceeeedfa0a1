import QtQuick
import Duzuzuda.Ui
import Duzuzuda.Screens
import Duzuzuda.Session
import Duzuzuda.AccountScreens
import Duzuzuda.Reminders
import Duzuzuda.Flow

// The top-level screens below the splash, in one fixed order. The window loads them when the
// flow first opens one, so that their types are not compiled before the splash's first frame.
Item {
    id: stack

    // The window's splash, above all of them while it is up.
    required property Loader splash

    // The screen on top takes the keyboard focus as it opens, and the one below takes it
    // back as that one closes, so Enter and Escape act on what is shown at once.
    readonly property Loader topScreen: shown(splash) ? splash
        : shown(resetPasswordScreen) ? resetPasswordScreen
        : shown(congratulationsScreen) ? congratulationsScreen
        : shown(playerScreen) ? playerScreen
        : shown(welcomeScreen) ? welcomeScreen
        : shown(newSessionsScreen) ? newSessionsScreen
        : shown(navigationScreen) ? navigationScreen : null
    onTopScreenChanged: if (topScreen) topScreen.forceActiveFocus()
    Component.onCompleted: if (topScreen) topScreen.forceActiveFocus()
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
}
