import QtQuick
import QtQuick.Controls
import Duzuzuda.Ui
import Duzuzuda.Screens
import Duzuzuda.Flow

// The window. The screen flow decides which top-level screens exist and which are shown; they
// are stacked in one fixed order (ScreenStack.qml), the splash above them and the loading
// overlay on top. The window opens on the splash, drawn before the screens have loaded.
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

        // The screens' types are compiled once the flow first opens one of them (behind the
        // splash, after its first frame): the first frame waits for the splash's few types
        // only. Once in, they stay.
        Loader {
            id: screens
            objectName: "screensLoader"
            anchors.fill: parent
            active: false
            readonly property bool wanted: UserInterfaceManager.welcome !== null
                || UserInterfaceManager.navigation !== null || UserInterfaceManager.newSessions !== null
                || UserInterfaceManager.player !== null || UserInterfaceManager.congratulations !== null
                || UserInterfaceManager.resetPassword !== null
            onWantedChanged: if (wanted) active = true
            Component.onCompleted: {
                setSource(Qt.resolvedUrl("ScreenStack.qml"), { splash: splashScreen })
                if (wanted)
                    active = true
            }
        }
        Loader {
            id: splashScreen
            anchors.fill: parent
            focus: true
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
